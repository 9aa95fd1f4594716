/*
 * Checks what a dying process leaves behind. The formatting of the panic entry is tested directly,
 * while the hook is tested by letting a forked child panic and having the parent read its files
 * from a shared temporary folder. start_logging sets up the full log in a child, and the last test
 * builds only a writer and a hook so that the writer's own thread can fail. A child that ends by a
 * signal is the expected result, and a normal exit means the panic did not take effect.
 */
#include "tamsel/observe/panic.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "init_internal.hpp"
#include "tamsel/observe/record_json.hpp"
#include "writer_fixtures.hpp"

namespace tamsel::observe {
namespace {

namespace fs = std::filesystem;
using platform::testing::FakeClock;
using testing::read_file;
using testing::read_lines;
using platform::testing::TempFolder;

TEST(PanicLogEntry, InstalledLayoutKeepsTheMessageAndSourceLinesOut) {
    // The trace mixes the forms a source line can take: indented with spaces and ending in a
    // carriage return, or indented with a no-break space. The last element holds two lines in one
    // string, and "attic line" must stay because it begins with "at" but not with the word alone.
    const std::vector<std::string> trace = {"0: prog(+0x10) [0x1]", "   at components/api/src/x.cpp:4\r",
                                            "\u00a0at /home/alice/y.cpp:9", "1: prog(main+0x5) [0x2]\nattic line"};
    EXPECT_EQ(panic_log_entry("2025-03-07T14:05:09.123+01:00", "tamsel-http", "components/api/src/x.cpp:4",
                              "secret message", trace, false),
              "2025-03-07T14:05:09.123+01:00 panicked on thread tamsel-http at components/api/src/x.cpp:4\n"
              "backtrace:\n0: prog(+0x10) [0x1]\n1: prog(main+0x5) [0x2]\nattic line\n\n");
    // With the flag set the message and the source lines are kept, but the carriage return still
    // goes. In both forms the entry ends with an empty line that separates it from the next one.
    EXPECT_EQ(panic_log_entry("T", "unnamed", "L", "secret message", trace, true),
              "T panicked on thread unnamed at L\nmessage: secret message\nbacktrace:\n0: prog(+0x10) [0x1]\n"
              "   at components/api/src/x.cpp:4\n\u00a0at /home/alice/y.cpp:9\n1: prog(main+0x5) [0x2]\nattic line\n\n");
}

TEST(StackTrace, HasFrames) { EXPECT_GE(capture_stack_trace().size(), 2u); }

// Runs `body` in a forked child and returns how the child ended.
int run_in_child(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    // The child must not return into the test runner, which would run the remaining tests a second
    // time. A body that comes to its end gives exit code 0, which the callers' WIFSIGNALED check
    // turns into a failure.
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Lines that do not parse are skipped without a failure, so a damaged record shows up as a null
// result from find_event.
std::vector<Record> records_in(const fs::path& jsonl) {
    std::vector<Record> out;
    for (const std::string& line : read_lines(jsonl))
        if (auto record = parse_record(line)) out.push_back(std::move(record).value());
    return out;
}

const Record* find_event(const std::vector<Record>& records, std::string_view id) {
    for (const Record& r : records)
        if (r.event == id) return &r;
    return nullptr;
}

// Meant for the child only: a failed start ends the process with code 3, which the parent sees as
// a normal exit and reports.
void start_logging(const fs::path& root, bool development) {
    ObserveConfig config;
    config.root = root;
    config.clock = testing::fixture_clock();
    config.version = "0.1.2";
    auto guard = detail::init_observe_in_mode(std::move(config), development);
    if (!guard) ::_exit(3);
    // The static keeps the guard alive after this function returns. A local one would be released
    // here and close the run before the panic happens.
    static std::shared_ptr<ObserveGuard> kept;  // the child ends without releasing it
    kept = std::move(guard).value();
}

TEST(PanicHook, PanicOnAnotherThreadInTheDevelopmentLayout) {
    TempFolder temp;
    const int status = run_in_child([&] {
        start_logging(temp.path(), true);
        std::thread worker([] {
            ::pthread_setname_np(::pthread_self(), "worker-7");
            panic("the index is gone");
        });
        // The join does not return, because the panic on the worker aborts the whole process.
        worker.join();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    const fs::path runs = temp.path() / "logs" / "runs";
    // directory_iterator throws on a missing folder, so its existence is asserted first. The
    // temporary folder is new and had a single run, so the first entry is that run.
    ASSERT_TRUE(fs::exists(runs));
    const fs::path run = fs::directory_iterator(runs)->path();
    const std::string entry = read_file(run / "tamsel-panic.log");
    EXPECT_NE(entry.find(" panicked on thread worker-7 at components/observe/tests/panic_test.cpp:"), std::string::npos)
        << entry;
    EXPECT_NE(entry.find("message: the index is gone\nbacktrace:\n"), std::string::npos);
    EXPECT_TRUE(entry.ends_with("\n\n"));

    const auto records = records_in(run / "events.jsonl");
    const Record* panicked = find_event(records, "app.panic");
    ASSERT_NE(panicked, nullptr) << "the record reached the file before the process ended";
    // The message stands in the panic file but not in the record, whose cause names only the
    // thread. The line number is left out of the location checks so that edits to this file do not
    // break them.
    EXPECT_EQ(panicked->fields.at("message"), Value::of_text("<redacted>"));
    EXPECT_EQ(panicked->fields.at("cause"), Value::of_text("panic: thread worker-7"));
    EXPECT_TRUE(panicked->fields.at("location").as_text().starts_with("components/observe/tests/panic_test.cpp:"));
    // The hook itself has to close run.json, since the guard is never released in this child.
    const std::string run_json = read_file(run / "run.json");
    EXPECT_NE(run_json.find("\"ended\": \"panic\""), std::string::npos) << run_json;
    EXPECT_NE(run_json.find("\"first_error\": \"app.panic\""), std::string::npos);
}

TEST(PanicHook, UncaughtExceptionInTheInstalledLayout) {
    TempFolder temp;
    const int status = run_in_child([&] {
        start_logging(temp.path(), false);
        // An exception that leaves a thread function calls std::terminate, so this reaches the
        // hook without a call to panic. Its text must appear in neither the panic file nor the
        // JSON file.
        std::thread worker([] { throw std::runtime_error("private detail"); });
        worker.join();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    const std::string entry = read_file(temp.path() / "tamsel-panic.log");
    EXPECT_NE(entry.find(" panicked on thread "), std::string::npos) << entry;
    EXPECT_EQ(entry.find("private detail"), std::string::npos) << "the installed layout keeps the message out";
    EXPECT_EQ(entry.find("message:"), std::string::npos);
    const auto records = records_in(temp.path() / "tamsel-desktop.jsonl");
    EXPECT_NE(find_event(records, "app.panic"), nullptr);
    EXPECT_EQ(read_file(temp.path() / "tamsel-desktop.jsonl").find("private detail"), std::string::npos);
}

// A sink that fails beyond recovery inside the writer thread.
class PanickingSink final : public Sink {
public:
    std::string_view name() const override { return "panicking"; }
    // Panics instead of returning an error, so the hook runs on the very thread that would write
    // the queued records. Waiting there for the queue to empty would be waiting for itself.
    Result<void, platform::Error> write(const Record&) override { panic("sink broke"); }
    Result<void, platform::Error> flush() override { return {}; }
};

TEST(PanicHook, PanicOnTheWriterThreadStillEndsWithTheEntry) {
    TempFolder temp;
    const fs::path log = temp.path() / "tamsel-panic.log";
    const int status = run_in_child([&] {
        auto writer = spawn_log_writer({std::make_shared<PanickingSink>()}, testing::fixture_clock(), true);
        if (!writer) ::_exit(3);
        // The hook must be in place before the record is queued, because that record sets off the
        // panic on the other thread.
        install_panic_hook(PanicHookConfig{*writer, std::make_shared<std::atomic<bool>>(false),
                                           testing::fixture_clock(), log, true, nullptr});
        enqueue_record(**writer, Record{});
        // Keeps the main thread from leaving before the writer has picked up the record. If no
        // panic comes within 30 seconds, the child exits with code 4 and the signal check fails.
        std::this_thread::sleep_for(std::chrono::seconds(30));  // the panic ends the process first
        ::_exit(4);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string entry = read_file(log);
    EXPECT_NE(entry.find(" panicked on thread observe-writer at "), std::string::npos) << entry;
    EXPECT_NE(entry.find("message: sink broke"), std::string::npos);
}

}  // namespace
}  // namespace tamsel::observe
