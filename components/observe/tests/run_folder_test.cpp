/*
 * Checks how a run is named, where its files go, how old run folders are pruned and what the small
 * files describing a run contain. One fixed start time feeds the id, folder name and layout tests,
 * so their results are exact strings. Pruning and file writing work on real temporary folders,
 * with one test passing in its own delete function to force an error. The JSON is compared as
 * text, which makes key order, indentation and the final newline part of the contract.
 */
#include "tamsel/observe/run_folder.hpp"

#include <gtest/gtest.h>

#include "run_folder_internal.hpp"
#include "tamsel/observe/state_json.hpp"
#include "writer_fixtures.hpp"

namespace tamsel::observe {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using platform::testing::TempFolder;

// The last two values are milliseconds and the offset from UTC in minutes, so 123 and 60 come out
// as ".123+01:00".
const LocalDateTime k_start{2025, 3, 7, 14, 5, 9, 123, 60};

TEST(RunId, WorkedExampleAndTimeText) {
    EXPECT_EQ(start_time_text(k_start), "2025-03-07T14:05:09.123+01:00");
    // A pinned result: any change to how the id is derived from the start time and the two numbers
    // fails here.
    EXPECT_EQ(make_run_id(k_start, 4242, 17), "45a158");
    // The folder name uses the local clock time, 14:05:09, and leaves out milliseconds and offset.
    // With the date first, sorting by name is sorting by start.
    EXPECT_EQ(run_folder_name(k_start, "45a158"), "20250307-140509-45a158");
    LocalDateTime west = k_start;
    // -90 minutes must become -01:30. The sign has to be taken off before splitting into hours and
    // minutes, because -90 % 60 is -30 in C++ and would put a second sign in the text.
    west.utc_offset_minutes = -90;
    EXPECT_TRUE(start_time_text(west).ends_with("-01:30"));
    west.utc_offset_minutes = 0;
    EXPECT_TRUE(start_time_text(west).ends_with("+00:00"));
}

TEST(RunId, FolderNames) {
    // The part after the time may be as short as one character and may itself contain a hyphen.
    for (const char* name : {"20250307-140509-45a158", "20250307-140509-a", "20250307-140509-a-1"})
        EXPECT_TRUE(is_run_folder_name(name)) << name;
    // Each name breaks one rule: an empty id, a seven-digit date, a wrong separator, a capital
    // letter, a letter within the time, and two texts without the form at all. Pruning must not
    // mistake such entries for runs.
    for (const char* name : {"20250307-140509-", "2025030-140509-45a158", "20250307_140509-45a158",
                             "20250307-140509-45A158", "20250307-14050x-45a158", "latest", ""})
        EXPECT_FALSE(is_run_folder_name(name)) << name;
}

TEST(RunLayout, DevelopmentAndInstalled) {
    const fs::path root = "/cfg";
    const RunLayout dev = run_layout(true, ProcessKind::desktop, root, k_start, "45a158");
    EXPECT_EQ(dev.base, root / "logs" / "runs" / "20250307-140509-45a158");
    EXPECT_EQ(dev.text_log, dev.base / "events.log");
    EXPECT_EQ(dev.json_log, dev.base / "events.jsonl");
    EXPECT_EQ(dev.run_json, dev.base / "run.json");
    EXPECT_EQ(dev.state_json, dev.base / "state.json");

    // An installed program gets fixed file names directly under the root, with no folder per run.
    // The two per-run JSON files are therefore absent rather than given a path.
    const RunLayout installed = run_layout(false, ProcessKind::desktop, root, k_start, "45a158");
    EXPECT_EQ(installed.base, root);
    EXPECT_EQ(installed.text_log, root / "tamsel-desktop.log");
    EXPECT_EQ(installed.json_log, root / "tamsel-desktop.jsonl");
    EXPECT_FALSE(installed.run_json.has_value());
    EXPECT_FALSE(installed.state_json.has_value());
    EXPECT_EQ(run_layout(false, ProcessKind::updater, root, k_start, "45a158").json_log, root / "tamsel-updater.jsonl");
    // The service program writes beside the desktop program's logs, never into them.
    const RunLayout service = run_layout(false, ProcessKind::daemon_bin, root, k_start, "45a158");
    EXPECT_EQ(service.text_log, root / "tamsel-service.log");
    EXPECT_EQ(service.json_log, root / "tamsel-service.jsonl");
    // A tool has no log name of its own when installed and shares the desktop program's.
    EXPECT_EQ(run_layout(false, ProcessKind::tool, root, k_start, "45a158").json_log, root / "tamsel-desktop.jsonl");
}

TEST(PruneRunFolders, KeepsTheNewestAndTouchesNothingElse) {
    TempFolder temp;
    const fs::path runs = temp.path() / "logs" / "runs";
    EXPECT_TRUE(prune_run_folders(temp.path(), 9).empty()) << "no runs folder yet";
    fs::create_directories(runs);
    // Twelve run folders, dated the 10th to the 21st. Keeping 9 must remove exactly the three
    // oldest, the 10th, 11th and 12th.
    for (int i = 10; i < 22; ++i) fs::create_directories(runs / ("202501" + std::to_string(i) + "-000000-aaaaaa"));
    fs::create_directories(runs / "notes");
    // This file and the link below carry older dates than the run folders, so they would be the
    // first to go if pruning went by date alone and did not look at the kind of entry.
    std::ofstream(runs / "20240101-000000-file");
    fs::create_directories(temp.path() / "elsewhere" / "keep-me");
    fs::create_directory_symlink(temp.path() / "elsewhere", runs / "20000101-000000-link");

    EXPECT_TRUE(prune_run_folders(temp.path(), 9).empty());
    for (int i = 10; i < 13; ++i) EXPECT_FALSE(fs::exists(runs / ("202501" + std::to_string(i) + "-000000-aaaaaa")));
    for (int i = 13; i < 22; ++i) EXPECT_TRUE(fs::exists(runs / ("202501" + std::to_string(i) + "-000000-aaaaaa")));
    EXPECT_TRUE(fs::exists(runs / "notes"));
    EXPECT_TRUE(fs::exists(runs / "20240101-000000-file"));
    EXPECT_TRUE(fs::is_symlink(runs / "20000101-000000-link"));
    EXPECT_TRUE(fs::exists(temp.path() / "elsewhere" / "keep-me")) << "links are never followed";
}

TEST(PruneRunFolders, SkipsAFolderItCannotDeleteAndGoesOn) {
    TempFolder temp;
    const fs::path runs = temp.path() / "logs" / "runs";
    for (const char* name : {"20250101-000000-aaaaaa", "20250102-000000-aaaaaa", "20250103-000000-aaaaaa"})
        fs::create_directories(runs / name);
    std::vector<fs::path> asked;
    // Keeping 1 of three folders leaves two to delete, asked for oldest first. The delete function
    // is passed in so that a refusal can be produced without depending on file permissions or on
    // the user running the test.
    const auto failures = detail::prune_run_folders_with(temp.path(), 1, [&](const fs::path& folder) {
        asked.push_back(folder.filename());
        if (folder.filename() == "20250101-000000-aaaaaa") return std::make_error_code(std::errc::permission_denied);
        std::error_code ec;
        fs::remove_all(folder, ec);
        return ec;
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.front(), std::errc::permission_denied);
    // The refused folder is not made up for by deleting a newer one: the third is never asked for,
    // and two folders remain although the count to keep is 1.
    EXPECT_EQ(asked, (std::vector<fs::path>{"20250101-000000-aaaaaa", "20250102-000000-aaaaaa"}));
    EXPECT_TRUE(fs::exists(runs / "20250101-000000-aaaaaa"));
    EXPECT_FALSE(fs::exists(runs / "20250102-000000-aaaaaa")) << "pruning went on past the failure";
    EXPECT_TRUE(fs::exists(runs / "20250103-000000-aaaaaa"));
}

TEST(RunFiles, LatestAndAtomicWrites) {
    TempFolder temp;
    // The logs folder does not exist yet, so write_latest has to create it. write_atomic does not
    // do so, as the last check of this test shows.
    ASSERT_TRUE(write_latest(temp.path(), "20250307-140509-45a158").has_value());
    EXPECT_EQ(read_file(temp.path() / "logs" / "latest"), "20250307-140509-45a158\n");
    ASSERT_TRUE(write_atomic(temp.path() / "logs" / "latest", "again\n").has_value());
    EXPECT_EQ(read_file(temp.path() / "logs" / "latest"), "again\n");
    // The folder must hold just "latest" after a first write and a replacement; a leftover
    // temporary file would make the count 2.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp.path() / "logs")) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
    EXPECT_FALSE(write_atomic(temp.path() / "missing" / "x.json", "{}").has_value());
}

TEST(RunFiles, RunInfoJson) {
    RunInfo info;
    info.run = "45a158";
    info.version = "0.1.2";
    info.profile = "release";
    info.development = true;
    info.pid = 4242;
    // The comma and quotes test escaping: the quotes must come out with backslashes and the comma
    // unchanged.
    info.filter = "debug,\"x\"";
    info.started = "2025-03-07T14:05:09.123+01:00";
#ifdef _WIN32
    const std::string os = "windows";
#else
    const std::string os = "linux";
#endif
    // The process name, the marker and the zero count come from the defaults of RunInfo. The unset
    // end and first error are written as null, so the keys are there from the start of a run.
    EXPECT_EQ(run_info_json(info),
              "{\n  \"run\": \"45a158\",\n  \"process\": \"desktop\",\n  \"version\": \"0.1.2\",\n"
              "  \"profile\": \"release\",\n  \"mode\": \"development\",\n  \"marker\": false,\n"
              "  \"os\": \"" + os + "\",\n  \"pid\": 4242,\n  \"filter\": \"debug,\\\"x\\\"\",\n"
              "  \"started\": \"2025-03-07T14:05:09.123+01:00\",\n  \"ended\": null,\n"
              "  \"first_error\": null,\n  \"error_count\": 0\n}\n");
    info.ended = "panic";
    info.first_error = "app.panic";
    info.error_count = 2;
    EXPECT_NE(run_info_json(info).find("\"ended\": \"panic\",\n  \"first_error\": \"app.panic\",\n  \"error_count\": 2\n}"),
              std::string::npos);
}

// Keys sort by byte value, which puts "Mode" before the lower-case ones. "connections" is pushed
// as 2 and then 3 and must appear once, with 3.
TEST(RunFiles, StateSnapshotIsSortedWithTheLastValueKept) {
    EXPECT_EQ(fields_to_pretty_json(FieldSet{}), "{}\n");
    FieldSet set;
    fields_push_text(set, "status", "protected");
    fields_push_int(set, "connections", 2);
    fields_push_bool(set, "paused", false);
    fields_push_text(set, "Mode", "a\"b");
    fields_push_int(set, "connections", 3);
    EXPECT_EQ(fields_to_pretty_json(set),
              "{\n  \"Mode\": \"a\\\"b\",\n  \"connections\": 3,\n  \"paused\": false,\n  \"status\": \"protected\"\n}\n");
}

}  // namespace
}  // namespace tamsel::observe
