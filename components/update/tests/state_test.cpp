/*
 * Exercises the update state's reader, its writer and the two clean-up functions on real files in
 * temporary folders. The read cases plant a file by hand, read it, and check the value that comes
 * back, some also what is left in the folder. The write cases look at the produced text and then
 * rely on the reader to show that nothing was lost or kept by mistake. A default State is what a
 * missing or damaged file gives, so comparing with State{} is the test for "nothing was taken from
 * it". Each test has its own folder, so no file carries over between tests.
 */
#include "tamsel/update/state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::update {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, which the cases with byte order marks and broken UTF-8
// depend on. The stream closes on return, so the text is flushed before the code under test opens
// the file.
void write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Lists one level, folders as well as files. A set is used because directory iteration has no
// fixed order, and comparing whole sets also catches files that should not be there.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(StateTest, DamagedFilesReadAsTheDefault) {
    platform::testing::TempFolder folder;
    EXPECT_EQ(read_state(folder.path()), State{});  // missing
    // Besides cut-off text, the list holds a null where a value is required, a failed_apply
    // without its count, names given twice (even an unknown one), text after the closing brace, a
    // fraction and a negative number for a counter, 256, which is one more than eight bits hold,
    // and an array in place of the object.
    const std::vector<std::string> damaged = {
        "",
        R"({"highest_sequence":4,"etag":"x")",
        R"({"highest_sequence":4,"bad_local":null})",
        R"({"highest_sequence":null})",
        R"({"highest_sequence":4,"failed_apply":{"version":"1.0.0"}})",
        R"({"highest_sequence":4,"etag":"a","etag":"b"})",
        R"({"highest_sequence":4,"extra":1,"extra":2})",
        R"({"failed_apply":{"version":"1.0.0","count":1,"count":2}})",
        R"({"highest_sequence":4} x)",
        R"({"highest_sequence":4.0})",
        R"({"highest_sequence":-1})",
        R"({"bucket":256})",
        R"([4,null,null,[],null,null,null,null])",
    };
    // The rounds share one folder, so from the second text on the read also has to cope with what
    // an earlier damaged file left there.
    for (const std::string& text : damaged) {
        write_text(fs::path(folder.path()) / "update-state.json", text);
        EXPECT_EQ(read_state(folder.path()), State{}) << text;
    }
}

TEST(StateTest, ADamagedFileIsReportedAndMovedAsideBeforeTheDefaultsReplaceIt) {
    // The third text is a byte order mark with nothing behind it; the fourth has two marks, of
    // which only one may be skipped; the fifth is well-formed JSON around bytes that are not
    // UTF-8.
    const std::vector<std::string> damaged = {
        "",
        "\x01\x02 not json at all",
        "\xEF\xBB\xBF",
        "\xEF\xBB\xBF\xEF\xBB\xBF{\"highest_sequence\":4}",
        "{\"highest_sequence\":4,\"etag\":\"\xff\xfe\"}",
        R"({"highest_sequence":4,"bad_local":null})",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        platform::testing::TempFolder folder;
        write_text(folder.path() / "update-state.json", text);
        // The sink has to exist before the read, because the event is looked up in it afterwards.
        // A new one per round keeps an earlier text's event from satisfying this one.
        observe::CaptureSink events;
        EXPECT_EQ(read_state(folder.path()), State{});
        const auto reported = events.last("app.step_failed");
        ASSERT_TRUE(reported.has_value());
        EXPECT_EQ(reported->fields.at("step").as_text(), "update_state");
        EXPECT_EQ(reported->fields.at("cause").as_text(),
                  "update_state/damaged: update-state.json is not a readable state; the defaults are used");
        // The exact set shows that the file was moved and not copied, and that reading alone
        // writes no new state file.
        EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"update-state.json.corrupt"});
        std::ifstream in(folder.path() / "update-state.json.corrupt", std::ios::binary);
        // The moved file must hold the damaged bytes unchanged. The empty braces stand for the
        // end-of-stream iterator.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    }
}

TEST(StateTest, ALeadingByteOrderMarkIsReadPastAndAMissingFileIsNoFault) {
    platform::testing::TempFolder folder;
    // One sink spans both reads, so the zero count at the end covers the missing file as well as
    // the marked one.
    observe::CaptureSink events;
    EXPECT_EQ(read_state(folder.path()), State{});
    write_text(folder.path() / "update-state.json",
               "\xEF\xBB\xBF{\"highest_sequence\":9,\"bad_local\":[\"1.0.0\"]}");
    const State state = read_state(folder.path());
    EXPECT_EQ(state.highest_sequence, 9u);
    EXPECT_EQ(state.bad_local, std::vector<std::string>{"1.0.0"});
    EXPECT_EQ(events.count("app.step_failed"), 0u);
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"update-state.json"});
}

TEST(StateTest, WritesEveryMemberInOrderAndReadsItBack) {
    platform::testing::TempFolder folder;
    // Neither folder level exists yet, so write_state has to create both.
    const fs::path nested = folder.path() / "data" / "updates";
    // Unset members are written as null and not left out, an empty list stays on one line, and no
    // newline follows the last brace.
    EXPECT_EQ(state_text(State{}),
              "{\n  \"highest_sequence\": 0,\n  \"etag\": null,\n  \"bucket\": null,\n  \"bad_local\": [],\n"
              "  \"last_attempt_at\": null,\n  \"next_check_at\": null,\n  \"offered_since\": null,\n"
              "  \"failed_apply\": null\n}");

    State state;
    // The largest unsigned 64-bit value; going through a double or a signed integer would change
    // it.
    state.highest_sequence = 18446744073709551615u;
    // The value is W/"a\b", so both the quotes and the backslash need escaping in the file.
    state.etag = "W/\"a\\b\"";
    state.bucket = 7;
    state.bad_local = {"1.0.0", "1.1.0"};
    state.last_attempt_at = -5;
    state.next_check_at = 1700000000;
    // Zero is a set value and must not come back as null.
    state.offered_since = 0;
    state.failed_apply = FailedApply{.version = "1.2.0", .count = 1};
    ASSERT_TRUE(write_state(nested, state));
    std::ifstream in(nested / "update-state.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text,
              "{\n  \"highest_sequence\": 18446744073709551615,\n  \"etag\": \"W/\\\"a\\\\b\\\"\",\n"
              "  \"bucket\": 7,\n  \"bad_local\": [\n    \"1.0.0\",\n    \"1.1.0\"\n  ],\n"
              "  \"last_attempt_at\": -5,\n  \"next_check_at\": 1700000000,\n  \"offered_since\": 0,\n"
              "  \"failed_apply\": {\n    \"version\": \"1.2.0\",\n    \"count\": 1\n  }\n}");
    EXPECT_EQ(read_state(nested), state);
    // No temporary file may remain beside the written one.
    EXPECT_EQ(names_in(nested), std::set<std::string>{"update-state.json"});
}

TEST(StateTest, ExtraMembersAreDroppedAndAWideBucketIsKept) {
    platform::testing::TempFolder folder;
    // The unknown member comes first and is nested, so the reader must skip a whole value before
    // it reaches the known ones. Writing the state again then loses that member.
    write_text(fs::path(folder.path()) / "update-state.json",
               R"({"future":{"x":[1,2]},"bucket":150,"highest_sequence":3})");
    const State state = read_state(folder.path());
    EXPECT_EQ(state.bucket, 150);
    EXPECT_EQ(state.highest_sequence, 3u);
    ASSERT_TRUE(write_state(folder.path(), state));
    std::ifstream in(fs::path(folder.path()) / "update-state.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("future"), std::string::npos);
    EXPECT_NE(text.find("\"bucket\": 150"), std::string::npos);
}

TEST(StateTest, WriteFailsWhenTheFolderCannotBeMade) {
    platform::testing::TempFolder folder;
    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the test runs with.
    write_text(fs::path(folder.path()) / "file", "x");
    EXPECT_FALSE(write_file_atomic(fs::path(folder.path()) / "file" / "updates", "manifest.json", "{}"));
    EXPECT_EQ(dir_join("/a/b", "c.json"), fs::path("/a/b/c.json"));
    // An absolute name replaces the folder entirely, as the path operator / does.
    EXPECT_EQ(dir_join("/a/b", "/etc/x"), fs::path("/etc/x"));
}

TEST(StateTest, CleanUpsRemoveOnlyTheirOwnFiles) {
    platform::testing::TempFolder folder;
    const fs::path dir = folder.path();
    // Matching is case-sensitive, so .MSI and .Part stay. The apply prefix includes its second
    // hyphen: tamsel-apply-0.2.0.exe goes, while tamsel-applyX.exe and tamsel-apply stay.
    for (const char* name :
         {"tamsel-0.2.0-x64.msi.part", "tamsel-0.2.0-x64.msi", "tamsel-0.2.0-arm64.dmg",
          "tamsel-0.3.0-x64.MSI", "x.Part", "manifest.json", "update-state.json", "apply.json", "result.json",
          "tamsel-apply-0.2.0.exe", "tamsel-applyX.exe", "tamsel-apply"})
        write_text(dir / name, "x");
    // Both names match a pattern, but they are folders, and folders are kept.
    fs::create_directory(dir / "tamsel-apply-folder");
    fs::create_directory(dir / "folder.msi");
    ASSERT_TRUE(clean_staged_installers(dir));
    ASSERT_TRUE(clean_apply_leftovers(dir));
    EXPECT_EQ(names_in(dir),
              (std::set<std::string>{"tamsel-0.3.0-x64.MSI", "x.Part", "manifest.json", "update-state.json",
                                     "apply.json", "result.json", "tamsel-applyX.exe", "tamsel-apply",
                                     "tamsel-apply-folder", "folder.msi"}));
    EXPECT_FALSE(clean_staged_installers(dir / "missing"));
    EXPECT_FALSE(clean_apply_leftovers(dir / "missing"));
}

}  // namespace
}  // namespace tamsel::update
