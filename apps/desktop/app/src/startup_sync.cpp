#include "tamsel/desktop/app/startup_sync.hpp"

#include <string_view>

#include "tamsel/core/words.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::desktop {

using shell::LoginItemState;
using shell::StartupError;

namespace {

observe::Cause registry_cause(const StartupError& error) {
    return observe::Cause{.domain = "registry", .code = error.code, .message = error.message};
}

void log_failure(const StartupError& error) {
    observe::emit_app_startup_failed(core::word(error.operation), registry_cause(error));
}

// Runs a change; false (logged) when it failed.
template <class Change>
bool change(Change&& run) {
    auto result = run();
    if (result) return true;
    log_failure(result.error());
    return false;
}

}  // namespace

LaunchChoice launch_choice(std::optional<bool> saved) {
    if (!saved) return LaunchChoice::NotChosen;
    return *saved ? LaunchChoice::On : LaunchChoice::Off;
}

std::optional<bool> saved_launch(LaunchChoice launch) {
    if (launch == LaunchChoice::NotChosen) return std::nullopt;
    return launch == LaunchChoice::On;
}

StartupOutcome sync_startup(shell::StartupRegistration& registration, LaunchChoice launch,
                            bool onboarding_completed) {
    StartupOutcome outcome{.launch = launch};
    auto state = registration.read();
    if (!state) {
        log_failure(state.error());
        outcome.shown = StartupShown::Off;
        outcome.problem = true;
        return outcome;
    }
    if (!onboarding_completed) {
        outcome.shown = launch == LaunchChoice::Off ? StartupShown::Off : StartupShown::On;
        return outcome;
    }

    bool failed = false;
    const auto changed = [&](std::string_view word, LaunchChoice now) {
        observe::emit_app_startup_changed(word);
        outcome.launch = now;
    };
    const auto enable = [&](std::string_view word) {
        if (change([&] { return registration.enable(); }))
            changed(word, LaunchChoice::On);
        else
            failed = true;
    };
    const auto disable = [&] {
        if (change([&] { return registration.disable(); }))
            observe::emit_app_startup_changed("removed");
        else
            failed = true;
    };
    switch (*state) {
        case LoginItemState::NotRegistered:
            if (launch == LaunchChoice::On)
                changed("adopted_off", LaunchChoice::Off);
            else if (launch == LaunchChoice::NotChosen)
                enable("registered");
            break;
        case LoginItemState::Enabled:
            if (launch == LaunchChoice::NotChosen)
                outcome.launch = LaunchChoice::On;
            else if (launch == LaunchChoice::Off)
                disable();
            break;
        case LoginItemState::RegisteredElsewhere:
            if (launch == LaunchChoice::Off)
                disable();
            else
                enable("rewritten");
            break;
        case LoginItemState::NeedsApproval:
            if (launch != LaunchChoice::Off) changed("adopted_off", LaunchChoice::Off);
            break;
    }
    outcome.launch_changed = outcome.launch != launch;

    auto after = registration.read();
    if (!after) log_failure(after.error());
    outcome.shown = after && *after == LoginItemState::Enabled ? StartupShown::On : StartupShown::Off;
    outcome.problem = failed || !after;
    return outcome;
}

bool report_settings_save(const Result<void, shell::SettingsSaveError>& result) {
    if (result) return true;
    observe::emit_app_settings_save_failed(
        observe::cause_from_display("settings", "save_failed", shell::to_string(result.error())));
    return false;
}

}  // namespace tamsel::desktop
