/*
 * Runs App commands against test doubles: a Harness supplies settings, startup, launcher and
 * clock, a FakeControl plays the control side, and harness.make joins them into an App. The tests
 * set up the doubles, issue commands, then compare the App's state with what the doubles recorded,
 * such as saved settings, startup requests and launcher calls. Some also hold a CaptureSink and
 * read back the events raised. Doubles set before make shape what the App starts from, while
 * changes after it bear on the later commands, so the order of those lines matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tamsel/control/fake.hpp"
#include "tamsel/desktop/app/testing/app_harness.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/shell/other_browser.hpp"

namespace tamsel::desktop {
namespace {

using control::ControlStatus;
using control::Fault;
using control::FaultCause;
using control::FaultReason;
using control::Recovery;
using shell::Step;

// A connection that satisfies the browser step: it is enforcing and its last heartbeat is one
// second old. Tests that need to get past OnboardingBlocker::Browser hand it to the fake before
// the App is made.
control::Connection live_firefox() {
    return control::Connection{.installation_id = "i1",
                               .browser_name = "Firefox",
                               .extension_version = "1.0.0",
                               .browser_id = "firefox",
                               .heartbeat_age_secs = 1,
                               .enforcing = true};
}

// Calls continue_onboarding once per row, with a new Harness and fake each time, so no saved state
// carries over. The two browser rows start from the same state and differ just in the connection,
// which shows that the connection alone decides between Browser and Models.
TEST(Commands, ContinueAndBackMoveThroughOnboarding) {
    struct Row {
        const char* name;
        shell::OnboardingState start;
        bool connected;
        Step after;
        OnboardingBlocker blocked;
        // Whether the command writes settings. A blocked continue leaves the step as it was and is
        // expected to write nothing.
        bool saved;
    };
    const Row rows[] = {
        {"welcome moves to images", {}, false, Step::Images, OnboardingBlocker::None, true},
        {"images takes the choice as made",
         {.step = Step::Images},
         false,
         Step::Resolver,
         OnboardingBlocker::None,
         true},
        {"the browser step waits for a connection",
         {.step = Step::Browser, .undecided_images_chosen = true, .resolver_chosen = true},
         false,
         Step::Browser,
         OnboardingBlocker::Browser,
         false},
        {"a connected browser moves to models",
         {.step = Step::Browser, .undecided_images_chosen = true, .resolver_chosen = true},
         true,
         Step::Models,
         OnboardingBlocker::None,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Harness harness(row.start);
        auto fake = std::make_shared<control::FakeControl>();
        if (row.connected) fake->set_connections({live_firefox()});
        App app = harness.make(fake);
        // A connection already there at start does not move the browser step by itself.
        ASSERT_EQ(app.onboarding().step, row.start.step);
        // Taken after make, so a save during construction would not be counted as the command's
        // own.
        const int saves = harness.settings->saves();
        app.continue_onboarding();
        EXPECT_EQ(app.onboarding().step, row.after);
        EXPECT_EQ(app.blocked(), row.blocked);
        // Exactly one save per successful move; a second write for the same step would fail here
        // too.
        EXPECT_EQ(harness.settings->saves() - saves, row.saved ? 1 : 0);
        if (row.saved) {
            EXPECT_EQ(harness.saved().onboarding, app.onboarding());
        }
    }
}

// Starts at Browser without a connection, so that continue sets a blocker for back to clear. The
// first back goes to Resolver; the three that follow go to Images, then Welcome, and the last one
// has nowhere further to go and must leave the step at Welcome.
TEST(Commands, BackClearsTheBlockerAndStopsAtWelcome) {
    Harness harness({.step = Step::Browser, .undecided_images_chosen = true, .resolver_chosen = true});
    App app = harness.make(std::make_shared<control::FakeControl>());
    app.continue_onboarding();
    // Without a blocker in place at this point, the check after back would pass without proving
    // that anything was cleared.
    ASSERT_EQ(app.blocked(), OnboardingBlocker::Browser);
    app.back();
    EXPECT_EQ(app.blocked(), OnboardingBlocker::None);
    EXPECT_EQ(app.onboarding().step, Step::Resolver);
    EXPECT_EQ(harness.saved().onboarding.step, Step::Resolver);
    app.back();
    app.back();
    app.back();
    EXPECT_EQ(app.onboarding().step, Step::Welcome);
}

// Covers finish in two parts. With a model still downloading it keeps onboarding open and asks
// nothing of startup; with the model loaded it completes onboarding and makes one startup request,
// whether or not that request succeeds.
TEST(Commands, FinishNeedsReadyModelsAndAppliesStartWithTheComputer) {
    const shell::OnboardingState at_models{
        .step = Step::Models, .undecided_images_chosen = true, .resolver_chosen = true};
    {
        Harness harness(at_models);
        auto fake = std::make_shared<control::FakeControl>();
        fake->set_connections({live_firefox()});
        // The browser is connected, so the model at 10 percent is what holds finish back and the
        // blocker must be Models.
        fake->set_models(
            {{.id = "m", .state = control::ModelPhase::Downloading, .percent = 10, .flag = true}});
        App app = harness.make(fake);
        app.finish();
        EXPECT_TRUE(app.onboarding_open());
        EXPECT_EQ(app.blocked(), OnboardingBlocker::Models);
        EXPECT_EQ(blocker_copy_key(app.blocked()), "onboarding.blocked.models");
        // A blocked finish must stop before the startup change, or the app would be registered to
        // start while its setup is still open.
        EXPECT_TRUE(harness.startup->requests().empty());
    }
    struct Row {
        const char* name;
        // Makes the startup double refuse the change. A refusal leaves the choice at NotChosen
        // rather than Off, so it is not mistaken for a decision by the user.
        bool change_fails;
        LaunchChoice after;
        StartupShown shown;
        bool problem;
    };
    const Row rows[] = {
        {"registered: never chosen becomes on", false, LaunchChoice::On, StartupShown::On, false},
        {"refused: stays never chosen", true, LaunchChoice::NotChosen, StartupShown::Off, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Harness harness(at_models);
        auto fake = std::make_shared<control::FakeControl>();
        fake->set_connections({live_firefox()});
        // The App is made while the model is still downloading and the model becomes Loaded
        // afterwards. The test calls no refresh in between, so finish itself has to act on the
        // newer state.
        fake->set_models(
            {{.id = "m", .state = control::ModelPhase::Downloading, .percent = 10, .flag = true}});
        App app = harness.make(fake);
        harness.startup->set_change_fails(row.change_fails);
        fake->set_models({{.id = "m", .state = control::ModelPhase::Loaded, .flag = true}});
        app.finish();
        EXPECT_FALSE(app.onboarding_open());
        EXPECT_EQ(app.onboarding().step, Step::Ready);
        // One request in both rows: a refused change is not tried again within the same finish.
        EXPECT_EQ(harness.startup->requests(), std::vector<bool>{true});
        EXPECT_EQ(app.launch(), row.after);
        EXPECT_EQ(app.startup_shown(), row.shown);
        EXPECT_EQ(app.startup_problem(), row.problem);
        // The saved choice must match the one in memory. In the refused row this keeps On out of
        // the settings although On was what finish asked for.
        EXPECT_EQ(harness.saved().startup.launch, saved_launch(row.after));
        // Holds for the refused row as well: a startup problem is reported but does not keep
        // onboarding open.
        EXPECT_TRUE(harness.saved().onboarding.completed);
    }
}

// Maps a fault's reason and recovery kind to the action that run_recovery takes. The reason picks
// the action, but Recovery::none overrides it: ComponentStopped gives restart_protection when
// manual and no offer in the last row. RuntimeUnusable and ResolverUnreachable have no offer even
// when manual.
TEST(Commands, RunRecoveryByFaultReason) {
    struct Row {
        FaultReason reason;
        Recovery recovery;
        std::string action;  // empty: not offered
        // Calls expected to reach the control side. An offered action may have none: finish_setup
        // and connect_browser raise the event without calling control, and so does download_again
        // after DownloadFailed, while the same action after FilesDamaged calls repair_models.
        std::vector<std::string> calls;
        // Set just for FilesDamaged, where asking for the repair also turns on automatic
        // replacement of damaged files.
        bool auto_replace = false;
    };
    const Row rows[] = {
        {FaultReason::SetupNotFinished, Recovery::manual(), "finish_setup", {}},
        {FaultReason::DownloadFailed, Recovery::manual(), "download_again", {}},
        {FaultReason::FilesDamaged, Recovery::manual(), "download_again", {"repair_models"}, true},
        {FaultReason::ComponentStopped, Recovery::manual(), "restart_protection", {"restart_protection"}},
        {FaultReason::Other, Recovery::automatic(), "restart_protection", {"restart_protection"}},
        {FaultReason::ConnectionBusy, Recovery::manual(), "try_again", {"retry_start"}},
        {FaultReason::NoBrowser, Recovery::manual(), "connect_browser", {}},
        {FaultReason::RuntimeUnusable, Recovery::manual(), "", {}},
        {FaultReason::ResolverUnreachable, Recovery::manual(), "", {}},
        {FaultReason::ComponentStopped, Recovery::none(), "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(core::word(row.reason)) + " " +
                     std::string(core::word(row.recovery.kind())));
        // A new sink per row, so the counts of 0 and 1 below belong to this row's run alone.
        observe::CaptureSink events;
        Harness harness(k_done);
        auto fake = std::make_shared<control::FakeControl>();
        fake->set_status(ControlStatus::on_hold(
            Fault{.reason = row.reason, .cause = FaultCause::StartFailed, .recovery = row.recovery}));
        App app = harness.make(fake);
        app.run_recovery();
        EXPECT_EQ(fake->calls(), row.calls);
        // The two events exclude each other: a run raises either the request or the refusal, once.
        EXPECT_EQ(events.count("app.repair_requested"), row.action.empty() ? 0u : 1u);
        EXPECT_EQ(events.count("app.repair_not_offered"), row.action.empty() ? 1u : 0u);
        if (!row.action.empty()) {
            EXPECT_EQ(events.last("app.repair_requested")->fields.at("action").as_text(), row.action);
        }
        // Checked in the App and again in the saved settings, since a preference changed in memory
        // alone would be lost at the next start.
        EXPECT_EQ(app.auto_replace_damaged_files(), row.auto_replace);
        EXPECT_EQ(harness.saved().repair.auto_replace_damaged_files, row.auto_replace);
        // The fake's actions never fail at once, so no still-failing notice.
        EXPECT_FALSE(app.notice().has_value());
    }
}

// Opens the log folder first with none set, then with one. The first try must give both an event
// and a notice, and the second must reach the launcher.
TEST(Commands, OpenLogFolderReportsAMissingOrFailingFolder) {
    observe::CaptureSink events;
    Harness harness(k_done);
    App app = harness.make(std::make_shared<control::FakeControl>());
    app.open_log_folder();
    ASSERT_EQ(events.count("app.step_failed"), 1u);
    EXPECT_EQ(events.last("app.step_failed")->fields.at("step").as_text(), "open_log_folder");
    ASSERT_TRUE(app.notice().has_value());
    EXPECT_EQ(app.notice()->kind, NoticeKind::FolderFailed);

    // The notice is gone at the first refresh after its 8 seconds.
    harness.clock->advance(7'999ms);
    app.refresh_status();
    EXPECT_TRUE(app.notice().has_value());
    // Brings the total to exactly 8,000 ms. The notice was still there at 7,999 ms, so the limit
    // itself already counts as expired.
    harness.clock->advance(1ms);
    app.refresh_status();
    EXPECT_FALSE(app.notice().has_value());

    app.with_log_folder("/home/u/.local/state/tamsel/logs/run-1");
    app.open_log_folder();
    // The list holds a single call, so the first try, which had no folder, did not reach the
    // launcher.
    EXPECT_EQ(
        harness.launcher->calls(),
        std::vector<shell::LaunchCall>{shell::OpenFolderCall{"/home/u/.local/state/tamsel/logs/run-1"}});
    // Still the one failure from the first try; the successful open adds none.
    EXPECT_EQ(events.count("app.step_failed"), 1u);
}

// Two commands in a row find the same browsers, and the second sets the time until which "nothing
// new" is shown. A focus refresh that really rescans clears that time, which is how the test tells
// a rescan from a skipped one.
TEST(Commands, RescanNoticesNothingNewAndFocusRescansOnlyWhenStale) {
    Harness harness(k_done);
    App app = harness.make(std::make_shared<control::FakeControl>());
    app.rescan_browsers_command();
    harness.clock->advance(3'000ms);
    app.rescan_browsers_command();
    // The fake clock has not moved since the command, so this is the moment of the second rescan
    // and the deadline can be compared exactly.
    const Instant second = harness.clock->monotonic_ms();
    EXPECT_EQ(app.nothing_new_until(), second + 8'000);

    // At 1,999 ms after the second rescan the focus refresh is skipped; one more millisecond makes
    // it 2,000 and it rescans. The 8,000 ms deadline is still ahead, so it was the rescan that
    // cleared it and not its expiry.
    harness.clock->advance(1'999ms);
    app.refresh_browsers_if_stale();
    EXPECT_EQ(app.nothing_new_until(), second + 8'000);  // no rescan
    harness.clock->advance(1ms);
    app.refresh_browsers_if_stale();
    EXPECT_EQ(app.nothing_new_until(), std::nullopt);  // rescanned
}

// Switches launch at startup off in three situations. During onboarding the choice is stored
// without a startup request; once onboarding is completed the change is requested at once, and a
// refusal keeps the earlier choice.
TEST(Commands, ChooseLaunchAtStartup) {
    struct Row {
        const char* name;
        shell::OnboardingState onboarding;
        bool change_fails;
        bool request;
        // The full history of requests, not just those of the command. In the completed rows the
        // leading true was recorded before the choice, and the false is the choice itself.
        std::vector<bool> requests;
        LaunchChoice launch;
        StartupShown shown;
        bool problem;
    };
    const Row rows[] = {
        {"onboarding: stored only",
         k_browser_step,
         false,
         false,
         {},
         LaunchChoice::Off,
         StartupShown::Off,
         false},
        {"completed: switched off",
         k_done,
         false,
         false,
         {true, false},
         LaunchChoice::Off,
         StartupShown::Off,
         false},
        {"completed: refused keeps the choice",
         k_done,
         true,
         false,
         {true, false},
         LaunchChoice::On,
         StartupShown::On,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Harness harness(row.onboarding);
        App app = harness.make(std::make_shared<control::FakeControl>());
        // Set after make so that the refusal hits the switch-off and not the earlier request to
        // switch on.
        harness.startup->set_change_fails(row.change_fails);
        app.choose_launch_at_startup(row.request);
        EXPECT_EQ(harness.startup->requests(), row.requests);
        EXPECT_EQ(app.launch(), row.launch);
        EXPECT_EQ(app.startup_shown(), row.shown);
        EXPECT_EQ(app.startup_problem(), row.problem);
        EXPECT_EQ(harness.saved().startup.launch, saved_launch(row.launch));
    }
}

// A site is addressed by scope and key together, as in "domain:example.com". Installations "a" and
// "b" list it with Domain scope and are asked; "c" has the same site key with Host scope and must
// be left alone.
TEST(Commands, TurnOnSiteAsksEveryBrowserListedForIt) {
    Harness harness(k_done);
    auto fake = std::make_shared<control::FakeControl>();
    const auto site = [](std::string installation, control::SiteScope scope, bool pending) {
        return control::SiteRow{.installation_id = std::move(installation),
                                .browser = "Firefox",
                                .site_key = "example.com",
                                .scope = scope,
                                .pending = pending};
    };
    fake->set_site_history(
        {site("a", control::SiteScope::Domain, false), site("b", control::SiteScope::Domain, true),
         site("c", control::SiteScope::Host, false)},
        {});
    App app = harness.make(fake);
    // Three keys that match no row: one without a scope, one with an unknown scope word, and one
    // that is well formed but names a site not in the history. None may lead to a request.
    for (const char* bad : {"example.com", "site:example.com", "domain:other.org"}) app.turn_on_site(bad);
    EXPECT_TRUE(fake->turn_on_requests().empty());

    app.turn_on_site("domain:example.com");
    // "b" had a pending request: it was withdrawn and asked again.
    EXPECT_EQ(fake->turn_on_requests(),
              (std::vector<control::TurnOnRequest>{{"a", control::SiteScope::Domain},
                                                   {"b", control::SiteScope::Domain}}));
    // Cancelling uses the same key and must withdraw the requests of both "a" and "b".
    app.cancel_site_turn_on("domain:example.com");
    for (const auto& record : fake->sites_overview().records)
        EXPECT_FALSE(record.pending) << record.installation_id;
}

// The store page has to open in the browser being connected, so the launcher must receive the
// program of the selected browser along with the store link for Firefox.
TEST(Commands, OpenStorePage) {
    observe::CaptureSink events;
    Harness harness(k_done);
    App app = harness.make(std::make_shared<control::FakeControl>());
    app.select_browser("firefox");
    app.open_store_page();
    const auto calls = harness.launcher->calls();
    // Stops the test before calls[0] is read from an empty list.
    ASSERT_EQ(calls.size(), 1u);
    // std::get throws if the launcher recorded another kind of call, so this line also checks that
    // a browser was opened and not, say, a folder.
    const auto opened = std::get<shell::OpenInBrowserCall>(calls[0]);
    EXPECT_EQ(opened.program, "/usr/bin/firefox");
    EXPECT_EQ(std::optional(opened.url), shell::store_links().firefox);
    EXPECT_EQ(events.last("app.connect_step")->fields.at("step").as_text(), "store_page_opened");
}

}  // namespace
}  // namespace tamsel::desktop
