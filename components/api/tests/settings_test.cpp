/*
 * These tests check how the settings file is read and written. Loading never hands the caller an
 * error here: whatever is wrong with the file, the result equals default_settings(), and the
 * reason appears only as a daemon.settings_reset event. Saving does report failure, through the
 * result it returns. Each test works in its own TempFolder, and a CaptureSink is made before the
 * load so that it is there to catch the event.
 */
#include "tamsel/api/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::api {
namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the next read. Binary mode keeps "\n" as one byte on every platform, so the byte-for-byte
// comparisons hold. The parent folder must already exist, as ofstream creates none.
void write(const std::filesystem::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary) << text;
}

TEST(Settings, DefaultsInTheirExactForm) {
    EXPECT_EQ(
        settings_text(default_settings()),
        "{\n  \"version\": 1,\n  \"resolver\": \"adguard-family\",\n  \"show_undecided_images\": false\n}\n");
}

TEST(Settings, LoadFallsBackToDefaultsAndSaysWhy) {
    // A row with a reset_kind must also have content: the last check of the loop dereferences it.
    // Only the row without a file may leave both out.
    struct Row {
        const char* name;
        std::optional<std::string_view> content;  // none: no file
        const char* reset_kind;                   // nullptr: no event
    };
    // Several rows carry a readable show_undecided_images of true, yet defaults are expected: one
    // bad field or a foreign version drops the whole file, not just that field.
    const Row rows[] = {
        {"missing file", std::nullopt, nullptr},
        {"another version", R"({"version": 2, "resolver": "off", "show_undecided_images": true})",
         "UNKNOWN_VERSION"},
        {"truncated", "{\n  \"version\": 1,\n  \"resolver\": \"of", "UNPARSEABLE"},
        {"unknown resolver", R"({"version": 1, "resolver": "google", "show_undecided_images": true})",
         "UNPARSEABLE"},
        {"not JSON at all", "\xff\xfe\x00garbage", "UNPARSEABLE"},
        {"empty", "", "UNPARSEABLE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::testing::TempFolder folder;
        const auto file = folder.path() / "settings.json";
        if (row.content) write(file, *row.content);
        observe::CaptureSink events;
        EXPECT_EQ(load_settings(file), default_settings());
        if (!row.reset_kind) {
            EXPECT_EQ(events.count("daemon.settings_reset"), 0u);
            continue;
        }
        ASSERT_EQ(events.count("daemon.settings_reset"), 1u);
        const std::string cause = events.last("daemon.settings_reset")->fields.at("cause").as_text();
        EXPECT_NE(cause.find(row.reset_kind), std::string::npos) << cause;
        // A failed load leaves the file as it was.
        EXPECT_EQ(platform::read_whole_file(file).value(), std::string(*row.content));
    }
}

TEST(Settings, AFolderInPlaceOfTheFileIsAReadFailure) {
    platform::testing::TempFolder folder;
    const auto file = folder.path() / "settings.json";
    // The path exists but cannot be read as a file, so unlike a missing file it must log a reset.
    std::filesystem::create_directory(file);
    observe::CaptureSink events;
    EXPECT_EQ(load_settings(file), default_settings());
    EXPECT_EQ(events.count("daemon.settings_reset"), 1u);
}

TEST(Settings, SaveWritesTheWholeFileAndLoadsBack) {
    platform::testing::TempFolder folder;
    // Neither "nested" nor "data" exists yet, so the save has to create both.
    const auto file = folder.path() / "nested" / "data" / "settings.json";
    write(folder.path() / "damaged.json", "{\"vers");
    EXPECT_EQ(load_settings(folder.path() / "damaged.json"), default_settings());

    const protocol::Settings chosen{1, domain::ResolverChoice::Off, true};
    ASSERT_TRUE(save_settings(file, chosen));
    const std::string text = platform::read_whole_file(file).value();
    EXPECT_EQ(text, "{\n  \"version\": 1,\n  \"resolver\": \"off\",\n  \"show_undecided_images\": true\n}\n");
    EXPECT_EQ(load_settings(file), chosen);

    // A damaged file is replaced whole by the next save.
    write(file, "{\"version\": 1, \"res");
    ASSERT_TRUE(save_settings(file, default_settings()));
    EXPECT_EQ(platform::read_whole_file(file).value(), settings_text(default_settings()));
    // Listing the folder shows that two saves left nothing beside settings.json, such as a
    // temporary file.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

TEST(Settings, SaveReportsAFolderThatCannotBeMade) {
    platform::testing::TempFolder folder;
    // A regular file stands where the parent folder would go, so creating that folder fails
    // whatever rights the test runs with.
    write(folder.path() / "blocker", "a file where the folder should be");
    const auto saved = save_settings(folder.path() / "blocker" / "settings.json", default_settings());
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().message.empty());
}

}  // namespace
}  // namespace tamsel::api
