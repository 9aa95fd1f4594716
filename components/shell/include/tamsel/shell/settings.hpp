#pragma once
// The user's own choices about the application (onboarding progress, repair of damaged model
// files, start with the computer, update handling), kept in `settings.toml` in the configuration
// folder. The reader is lenient: a parsable document never fails, whatever it does not understand
// reads as the default, and the load note tells the caller what to report. The writer produces one
// fixed text form.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/words.hpp"

namespace tamsel::shell {

// The onboarding page the user is on.
enum class Step : std::uint8_t { Welcome = 0, Images = 1, Resolver = 2, Browser = 3, Models = 4, Ready = 5 };
constexpr auto enum_words(core::WordsOf<Step>) {
    return core::word_table<Step>("welcome", "images", "resolver", "browser", "models", "ready");
}

enum class UpdateMode : std::uint8_t { Automatic = 0, Ask = 1, Off = 2 };
constexpr auto enum_words(core::WordsOf<UpdateMode>) {
    return core::word_table<UpdateMode>("automatic", "ask", "off");
}

struct OnboardingState {
    Step step = Step::Welcome;
    bool undecided_images_chosen = false;
    bool resolver_chosen = false;
    bool completed = false;

    bool operator==(const OnboardingState&) const = default;
};

struct RepairSettings {
    bool auto_replace_damaged_files = false;

    bool operator==(const RepairSettings&) const = default;
};

struct StartupSettings {
    std::optional<bool> launch{};  // unset: the user has never decided

    bool operator==(const StartupSettings&) const = default;
};

struct UpdateSettings {
    UpdateMode mode = UpdateMode::Automatic;

    bool operator==(const UpdateSettings&) const = default;
};

struct AppSettings {
    OnboardingState onboarding{};
    RepairSettings repair{};
    StartupSettings startup{};
    UpdateSettings updates{};

    bool operator==(const AppSettings&) const = default;
};

// What the caller should tell the user or the log about a load; the words are the `note` of
// `app.settings_note`, which is not raised for None.
enum class LoadNote : std::uint8_t {
    None = 0,                     // absent, current layout, or the in-memory store
    MigratedFromOlderLayout = 1,  // no usable version, or no keys at all
    WrittenByNewerApp = 2,        // version 3 or more; the known keys were still read
    UnreadableDefaultsInUse = 3,  // unreadable or not TOML; all defaults
};
constexpr auto enum_words(core::WordsOf<LoadNote>) {
    return core::word_table<LoadNote>("none", "migrated_from_older_layout", "written_by_newer_app",
                                      "unreadable_defaults_in_use");
}

struct SettingsLoad {
    LoadNote note = LoadNote::None;
    std::uint32_t version = 0;  // the file's layout version; meaningful for None and WrittenByNewerApp
    AppSettings settings{};

    bool operator==(const SettingsLoad&) const = default;
};

inline constexpr std::uint32_t k_settings_layout_version = 2;

enum class SettingsSaveErrorCode : std::uint8_t { Encode = 1, Write = 2 };

struct SettingsSaveError {
    SettingsSaveErrorCode code = SettingsSaveErrorCode::Write;
    std::string message{};  // the writer's message, or the I/O error's text
    int os_error = 0;       // Write: the errno of the failing call

    bool operator==(const SettingsSaveError&) const = default;
};

// "could not encode settings: ..." or "could not write settings: ...".
std::string to_string(const SettingsSaveError& error);

// Reads the text of `settings.toml`. Not TOML: defaults with UnreadableDefaultsInUse.
SettingsLoad parse_app_settings(std::string_view text);

// The text form the save writes: `version = 2`, then the tables onboarding, repair, startup and
// updates in this order, each after an empty line, keys in a fixed order, strings double-quoted;
// an unset `launch` leaves the startup header alone.
std::string write_app_settings(const AppSettings& settings);

std::filesystem::path settings_file_path(const std::filesystem::path& config_dir);

// The update mode of the configuration folder's settings file, for the update engine's start: any
// read failure, absence included, gives Automatic. Neither quarantines nor reports.
UpdateMode settings_update_mode(const std::filesystem::path& config_dir);

}  // namespace tamsel::shell
