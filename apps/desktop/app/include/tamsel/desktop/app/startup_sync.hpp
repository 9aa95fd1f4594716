#pragma once
// Start with the computer as the App keeps it: the user's saved choice set against what the
// registration reads, the repairs that follow once onboarding is done, and what the settings page
// shows afterwards; and the one place that reports a failed settings save.

#include <cstdint>
#include <optional>

#include "tamsel/core/result.hpp"
#include "tamsel/shell/settings.hpp"
#include "tamsel/shell/startup.hpp"

namespace tamsel::desktop {

enum class LaunchChoice : std::uint8_t { Off = 0, On = 1, NotChosen = 2 };
enum class StartupShown : std::uint8_t { Off = 0, On = 1, Unavailable = 2 };

[[nodiscard]] LaunchChoice launch_choice(std::optional<bool> saved);
[[nodiscard]] std::optional<bool> saved_launch(LaunchChoice launch);

struct StartupOutcome {
    LaunchChoice launch = LaunchChoice::NotChosen;  // the choice afterwards
    StartupShown shown = StartupShown::Unavailable;
    bool problem = false;
    bool launch_changed = false;  // the caller saves the settings
};

// Reads the registration and, once onboarding is completed, brings it and the choice together;
// during onboarding the registration is only read. Changes and failures are logged here.
[[nodiscard]] StartupOutcome sync_startup(shell::StartupRegistration& registration, LaunchChoice launch,
                                          bool onboarding_completed);

// True when saved; a failure is logged as `app.settings_save_failed`.
bool report_settings_save(const Result<void, shell::SettingsSaveError>& result);

}  // namespace tamsel::desktop
