/*
 * Starts logging in a temporary folder, raises events and checks the files left behind.
 * InitFixture supplies the folder, a fake clock and a start function, and the guard it returns
 * stands for the running log: releasing it ends the run, so record files are read after that. The
 * development layout gives each run a folder under logs/runs, while the installed layout appends
 * to two files in the root. The last test forks two processes that write to the same files at
 * once.
 */
#include "tamsel/observe/init.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "init_internal.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/record_json.hpp"
#include "tamsel/observe/testing.hpp"
#include "writer_fixtures.hpp"

namespace tamsel::observe {
namespace {

namespace fs = std::filesystem;
using platform::testing::FakeClock;
using testing::read_file;
using testing::read_lines;
using platform::testing::TempFolder;

// A line that does not parse is a test failure but does not end the reading, so the remaining
// records are still returned.
std::vector<Record> records_in(const fs::path& jsonl) {
    std::vector<Record> out;
    for (const std::string& line : read_lines(jsonl)) {
        auto record = parse_record(line);
        EXPECT_TRUE(record.has_value()) << line;
        if (record) out.push_back(std::move(record).value());
    }
    return out;
}

// Returns the first match as a pointer into the caller's vector, so that vector must outlive it.
// No match gives null, which callers must check before use.
const Record* find_event(const std::vector<Record>& records, std::string_view id) {
    for (const Record& r : records)
        if (r.event == id) return &r;
    return nullptr;
}

struct InitFixture : ::testing::Test {
    TempFolder temp;
    std::shared_ptr<FakeClock> clock = testing::fixture_clock();

    // The marker and the absent filter are visible later in run.json, as "marker": true and an
    // empty filter string. The caller may still change the returned copy before passing it to
    // start.
    ObserveConfig config(std::optional<std::string> filter = std::nullopt) {
        ObserveConfig c;
        c.root = temp.path();
        c.filter = std::move(filter);
        c.clock = clock;
        c.version = "0.1.2";
        c.marker = true;
        return c;
    }
    // A failed start is recorded and gives null, so each caller asserts the guard before using it.
    std::shared_ptr<ObserveGuard> start(ObserveConfig c, bool development) {
        auto guard = detail::init_observe_in_mode(std::move(c), development);
        if (!guard) {
            ADD_FAILURE() << guard.error().message;
            return nullptr;
        }
        return std::move(guard).value();
    }
};

TEST_F(InitFixture, DevelopmentRunFolderFromStartToFinish) {
    auto guard = start(config(), true);
    ASSERT_TRUE(guard);
    // The layout is copied because its paths are needed after the guard has been released.
    const RunLayout layout = guard->layout();
    EXPECT_EQ(layout.base.parent_path(), temp.path() / "logs" / "runs");
    EXPECT_TRUE(is_run_folder_name(layout.base.filename().string()));
    EXPECT_EQ(read_file(temp.path() / "logs" / "latest"), layout.base.filename().string() + "\n");
    EXPECT_NE(read_file(*layout.run_json).find("\"ended\": null"), std::string::npos);
    EXPECT_TRUE(current_run_id().has_value());

    emit_app_daemon_listening(31803);
    emit_ui_error("error", Cause{.domain = "page", .kind = "error", .code = std::nullopt, .message = "oops"});
    emit_app_theme_invalid(Cause{.domain = "theme", .kind = "invalid", .code = std::nullopt, .message = std::nullopt});
    // Releasing the guard ends the run: "ended" in run.json goes from null to "clean", and the
    // error totals are checked after that. The ui.error and app.theme_invalid events count as
    // errors, which makes 2, and the earlier of them is named as the first.
    guard.reset();

    const auto records = records_in(layout.json_log);
    ASSERT_NE(find_event(records, "app.daemon_listening"), nullptr);
    // The folder name is an 8-digit date, a dash, a 6-digit time, a dash and the run id, so the id
    // starts at offset 8 + 1 + 6 + 1 = 16. In 20190110-000000-abcdef it is abcdef.
    EXPECT_EQ(find_event(records, "app.daemon_listening")->run, layout.base.filename().string().substr(16));
    EXPECT_EQ(read_lines(layout.text_log).size(), records.size());
    const std::string run_json = read_file(*layout.run_json);
    EXPECT_NE(run_json.find("\"mode\": \"development\""), std::string::npos);
    EXPECT_NE(run_json.find("\"marker\": true"), std::string::npos);
    EXPECT_NE(run_json.find("\"filter\": \"\""), std::string::npos);
    EXPECT_NE(run_json.find("\"ended\": \"clean\""), std::string::npos);
    EXPECT_NE(run_json.find("\"first_error\": \"ui.error\""), std::string::npos);
    EXPECT_NE(run_json.find("\"error_count\": 2"), std::string::npos);

    emit_app_daemon_listening(1);  // after the run: no record, no failure
    EXPECT_EQ(records_in(layout.json_log).size(), records.size());
}

TEST_F(InitFixture, DevelopmentStartPrunesOldRuns) {
    const fs::path runs = temp.path() / "logs" / "runs";
    // Creates 12 run folders, from 20190110 to 20190121. With the folder of the new run that makes
    // 13, of which 10 may stay, so the oldest has to go. The folder keep-me does not have the form
    // of a run name, so it is neither counted nor removed.
    for (int i = 10; i < 22; ++i) fs::create_directories(runs / ("201901" + std::to_string(i) + "-000000-abcdef"));
    fs::create_directories(runs / "keep-me");
    auto guard = start(config(), true);
    ASSERT_TRUE(guard);
    std::size_t run_folders = 0;
    for (const auto& entry : fs::directory_iterator(runs)) run_folders += is_run_folder_name(entry.path().filename().string());
    EXPECT_EQ(run_folders, 10u);
    EXPECT_FALSE(fs::exists(runs / "20190110-000000-abcdef"));
    EXPECT_TRUE(fs::exists(runs / "keep-me"));
}

// The process kind decides the file names, here tamsel-updater instead of the tamsel-desktop seen
// in the tests with the default kind.
TEST_F(InitFixture, InstalledLayoutWritesTwoFilesInTheRoot) {
    ObserveConfig c = config("trace");
    c.process = ProcessKind::updater;
    auto guard = start(std::move(c), false);
    ASSERT_TRUE(guard);
    emit_app_daemon_listening(31803);   // info: admitted
    emit_observe_swallowed("x.cpp", 1, "closed_pipe");  // debug: "trace" is capped to info here
    // Writing the state succeeds in this layout without creating a file, so callers need not ask
    // which layout is in use.
    ASSERT_TRUE(write_state_json(*guard, FieldSet{}).has_value());
    guard.reset();

    const auto records = records_in(temp.path() / "tamsel-updater.jsonl");
    EXPECT_NE(find_event(records, "app.daemon_listening"), nullptr);
    EXPECT_EQ(find_event(records, "observe.swallowed"), nullptr);
    EXPECT_TRUE(fs::exists(temp.path() / "tamsel-updater.log"));
    EXPECT_FALSE(fs::exists(temp.path() / "logs"));
    EXPECT_FALSE(fs::exists(temp.path() / "state.json"));
}

// The filter is refused as a whole and the default takes its place. Its text is kept out of the
// records, where the spec field is redacted, but stays in run.json exactly as given.
TEST_F(InitFixture, InvalidFilterFallsBackAndIsReportedWithoutItsText) {
    auto guard = start(config("debug,,private-filter"), true);
    ASSERT_TRUE(guard);
    const RunLayout layout = guard->layout();
    emit_observe_swallowed("x.cpp", 1, "closed_pipe");  // the development default admits debug
    guard.reset();
    const auto records = records_in(layout.json_log);
    const Record* invalid = find_event(records, "observe.filter_invalid");
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->fields.at("spec"), Value::of_text("<redacted>"));
    EXPECT_EQ(read_file(layout.json_log).find("private-filter"), std::string::npos);
    EXPECT_NE(find_event(records, "observe.swallowed"), nullptr);
    EXPECT_NE(read_file(*layout.run_json).find("\"filter\": \"debug,,private-filter\""), std::string::npos);
}

TEST_F(InitFixture, ASinkThatCannotOpenIsReportedAndTheOthersWork) {
    // A folder at that path makes opening fail for every user, whereas a test based on file
    // permissions would pass or fail depending on who runs it. The JSON file is unaffected and
    // carries the report.
    fs::create_directories(temp.path() / "tamsel-desktop.log");  // a folder where the file should be
    auto guard = start(config(), false);
    ASSERT_TRUE(guard);
    guard.reset();
    const auto records = records_in(temp.path() / "tamsel-desktop.jsonl");
    const Record* failed = find_event(records, "observe.sink_failed");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->fields.at("sink"), Value::of_text("text_file"));
}

TEST_F(InitFixture, StateSnapshotInTheRunFolder) {
    auto guard = start(config(), true);
    ASSERT_TRUE(guard);
    FieldSet fields;
    fields_push_text(fields, "status", "protected");
    ASSERT_TRUE(write_state_json(*guard, fields).has_value());
    // Read while the guard is still held, so the file must be complete by the time
    // write_state_json returns.
    EXPECT_EQ(read_file(*guard->layout().state_json), "{\n  \"status\": \"protected\"\n}\n");
}

// The capture sink takes the subscriber's place first. Init is called directly here because start
// would record the expected refusal as a failure.
TEST_F(InitFixture, RefusesWhileAnotherSubscriberIsInstalled) {
    CaptureSink capture;
    auto guard = detail::init_observe_in_mode(config(), true);
    ASSERT_FALSE(guard.has_value());
    EXPECT_EQ(guard.error().code, InitCode::already_installed);
    emit_app_daemon_listening(5);
    EXPECT_EQ(capture.count("app.daemon_listening"), 1u) << "the other subscriber stays in place";
}

TEST_F(InitFixture, HandedOverCopyLeavesTheSharedFilesAlone) {
    auto guard = start(config(), false);
    ASSERT_TRUE(guard);
    emit_app_daemon_listening(1);
    // From here on this copy writes nothing more to the shared files, not even when its guard is
    // released. Event 1 was raised before and must still arrive, so the file ends with exactly one
    // record.
    guard->hand_over();
    emit_app_daemon_listening(2);
    guard.reset();
    const auto records = records_in(temp.path() / "tamsel-desktop.jsonl");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().fields.at("port"), Value::of_int(1));
}

TEST_F(InitFixture, TwoCopiesAppendingToTheSameFilesKeepEveryLineWhole) {
    constexpr int k_records = 3000;
    // Runs in the child and never returns, otherwise the child would go on with the loop and fork
    // again. Leaving by _exit skips destructors, so the child does not remove the temporary folder
    // it shares with the parent.
    auto copy = [&](int which) {
        ObserveConfig c = config();
        c.clock = testing::fixture_clock();
        auto guard = detail::init_observe_in_mode(std::move(c), false);
        if (!guard) ::_exit(3);
        // Each child fills its messages with its own letter, 500 times, so the lines are long and
        // a mix of two writes would be easy to see.
        const std::string detail(500, static_cast<char>('a' + which));
        for (int i = 0; i < k_records; ++i)
            emit_app_step_failed("open_folder", Cause{.domain = "io", .kind = "NotFound", .code = i, .message = detail});
        // _exit runs no destructors, so the guard must be released by hand for the queued records
        // to reach the file.
        guard.value().reset();
        ::_exit(0);
    };
    std::vector<pid_t> children;
    for (int which = 0; which < 2; ++which) {
        const pid_t child = ::fork();
        if (child == 0) copy(which);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::size_t lines = 0;
    std::size_t records = 0;
    // Lines cut or mixed by the other process would not parse. A burst may overflow a queue, so a
    // drop report adds its count: 5990 step records and one report of 10 also make the expected
    // 6000.
    for (const std::string& line : read_lines(temp.path() / "tamsel-desktop.jsonl")) {
        ++lines;
        auto record = parse_record(line);
        ASSERT_TRUE(record.has_value()) << "line " << lines << " was broken: " << line.substr(0, 200);
        records += record->event == "app.step_failed";
        if (record->event == "observe.dropped") records += record->fields.at("count").as_int();
    }
    EXPECT_EQ(records, 2u * k_records) << "every record is in the file or counted as dropped";
    // Drop reports are lines too, so the text file is compared with the number of all JSON lines
    // and not with the record total.
    EXPECT_EQ(read_lines(temp.path() / "tamsel-desktop.log").size(), lines);
}

}  // namespace
}  // namespace tamsel::observe
