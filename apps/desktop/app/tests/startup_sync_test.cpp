/*
 * Checks how the saved start-at-login choice and the system's actual registration are brought into
 * line. sync_startup reads the registration, may ask it to enable or disable itself, and returns a
 * StartupOutcome with the choice to keep, what to show and whether there was a problem.
 * RecordingStartup stands in for the system and notes each request, while a CaptureSink gathers
 * the app.startup_changed and app.startup_failed records. The remaining tests cover the logging of
 * a failed settings save and the conversion of the choice to and from its saved form.
 */
#include "tamsel/desktop/app/startup_sync.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tamsel/observe/testing.hpp"

namespace tamsel::desktop {
namespace {

using shell::LoginItemState;
using shell::RecordingStartup;

// Collects one field from every record of the given event, in the order logged. The text is copied
// into owned strings, so the result can be compared with a whole list, which also catches extra or
// repeated records.
std::vector<std::string> words_of(const observe::CaptureSink& events, std::string_view event,
                                  std::string_view field) {
    std::vector<std::string> words;
    for (const auto& record : events.records())
        if (record.event == event) words.push_back(std::string(record.fields.at(field).as_text()));
    return words;
}

// Members with defaults are named in a row only where they differ. Designated initializers must
// follow the declaration order, so moving a member here means reordering the rows that use it.
struct Row {
    const char* name;
    LaunchChoice launch;
    LoginItemState state;
    bool completed = true;
    bool change_fails = false;
    std::vector<bool> requests{};  // true = enable
    // Without a default on purpose of the table: each row names the resulting choice, even where
    // it stays the same.
    LaunchChoice launch_after;
    StartupShown shown;
    bool problem = false;
    std::vector<std::string> changes{};
    std::vector<std::string> failures{};  // operations of app.startup_failed
};

TEST(SyncStartup, BringsTheChoiceAndTheRegistrationTogether) {
    using enum LaunchChoice;
    // A missing registration is read differently by choice: with On the user must have removed it,
    // so the choice becomes Off, but with NotChosen it is created. A failed change keeps the
    // choice and shows the real registration: a failed enable shows Off and leaves NotChosen, so
    // the same input would ask again, and a failed disable shows On although the choice is Off.
    // Needing approval is never overridden by a request. Until onboarding is completed nothing is
    // requested, even for Off with an enabled registration; what is shown then follows the choice,
    // with NotChosen shown as On.
    const Row rows[] = {
        {.name = "not registered, off: nothing",
         .launch = Off,
         .state = LoginItemState::NotRegistered,
         .launch_after = Off,
         .shown = StartupShown::Off},
        {.name = "not registered, on: the user removed it",
         .launch = On,
         .state = LoginItemState::NotRegistered,
         .launch_after = Off,
         .shown = StartupShown::Off,
         .changes = {"adopted_off"}},
        {.name = "not registered, never chosen: registered",
         .launch = NotChosen,
         .state = LoginItemState::NotRegistered,
         .requests = {true},
         .launch_after = On,
         .shown = StartupShown::On,
         .changes = {"registered"}},
        {.name = "not registered, never chosen, enable fails",
         .launch = NotChosen,
         .state = LoginItemState::NotRegistered,
         .change_fails = true,
         .requests = {true},
         .launch_after = NotChosen,
         .shown = StartupShown::Off,
         .problem = true,
         .failures = {"enable"}},
        {.name = "enabled, on: nothing",
         .launch = On,
         .state = LoginItemState::Enabled,
         .launch_after = On,
         .shown = StartupShown::On},
        {.name = "enabled, never chosen: taken as on",
         .launch = NotChosen,
         .state = LoginItemState::Enabled,
         .launch_after = On,
         .shown = StartupShown::On},
        {.name = "enabled, off: removed",
         .launch = Off,
         .state = LoginItemState::Enabled,
         .requests = {false},
         .launch_after = Off,
         .shown = StartupShown::Off,
         .changes = {"removed"}},
        {.name = "enabled, off, disable fails",
         .launch = Off,
         .state = LoginItemState::Enabled,
         .change_fails = true,
         .requests = {false},
         .launch_after = Off,
         .shown = StartupShown::On,
         .problem = true,
         .failures = {"disable"}},
        {.name = "registered elsewhere, off: removed",
         .launch = Off,
         .state = LoginItemState::RegisteredElsewhere,
         .requests = {false},
         .launch_after = Off,
         .shown = StartupShown::Off,
         .changes = {"removed"}},
        {.name = "registered elsewhere, on: rewritten",
         .launch = On,
         .state = LoginItemState::RegisteredElsewhere,
         .requests = {true},
         .launch_after = On,
         .shown = StartupShown::On,
         .changes = {"rewritten"}},
        {.name = "registered elsewhere, never chosen: rewritten",
         .launch = NotChosen,
         .state = LoginItemState::RegisteredElsewhere,
         .requests = {true},
         .launch_after = On,
         .shown = StartupShown::On,
         .changes = {"rewritten"}},
        {.name = "needs approval, off: nothing",
         .launch = Off,
         .state = LoginItemState::NeedsApproval,
         .launch_after = Off,
         .shown = StartupShown::Off},
        {.name = "needs approval, on: the user's switch wins",
         .launch = On,
         .state = LoginItemState::NeedsApproval,
         .launch_after = Off,
         .shown = StartupShown::Off,
         .changes = {"adopted_off"}},
        {.name = "needs approval, never chosen",
         .launch = NotChosen,
         .state = LoginItemState::NeedsApproval,
         .launch_after = Off,
         .shown = StartupShown::Off,
         .changes = {"adopted_off"}},
        {.name = "onboarding: never chosen shows on, nothing changes",
         .launch = NotChosen,
         .state = LoginItemState::NotRegistered,
         .completed = false,
         .launch_after = NotChosen,
         .shown = StartupShown::On},
        {.name = "onboarding: off shows off",
         .launch = Off,
         .state = LoginItemState::Enabled,
         .completed = false,
         .launch_after = Off,
         .shown = StartupShown::Off},
        {.name = "onboarding: on shows on",
         .launch = On,
         .state = LoginItemState::NeedsApproval,
         .completed = false,
         .launch_after = On,
         .shown = StartupShown::On},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        observe::CaptureSink events;
        RecordingStartup registration(row.state);
        // Set before the sync, because the request and its failure both happen inside that call.
        registration.set_change_fails(row.change_fails);
        const StartupOutcome outcome = sync_startup(registration, row.launch, row.completed);
        // A request is recorded even when it then fails, so the failure rows still list one.
        EXPECT_EQ(registration.requests(), row.requests);
        EXPECT_EQ(outcome.launch, row.launch_after);
        // The flag must agree with the choice itself, since it tells the caller whether there is
        // something new to save.
        EXPECT_EQ(outcome.launch_changed, row.launch_after != row.launch);
        EXPECT_EQ(outcome.shown, row.shown);
        EXPECT_EQ(outcome.problem, row.problem);
        EXPECT_EQ(words_of(events, "app.startup_changed", "change"), row.changes);
        EXPECT_EQ(words_of(events, "app.startup_failed", "operation"), row.failures);
    }
}

// If the registration cannot be read there is nothing to base a change on, so no request is made
// and the choice stays.
TEST(SyncStartup, AReadFailureShowsOffWithAProblemAndChangesNothing) {
    for (const bool completed : {true, false}) {
        SCOPED_TRACE(completed);
        observe::CaptureSink events;
        RecordingStartup registration(LoginItemState::NotRegistered);
        registration.set_read_fails(true);
        // NotChosen is the telling input: with a readable, missing registration it would register
        // after onboarding and show On during it, so Off with no request can only come from the
        // read failure.
        const StartupOutcome outcome = sync_startup(registration, LaunchChoice::NotChosen, completed);
        EXPECT_TRUE(registration.requests().empty());
        EXPECT_EQ(outcome.shown, StartupShown::Off);
        EXPECT_TRUE(outcome.problem);
        EXPECT_FALSE(outcome.launch_changed);
        EXPECT_EQ(words_of(events, "app.startup_failed", "operation"), std::vector<std::string>{"read"});
    }
}

TEST(ReportSettingsSave, LogsOnlyAFailure) {
    observe::CaptureSink events;
    // An empty braces argument is the success value; it returns true and logs nothing.
    EXPECT_TRUE(report_settings_save({}));
    EXPECT_EQ(events.count("app.settings_save_failed"), 0u);
    const shell::SettingsSaveError error{.code = shell::SettingsSaveErrorCode::Write, .message = "disk full"};
    EXPECT_FALSE(report_settings_save(Unexpected<shell::SettingsSaveError>{error}));
    ASSERT_EQ(events.count("app.settings_save_failed"), 1u);
    // Only a part of the message is compared, so the wording around the cause may change as long
    // as the cause stays in the log.
    EXPECT_NE(events.last("app.settings_save_failed")->msg.find("disk full"), std::string::npos);
}

TEST(LaunchChoice, RoundTripsTheSavedValue) {
    // No saved value must come back as no value and not as false: sync_startup registers for
    // NotChosen but not for Off, so mixing them up would change what happens at the next start.
    for (const auto saved : {std::optional<bool>{}, std::optional<bool>{true}, std::optional<bool>{false}})
        EXPECT_EQ(saved_launch(launch_choice(saved)), saved);
}

}  // namespace
}  // namespace tamsel::desktop
