// The service stopped with SIGTERM again and again while its first model download is at work, or
// while it starts and hashes what the run before it left: each stop ends the program with exit
// code 0 and no signal, the partial file stays a prefix of the model, and a later run finishes the
// download from it.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "slow_models.hpp"
#include "tamsel/inference/model_store.hpp"
#include "tamsel/platform/child_process.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stops on fresh folders with small models that download in moments, then on one folder whose
// large model downloads slowly: 50 in all.
constexpr int k_fresh_stops = 20;
constexpr int k_slow_stops = 30;
// Between two 64 KiB chunks: a run moves the download on by a few chunks at most.
constexpr std::chrono::milliseconds k_slow_pause{100};

std::uint64_t size_of(const fs::path& path) {
    std::error_code error;
    const std::uint64_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

platform::ChildProcess start_service(const fs::path& root, std::chrono::milliseconds pause,
                                     bool large = true) {
    platform::SpawnRequest request{
        .command = {.program = TAMSEL_SLOW_MODELS_SERVICE,
                    .args = {(root / "data").string(), (root / "config").string(),
                             std::to_string(pause.count()), large ? "large" : "small"}},
        .in = platform::Stdio::Null,
        .out = platform::Stdio::Null,
        .err = platform::Stdio::Pipe};
    auto child = platform::spawn_process(request);
    EXPECT_TRUE(child) << child.error().message;
    return std::move(child).value();
}

// Reads the child's standard error until a line holds `text`; false when it ends first.
bool read_until(platform::ChildProcess& child, std::string_view text) {
    std::string seen;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(child.stderr_pipe().get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        seen.append(buffer.data(), static_cast<std::size_t>(n));
        if (seen.find(text) != std::string::npos) return true;
        // Only the last line can still be completed by the next read.
        if (const auto line = seen.rfind('\n'); line != std::string::npos) seen.erase(0, line + 1);
    }
}

// Polls `ready` until it holds or the child has ended; false when neither happens within two
// minutes.
template <class Ready>
bool wait_until(platform::ChildProcess& child, Ready ready) {
    for (int polls = 0; polls < 120'000; ++polls) {
        if (ready()) return true;
        const auto ended = child.try_wait();
        if (!ended || *ended) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

std::string describe(const platform::ExitStatus& status) {
    return status.kind == platform::ExitStatus::Kind::Signalled
               ? "ended by signal " + std::to_string(status.value)
               : "exit code " + std::to_string(status.value);
}

platform::ExitStatus stop(platform::ChildProcess& child) {
    if (const auto ended = child.try_wait(); ended && !*ended)
        ::kill(static_cast<pid_t>(child.pid()), SIGTERM);
    // What it still writes is read, so that a full pipe never holds it up.
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(child.stderr_pipe().get(), buffer.data(), buffer.size());
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    const auto status = child.wait();
    EXPECT_TRUE(status);
    return status ? *status : platform::ExitStatus{platform::ExitStatus::Kind::Signalled, 0};
}

TEST(ServiceStop, DuringAModelDownloadEndsTheProgramCleanlyAndTheDownloadResumesLater) {
    const platform::ExitStatus clean{platform::ExitStatus::Kind::Exited, 0};
    std::mt19937 random(50);

    // As a person who quits during the first-time download: stopped as the service says it
    // listens, its downloads of every model just going on.
    std::uniform_int_distribution<int> fresh_ms(0, 30);
    for (int run = 0; run < k_fresh_stops; ++run) {
        SCOPED_TRACE(run);
        platform::testing::TempFolder fresh;
        platform::ChildProcess child = start_service(fresh.path(), 0ms, false);
        ASSERT_TRUE(read_until(child, "tamsel-service: listening on")) << "the service did not start";
        std::this_thread::sleep_for(std::chrono::milliseconds(fresh_ms(random)));
        const platform::ExitStatus status = stop(child);
        ASSERT_EQ(status, clean) << describe(status);
    }

    platform::testing::TempFolder folder;
    const inference::testing::ModelBytes bytes = testing::slow_model_bytes();
    const inference::ManifestSet manifests = inference::testing::tiny_manifests(bytes);
    const inference::ModelStore store(folder.path() / "data" / "models",
                                      inference::DownloadClient(inference::DownloadConfig{}));
    const inference::StorePin pin(manifests.marqo);
    const fs::path partial = inference::partial_path(store, pin);

    // An earlier run left most of the model: each start hashes it before the download goes on.
    constexpr std::size_t k_left_before = 56 * 1024 * 1024;
    fs::create_directories(partial.parent_path());
    {
        std::ofstream out(partial, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.marqo.data()), k_left_before);
    }

    // A third of the stops land as the service says it listens (its model download just starting,
    // the partial file being hashed), a third at a random moment of the start, the others once the
    // download has moved on.
    std::uniform_int_distribution<int> listening_ms(0, 5);
    std::uniform_int_distribution<int> start_ms(0, 250);
    std::uniform_int_distribution<int> after_ms(0, 40);
    for (int run = 0; run < k_slow_stops; ++run) {
        SCOPED_TRACE(run);
        const std::uint64_t held = size_of(partial);
        platform::ChildProcess child = start_service(folder.path(), k_slow_pause);
        if (run % 3 == 0) {
            ASSERT_TRUE(read_until(child, "tamsel-service: listening on")) << "the service did not start";
            std::this_thread::sleep_for(std::chrono::milliseconds(listening_ms(random)));
        } else if (run % 3 == 1) {
            // Its first record: the program has taken the stop signals for itself by then.
            ASSERT_TRUE(read_until(child, "\n")) << "the service did not start";
            std::this_thread::sleep_for(std::chrono::milliseconds(start_ms(random)));
        } else {
            ASSERT_TRUE(wait_until(child, [&] { return size_of(partial) > held; }))
                << "the download never moved";
            std::this_thread::sleep_for(std::chrono::milliseconds(after_ms(random)));
        }
        const auto early = child.try_wait();
        ASSERT_TRUE(early);
        ASSERT_FALSE(early->has_value()) << "the service ended before it was stopped";
        const platform::ExitStatus status = stop(child);
        ASSERT_EQ(status, clean) << describe(status);
    }

    // The loop stopped a download that was still in progress, and left a prefix of the model.
    const std::uint64_t left = size_of(partial);
    ASSERT_GT(left, k_left_before);
    ASSERT_LT(left, bytes.marqo.size()) << "the download ended inside the loop: make the model larger";
    std::ifstream in(partial, std::ios::binary);
    std::vector<std::uint8_t> held(left);
    in.read(reinterpret_cast<char*>(held.data()), static_cast<std::streamsize>(left));
    ASSERT_TRUE(in);
    EXPECT_TRUE(std::equal(held.begin(), held.end(), bytes.marqo.begin()));

    platform::ChildProcess child = start_service(folder.path(), 0ms);
    ASSERT_TRUE(wait_until(child, [&] { return inference::is_installed(store, pin).value_or(false); }));
    const platform::ExitStatus status = stop(child);
    EXPECT_EQ(status, clean) << describe(status);
    const auto verified = inference::verify_installed_file(store, manifests.marqo);
    EXPECT_TRUE(verified) << inference::to_string(verified.error());
}

}  // namespace
}  // namespace tamsel::service
