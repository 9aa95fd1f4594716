/*
 * Tests the settings text format without touching a disk: the words for the enums, the lenient
 * parser, the fixed-form writer and the texts of save errors. The parser picks a layout from the
 * version key, reads what it recognizes and falls back to a default for each value it does not.
 * The writer has one exact output form. Near the end the two are joined, and combinations of
 * settings must come back unchanged after writing and parsing.
 */
#include "tamsel/shell/settings.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "tamsel/core/testing/words.hpp"

namespace tamsel::shell {
namespace {

// Order is part of the check, not just spelling. The round-trip test below casts a word's index to
// Step, so the words must follow the numbering of the enumerators.
TEST(SettingsWords, RoundTrip) {
    core::testing::expect_words_in_order<Step>(
        {"welcome", "images", "resolver", "browser", "models", "ready"});
    core::testing::expect_words_in_order<UpdateMode>({"automatic", "ask", "off"});
    core::testing::expect_words_in_order<LoadNote>(
        {"none", "migrated_from_older_layout", "written_by_newer_app", "unreadable_defaults_in_use"});
}

// Shared by the parser and writer tests, so both are held to the same values. Launch is an
// explicit false here, which is a different state from unset.
AppSettings full_settings() {
    return AppSettings{
        .onboarding = {.step = Step::Models,
                       .undecided_images_chosen = true,
                       .resolver_chosen = true,
                       .completed = false},
        .repair = {.auto_replace_damaged_files = true},
        .startup = {.launch = false},
        .updates = {.mode = UpdateMode::Ask},
    };
}

// The version column is compared only for notes where the loop below checks it; for migrated and
// unreadable rows it has no effect.
struct ParseRow {
    const char* name;
    std::string_view text;
    LoadNote note;
    std::uint32_t version;
    AppSettings settings;
};

TEST(ParseAppSettings, ReadsEveryLayoutLeniently) {
    const AppSettings defaults{};
    // A usable version is an integer from 1 to 4294967295, the largest 32-bit value. One more does
    // not wrap round: the file is treated as the older layout, as with 0, -1, 2.0 or "2". That
    // layout stores the step as a number, where 1 to 4 mean resolver, browser, models and ready,
    // and 5 gives welcome. Of its other values just the update mode is kept, so completed = true
    // is ignored there. In versions 1 and 2 the step is a word matched with case, and a wrong type
    // resets that one value, not the file.
    const ParseRow rows[] = {
        {.name = "empty",
         .text = "",
         .note = LoadNote::MigratedFromOlderLayout,
         .version = 0,
         .settings = defaults},
        {.name = "comments only",
         .text = "# nothing here\n\n# at all\n",
         .note = LoadNote::MigratedFromOlderLayout,
         .version = 0,
         .settings = defaults},
        {.name = "syntax error",
         .text = "version = \n[onboarding",
         .note = LoadNote::UnreadableDefaultsInUse,
         .version = 0,
         .settings = defaults},
        {.name = "version 2, full",
         .text = R"(version = 2
[onboarding]
step = "models"
undecided_images_chosen = true
resolver_chosen = true
completed = false
[repair]
auto_replace_damaged_files = true
[startup]
launch = false
[updates]
mode = "ask"
)",
         .note = LoadNote::None,
         .version = 2,
         .settings = full_settings()},
        {.name = "version 1 reads as current",
         .text = "version = 1\n[onboarding]\nstep = \"browser\"\ncompleted = true\n",
         .note = LoadNote::None,
         .version = 1,
         .settings = {.onboarding = {.step = Step::Browser, .completed = true}}},
        {.name = "version 7: newer, known keys read",
         .text = "version = 7\nfuture = 1\n[updates]\nmode = \"off\"\n[startup]\nlaunch = true\n",
         .note = LoadNote::WrittenByNewerApp,
         .version = 7,
         .settings = {.startup = {.launch = true}, .updates = {.mode = UpdateMode::Off}}},
        {.name = "largest version",
         .text = "version = 4294967295\n",
         .note = LoadNote::WrittenByNewerApp,
         .version = 4294967295u,
         .settings = defaults},
        {.name = "version beyond 32 bits is older",
         .text = "version = 4294967296\n[onboarding]\nstep = 1\ncompleted = true\n",
         .note = LoadNote::MigratedFromOlderLayout,
         .version = 0,
         .settings = {.onboarding = {.step = Step::Resolver}}},
        {.name = "version as a string is older",
         .text = "version = \"2\"\n[onboarding]\nstep = 2\n[updates]\nmode = \"ask\"\n",
         .note = LoadNote::MigratedFromOlderLayout,
         .version = 0,
         .settings = {.onboarding = {.step = Step::Browser}, .updates = {.mode = UpdateMode::Ask}}},
        {.name = "negative version is older",
         .text = "version = -1\n[onboarding]\nstep = 4\n",
         .note = LoadNote::MigratedFromOlderLayout,
         .version = 0,
         .settings = {.onboarding = {.step = Step::Ready}}},
        {.name = "version 0 is older",
         .text = "version = 0\n[onboarding]\nstep = 3\n",
         .note = LoadNote::MigratedFromOlderLayout,
         .version = 0,
         .settings = {.onboarding = {.step = Step::Models}}},
        {.name = "version as a float is older",
         .text = "version = 2.0\n",
         .note = LoadNote::MigratedFromOlderLayout,
         .version = 0,
         .settings = defaults},
        {.name = "older step 1 is resolver; its other values default",
         .text = "[onboarding]\nstep = 1\ncompleted = true\nresolver_chosen = "
                 "true\n[repair]\nauto_replace_damaged_files = true\n[startup]\nlaunch = true\n",
         .note = LoadNote::MigratedFromOlderLayout,
         .version = 0,
         .settings = {.onboarding = {.step = Step::Resolver}}},
        {.name = "older step 5 is welcome",
         .text = "[onboarding]\nstep = 5\n",
         .note = LoadNote::MigratedFromOlderLayout,
         .version = 0,
         .settings = defaults},
        {.name = "older step as a word is welcome",
         .text = "[onboarding]\nstep = \"ready\"\n",
         .note = LoadNote::MigratedFromOlderLayout,
         .version = 0,
         .settings = defaults},
        {.name = "step word in other case is welcome",
         .text = "version = 2\n[onboarding]\nstep = \"Ready\"\ncompleted = true\n",
         .note = LoadNote::None,
         .version = 2,
         .settings = {.onboarding = {.completed = true}}},
        {.name = "step as a number in the current layout is welcome",
         .text = "version = 2\n[onboarding]\nstep = 3\n",
         .note = LoadNote::None,
         .version = 2,
         .settings = defaults},
        {.name = "unknown mode word is automatic",
         .text = "version = 2\n[updates]\nmode = \"never\"\n",
         .note = LoadNote::None,
         .version = 2,
         .settings = defaults},
        {.name = "mode word in other case is automatic",
         .text = "version = 2\n[updates]\nmode = \"Off\"\n",
         .note = LoadNote::None,
         .version = 2,
         .settings = defaults},
        {.name = "mode as a number is automatic",
         .text = "version = 2\n[updates]\nmode = 1\n",
         .note = LoadNote::None,
         .version = 2,
         .settings = defaults},
        {.name = "onboarding as a string: its fields default, the others are read",
         .text = "version = 2\nonboarding = \"ready\"\n[repair]\nauto_replace_damaged_files = "
                 "true\n[updates]\nmode = \"off\"\n",
         .note = LoadNote::None,
         .version = 2,
         .settings = {.repair = {.auto_replace_damaged_files = true}, .updates = {.mode = UpdateMode::Off}}},
        {.name = "non-booleans read as false and launch as unset",
         .text = "version = 2\n[onboarding]\ncompleted = \"yes\"\nresolver_chosen = 1\n[startup]\nlaunch = "
                 "\"true\"\n",
         .note = LoadNote::None,
         .version = 2,
         .settings = defaults},
        {.name = "startup without launch is unset",
         .text = "version = 2\n[startup]\n",
         .note = LoadNote::None,
         .version = 2,
         .settings = defaults},
        {.name = "inline tables",
         .text = "version = 2\nonboarding = { step = \"images\", completed = true }\nupdates = { mode = "
                 "\"ask\" }\n",
         .note = LoadNote::None,
         .version = 2,
         .settings = {.onboarding = {.step = Step::Images, .completed = true},
                      .updates = {.mode = UpdateMode::Ask}}},
        {.name = "unknown keys and tables ignored",
         .text = "version = 2\nx = 1\n[other]\ny = 2\n[onboarding]\nz = 3\nstep = \"ready\"\n",
         .note = LoadNote::None,
         .version = 2,
         .settings = {.onboarding = {.step = Step::Ready}}},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.name);
        const SettingsLoad loaded = parse_app_settings(row.text);
        EXPECT_EQ(loaded.note, row.note);
        // The version has a meaning only when the file stated a usable one, so it is left
        // unchecked for migrated and unreadable input.
        if (row.note == LoadNote::None || row.note == LoadNote::WrittenByNewerApp) {
            EXPECT_EQ(loaded.version, row.version);
        }
        EXPECT_EQ(loaded.settings, row.settings);
    }
}

TEST(WriteAppSettings, WritesTheFixedForm) {
    // The parser test reads these same values from text without blank lines. Here the spacing
    // counts too, since the output is compared as a whole.
    EXPECT_EQ(write_app_settings(full_settings()), R"(version = 2

[onboarding]
step = "models"
undecided_images_chosen = true
resolver_chosen = true
completed = false

[repair]
auto_replace_damaged_files = true

[startup]
launch = false

[updates]
mode = "ask"
)");
}

TEST(WriteAppSettings, LeavesAnUnsetLaunchOutAndReadsBackEveryValue) {
    const std::string text = write_app_settings(AppSettings{});
    // With launch unset, the header stands alone between blank lines. Streaming the text prints it
    // when the search fails.
    EXPECT_NE(text.find("\n[startup]\n\n[updates]\n"), std::string::npos) << text;
    AppSettings settings = full_settings();
    // Six steps, three modes and three launch states give 54 round trips. The cast is valid
    // because the steps are numbered from 0 without gaps, in the order of their words.
    for (std::size_t index = 0; index < core::words<Step>().size(); ++index) {
        const auto step = static_cast<Step>(index);
        for (const UpdateMode mode : {UpdateMode::Automatic, UpdateMode::Ask, UpdateMode::Off}) {
            // Unset is tried beside true and false because it is written as a missing key, and
            // must come back as unset and not as false.
            for (const std::optional<bool> launch :
                 {std::optional<bool>{}, std::optional<bool>{true}, std::optional<bool>{false}}) {
                settings.onboarding.step = step;
                settings.updates.mode = mode;
                settings.startup.launch = launch;
                const SettingsLoad loaded = parse_app_settings(write_app_settings(settings));
                // None shows that the parser takes the writer's output as the current layout, with
                // no migration and no sign of a newer app.
                EXPECT_EQ(loaded.note, LoadNote::None);
                EXPECT_EQ(loaded.version, k_settings_layout_version);
                EXPECT_EQ(loaded.settings, settings);
            }
        }
    }
}

TEST(SettingsSaveError, DisplayTexts) {
    // The code selects the opening words and the given detail follows the colon. The last member
    // is left empty, so the detail string alone supplies the reason shown.
    EXPECT_EQ(to_string({SettingsSaveErrorCode::Encode, "bad", {}}),
              "could not encode settings: bad");
    EXPECT_EQ(to_string({SettingsSaveErrorCode::Write, "No space left on device", {}}),
              "could not write settings: No space left on device");
}

}  // namespace
}  // namespace tamsel::shell
