// Reliability: a process that records at full speed is killed at random moments; its JSON-lines log
// holds only whole records, except possibly a last line cut short.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "init_internal.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/record_json.hpp"
#include "tamsel/observe/rotating_file.hpp"
#include "writer_fixtures.hpp"

namespace tamsel::observe {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempFolder;
using testing::read_file;

constexpr int k_runs = 6;

// Tells the parent through `ready` once logging runs (start-up syncs files, which can take a while).
[[noreturn]] void record_until_killed(const fs::path& root, bool development, int ready) {
    ObserveConfig config;
    config.root = root;
    config.version = "0.1.2";
    auto guard = detail::init_observe_in_mode(std::move(config), development);
    if (!guard) ::_exit(3);
    if (::write(ready, "r", 1) != 1) ::_exit(4);
    ::close(ready);
    std::thread second([] {
        for (std::uint64_t i = 0;; ++i)
            emit_app_step_failed("open_folder", Cause{.domain = "io",
                                                      .kind = "NotFound",
                                                      .code = 2,
                                                      .message = "gone \"" + std::to_string(i) + "\"\n"});
    });
    for (std::uint64_t i = 0;; ++i) emit_app_daemon_listening(i);
}

// The log file a child in the given mode writes to, once it exists.
std::optional<fs::path> current_log(const fs::path& root, bool development) {
    if (!development) return root / "tamsel-desktop.jsonl";
    std::error_code error;
    const fs::path runs = root / "logs" / "runs";
    for (const auto& entry : fs::directory_iterator(runs, error)) return entry.path() / "events.jsonl";
    return std::nullopt;
}

// Polls `done` for up to 30 s.
template <typename Done>
bool eventually(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(WriterUnderSigkill, EveryLineButTheLastIsAWholeRecord) {
    std::random_device seed_source;
    const unsigned seed = seed_source();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_ms(30, 250);

    for (int run = 0; run < k_runs; ++run) {
        const bool development = run % 2 == 0;
        SCOPED_TRACE("run " + std::to_string(run) + (development ? " development" : " installed"));
        TempFolder temp;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            record_until_killed(temp.path(), development, ready[1]);
        }
        ASSERT_GT(child, 0);
        ::close(ready[1]);
        char byte = 0;
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!started) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            FAIL() << "the child could not start logging";
        }
        // On a loaded machine the child may take long to reach its first write; the kill comes at a
        // random moment after the first whole line is on disk, so there is always something to check.
        const bool wrote = eventually([&] {
            const auto file = current_log(temp.path(), development);
            return file && read_file(*file).find('\n') != std::string::npos;
        });
        if (!wrote) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            FAIL() << "the child wrote no whole line within the wait";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended on its own: " << status;

        const auto current = current_log(temp.path(), development);
        ASSERT_TRUE(current.has_value());
        const fs::path jsonl = *current;
        // At full speed the log reaches its cap within a few milliseconds, so the kill may come just
        // after a rotation: the older generation counts too, and it must end on a whole line.
        std::size_t whole = 0;
        for (unsigned generation : {1u, 0u}) {
            const fs::path file = generation_path(jsonl, generation);
            if (!fs::exists(file)) continue;
            const std::string text = read_file(file);
            std::size_t start = 0;
            while (start < text.size()) {
                const std::size_t end = text.find('\n', start);
                if (end == std::string::npos) {
                    EXPECT_EQ(generation, 0u) << "a rotated generation ends inside a line";
                    break;  // the current file's last line, cut short: allowed
                }
                const std::string_view line(text.data() + start, end - start);
                auto record = parse_record(line);
                ASSERT_TRUE(record.has_value()) << file << " line " << whole + 1 << ": " << line;
                ++whole;
                start = end + 1;
            }
        }
        EXPECT_GT(whole, 0u) << "the child had time to record something";
    }
}

}  // namespace
}  // namespace tamsel::observe
