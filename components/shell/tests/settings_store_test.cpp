/*
 * Drives the file-backed settings store against real files in a temporary folder, with short
 * checks of the in-memory store and of the mode lookup. A load returns settings with a note on how
 * they were obtained; text that cannot be parsed is moved to settings.toml.corrupt and defaults
 * are used. A save writes settings.toml.tmp and renames it over the real file, so a failed write
 * leaves the old settings readable. Tests prepare files by hand, load or save, then look at both
 * the result and what lies on disk.
 */
#include "tamsel/shell/settings_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::shell {
namespace {

namespace fs = std::filesystem;

// Binary mode and truncation make the file hold exactly these bytes, which the byte-order mark and
// invalid UTF-8 rows depend on.
void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that cannot be opened gives nullopt, which keeps a missing file apart from an empty one.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The store is declared last because it is built from the path, which in turn needs the folder.
// Loading and saving go through this one store, so a test sees its own earlier files unless it
// removes them.
class FileSettingsStoreTest : public ::testing::Test {
protected:
    platform::testing::TempFolder folder;
    fs::path path = settings_file_path(folder.path());
    fs::path corrupt = folder.path() / "settings.toml.corrupt";
    FileSettingsStore store{path};
};

// Rows that leave out the settings expect plain defaults.
struct LoadRow {
    const char* name;
    std::optional<std::string_view> content;  // none: no file
    LoadNote note;
    bool quarantined;
    AppSettings settings = {};
};

TEST_F(FileSettingsStoreTest, LoadsEveryKindOfFile) {
    // An empty file differs from no file: it has no version, so it counts as the older layout. The
    // two unreadable rows differ as well: a syntax error moves the file away, while invalid UTF-8
    // leaves it where it is.
    const LoadRow rows[] = {
        {.name = "no file", .content = std::nullopt, .note = LoadNote::None, .quarantined = false},
        {.name = "empty file",
         .content = "",
         .note = LoadNote::MigratedFromOlderLayout,
         .quarantined = false},
        {.name = "version 7",
         .content = "version = 7\n[updates]\nmode = \"off\"\n",
         .note = LoadNote::WrittenByNewerApp,
         .quarantined = false,
         .settings = {.updates = {.mode = UpdateMode::Off}}},
        {.name = "older layout",
         .content = "[onboarding]\nstep = 1\n",
         .note = LoadNote::MigratedFromOlderLayout,
         .quarantined = false,
         .settings = {.onboarding = {.step = Step::Resolver}}},
        {.name = "syntax error",
         .content = "version = = 2\n",
         .note = LoadNote::UnreadableDefaultsInUse,
         .quarantined = true},
        {.name = "a leading byte-order mark",
         .content = "\xEF\xBB\xBFversion = 2\n[updates]\nmode = \"ask\"\n",
         .note = LoadNote::None,
         .quarantined = false,
         .settings = {.updates = {.mode = UpdateMode::Ask}}},
        {.name = "invalid UTF-8 stays",
         .content = "version = 2\n# \xff\xfe\n",
         .note = LoadNote::UnreadableDefaultsInUse,
         .quarantined = false},
    };
    for (const LoadRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The folder is shared by all rows, so both files are cleared first. Otherwise the copy
        // quarantined by the syntax error row would still be there for the rows after it.
        fs::remove(path);
        fs::remove(corrupt);
        if (row.content) write_file(path, *row.content);
        const SettingsLoad loaded = store.load();
        EXPECT_EQ(loaded.note, row.note);
        EXPECT_EQ(loaded.settings, row.settings);
        EXPECT_EQ(fs::exists(corrupt), row.quarantined);
        // A file is moved only when quarantined; a missing one is not created by loading.
        EXPECT_EQ(fs::exists(path), row.content.has_value() && !row.quarantined);
        if (row.quarantined) {
            // The quarantined copy must hold the original bytes, so that nothing the user wrote is
            // lost.
            EXPECT_EQ(read_file(corrupt), std::string(*row.content));
        }
    }
}

TEST_F(FileSettingsStoreTest, ASecondBadFileReplacesTheFirstQuarantinedOne) {
    write_file(path, "first = \n");
    EXPECT_EQ(store.load().note, LoadNote::UnreadableDefaultsInUse);
    write_file(path, "[second\n");
    EXPECT_EQ(store.load().note, LoadNote::UnreadableDefaultsInUse);
    // There is one quarantine name, so the copy of "first = " is gone and the later file is the
    // one kept.
    EXPECT_EQ(read_file(corrupt), "[second\n");
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(FileSettingsStoreTest, AFailedQuarantineIsReportedAndTheLoadStillGivesDefaults) {
    fs::create_directories(corrupt / "inside");  // a non-empty folder cannot be replaced by a file
    write_file(path, "[broken\n");
    // Must exist before load() runs, since the failed step is reported as an event during that
    // call.
    observe::CaptureSink events;
    const SettingsLoad loaded = store.load();
    EXPECT_EQ(loaded.note, LoadNote::UnreadableDefaultsInUse);
    EXPECT_EQ(loaded.settings, AppSettings{});
    ASSERT_EQ(events.count("app.step_failed"), 1u);
    const auto record = *events.last("app.step_failed");
    EXPECT_EQ(record.fields.at("step").as_text(), "quarantine_settings");
    // Only the "io/" prefix is compared, which keeps the test independent of the particular cause
    // named after it.
    EXPECT_EQ(record.fields.at("cause").as_text().substr(0, 3), "io/");
    // The move failed, so the bad file has to be still in place with its content.
    EXPECT_EQ(read_file(path), "[broken\n");
    // The next save then replaces the unparsable file.
    ASSERT_TRUE(store.save(AppSettings{}).has_value());
    EXPECT_EQ(store.load().note, LoadNote::None);
}

TEST_F(FileSettingsStoreTest, SavesTheFixedTextAndReadsItBack) {
    const AppSettings settings{
        .onboarding = {.step = Step::Ready,
                       .undecided_images_chosen = true,
                       .resolver_chosen = false,
                       .completed = true},
        .repair = {.auto_replace_damaged_files = false},
        .startup = {.launch = true},
        .updates = {.mode = UpdateMode::Off},
    };
    ASSERT_TRUE(store.save(settings).has_value());
    // The whole text is compared, so key order, blank lines and the final newline are all part of
    // the format.
    EXPECT_EQ(read_file(path), R"(version = 2

[onboarding]
step = "ready"
undecided_images_chosen = true
resolver_chosen = false
completed = true

[repair]
auto_replace_damaged_files = false

[startup]
launch = true

[updates]
mode = "off"
)");
    // The temporary file must not outlive a successful save.
    EXPECT_FALSE(fs::exists(folder.path() / "settings.toml.tmp"));
    const SettingsLoad loaded = store.load();
    EXPECT_EQ(loaded.note, LoadNote::None);
    EXPECT_EQ(loaded.version, 2u);
    EXPECT_EQ(loaded.settings, settings);
}

TEST_F(FileSettingsStoreTest, AnUnsetLaunchRoundTrips) {
    ASSERT_TRUE(store.save(AppSettings{.startup = {.launch = std::nullopt}}).has_value());
    // An unset launch is stored by leaving the key out. The [startup] header is still written,
    // followed by its blank line.
    EXPECT_NE(read_file(path)->find("[startup]\n\n[updates]"), std::string::npos);
    EXPECT_EQ(store.load().settings.startup.launch, std::nullopt);
}

TEST_F(FileSettingsStoreTest, ANewerFileIsSavedInTheCurrentLayout) {
    write_file(path, "version = 7\n[updates]\nmode = \"ask\"\n[extra]\nkept = false\n");
    SettingsLoad loaded = store.load();
    ASSERT_EQ(loaded.note, LoadNote::WrittenByNewerApp);
    // Saving what was loaded lowers the version from 7 to 2 and drops the unknown [extra] table,
    // because only known settings are carried in memory. The mode, a known key, survives.
    ASSERT_TRUE(store.save(loaded.settings).has_value());
    const std::string text = *read_file(path);
    EXPECT_EQ(text.substr(0, 12), "version = 2\n");
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_EQ(store.load().settings.updates.mode, UpdateMode::Ask);
}

TEST(FileSettingsStore, SaveCreatesMissingFolders) {
    platform::testing::TempFolder folder;
    // Neither "a" nor "b" exists, so the save has to create more than one level.
    FileSettingsStore store(settings_file_path(folder.path() / "a" / "b"));
    ASSERT_TRUE(store.save(AppSettings{}).has_value());
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "a" / "b" / "settings.toml"));
}

TEST(FileSettingsStore, AFailedSaveLeavesTheOldFileAndTruncatesALeftoverTemporary) {
    platform::testing::TempFolder folder;
    const fs::path path = settings_file_path(folder.path());
    FileSettingsStore store(path);
    ASSERT_TRUE(store.save(AppSettings{.updates = {.mode = UpdateMode::Ask}}).has_value());
    // A folder where the temporary file goes makes the write fail before the rename.
    fs::create_directories(folder.path() / "settings.toml.tmp");
    const auto failed = store.save(AppSettings{});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, SettingsSaveErrorCode::Write);
    // The text is made from the numeric system error, so the expected message is built from that
    // same number and not written out.
    EXPECT_EQ(to_string(failed.error()),
              "could not write settings: " + std::generic_category().message(failed.error().os_error));
    EXPECT_EQ(store.load().settings.updates.mode, UpdateMode::Ask);
    // The obstacle is swapped for a 10,000-byte leftover file. If the next save did not truncate
    // it, a tail of x characters would follow the shorter settings text.
    fs::remove(folder.path() / "settings.toml.tmp");
    write_file(folder.path() / "settings.toml.tmp", std::string(10000, 'x'));
    ASSERT_TRUE(store.save(AppSettings{}).has_value());
    EXPECT_EQ(read_file(path), write_app_settings(AppSettings{}));
}

TEST(FileSettingsStore, SaveIntoAnUnwritableFolderFails) {
    // Permission bits do not stop root, so the save would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    platform::testing::TempFolder folder;
    // Read and execute without write still allow looking into the folder, but no file can be
    // created in it.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    FileSettingsStore store(settings_file_path(folder.path()));
    const auto failed = store.save(AppSettings{});
    // Restored before the assertions, because a failing ASSERT leaves the test at once and the
    // folder would stay unwritable.
    fs::permissions(folder.path(), fs::perms::owner_all);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().os_error, EACCES);
}

TEST(MemorySettingsStore, GivesBackWhatWasSaved) {
    const AppSettings seeded{.onboarding = {.step = Step::Ready, .completed = true}};
    MemorySettingsStore store(seeded);
    // A store seeded in memory reports the current layout version and no note, just like a cleanly
    // loaded file.
    EXPECT_EQ(store.load(), (SettingsLoad{.note = LoadNote::None, .version = 2, .settings = seeded}));
    const AppSettings changed{.updates = {.mode = UpdateMode::Off}};
    ASSERT_TRUE(store.save(changed).has_value());
    EXPECT_EQ(store.load().settings, changed);
}

struct ModeRow {
    const char* name;
    std::optional<std::string_view> content;
    UpdateMode mode;
};

// Bad input of either kind must yield Automatic, never an error. The "not TOML" and "not UTF-8"
// rows both contain mode = "off", which shows that nothing is salvaged from an unreadable file.
TEST(SettingsUpdateMode, ReadsTheModeAndFallsBackToAutomatic) {
    const ModeRow rows[] = {
        {.name = "no file", .content = std::nullopt, .mode = UpdateMode::Automatic},
        {.name = "off", .content = "version = 2\n[updates]\nmode = \"off\"\n", .mode = UpdateMode::Off},
        {.name = "older layout's mode", .content = "[updates]\nmode = \"ask\"\n", .mode = UpdateMode::Ask},
        {.name = "not TOML", .content = "[updates\nmode = \"off\"\n", .mode = UpdateMode::Automatic},
        {.name = "not UTF-8", .content = "[updates]\nmode = \"off\"\n#\xff\n", .mode = UpdateMode::Automatic},
    };
    for (const ModeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh folder for each row, so the "no file" case and the check for a quarantined copy
        // cannot be affected by another row.
        platform::testing::TempFolder folder;
        if (row.content) write_file(settings_file_path(folder.path()), *row.content);
        EXPECT_EQ(settings_update_mode(folder.path()), row.mode);
        // It only reads: a bad file stays where it is.
        EXPECT_FALSE(fs::exists(folder.path() / "settings.toml.corrupt"));
    }
}

}  // namespace
}  // namespace tamsel::shell
