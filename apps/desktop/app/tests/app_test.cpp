#include "tamsel/desktop/app/app.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tamsel/control/fake.hpp"
#include "tamsel/desktop/app/testing/app_harness.hpp"
#include "tamsel/observe/testing.hpp"

namespace tamsel::desktop {
namespace {

using namespace std::chrono_literals;
using control::ControlStatus;
using control::Fault;
using control::FaultCause;
using control::FaultReason;
using control::Recovery;
using shell::DetectedBrowser;
using shell::Step;

// Follows one pairing from the browser step to finished onboarding. The demonstration service
// connects the browser by the same clock the test advances, so no real waiting is needed.
TEST(App, PairsABrowserEndToEndOverTheDemonstration) {
    observe::CaptureSink events;
    Harness harness(k_browser_step);
    auto demo = std::make_shared<control::DemoControl>(harness.clock);
    App app = harness.make(demo);
    EXPECT_EQ(app.onboarding().step, Step::Browser);
    EXPECT_EQ(app.default_browser_id(), "firefox");
    // Making the App must not ask the system for any change to startup, though startup already
    // shows as on.
    EXPECT_TRUE(harness.startup->requests().empty());
    EXPECT_EQ(app.startup_shown(), StartupShown::On);

    app.select_browser("chrome");
    app.begin_pairing();
    ASSERT_TRUE(app.target().has_value());
    EXPECT_EQ(app.target()->pairing.state, PairingState::Waiting);
    // The size is asserted before the call is read, since index 0 of an empty list would be
    // undefined. std::get then throws if the launcher was asked for some other kind of call.
    ASSERT_EQ(harness.launcher->calls().size(), 1u);
    const auto opened = std::get<shell::OpenInBrowserCall>(harness.launcher->calls()[0]);
    EXPECT_EQ(opened.program, "/opt/google/chrome/chrome");
    EXPECT_EQ(opened.url, app.pairing_connect_url());
    // rfind with position 0 tests for a prefix. The port is left open because this test does not
    // fix it.
    EXPECT_EQ(opened.url.rfind("http://127.0.0.1:", 0), 0u);

    // The two advances meet the limit exactly: at 3999 ms the pairing still waits, and at 4000 ms
    // it is connected. Each needs its own refresh, as moving the clock alone does not update the
    // target.
    harness.clock->advance(3'999ms);
    app.refresh_status();
    EXPECT_EQ(app.target()->pairing.state, PairingState::Waiting);
    harness.clock->advance(1ms);
    app.refresh_status();
    EXPECT_EQ(app.target()->pairing.state, PairingState::Connected);
    EXPECT_EQ(app.summary().connections.size(), 1u);
    // The models were loaded already, and the fake service is protected: onboarding is done.
    EXPECT_EQ(app.onboarding().step, Step::Ready);
    EXPECT_TRUE(app.onboarding().completed);
    // The progress has to reach the stored settings and not just memory, or the next start would
    // go back to an earlier step.
    EXPECT_EQ(harness.saved().onboarding, app.onboarding());
    // Two advances are logged although one refresh made them: leaving the browser step and then
    // passing the models step.
    EXPECT_EQ(events.count("app.onboarding_advanced"), 2u);
}

// Each failure must leave its error on the target and log one event with a matching reason. The
// rows differ in how far pairing gets: the first stops before the service is asked, the second
// after.
TEST(App, BeginPairingFailures) {
    struct Row {
        const char* name;
        bool server_up;
        bool launcher_fails;
        ConnectError error;
        std::string reason;
    };
    const Row rows[] = {
        {"service down: no code asked", false, false, ConnectError::NoLocalService, "no_daemon"},
        {"the browser does not start", true, true, ConnectError::LaunchFailed, "launch_failed"},
    };
    // Each row gets a new sink, harness and service, so the event counts and calls of one row
    // cannot reach the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        observe::CaptureSink events;
        Harness harness(k_done);
        auto fake = std::make_shared<control::FakeControl>();
        fake->set_server(row.server_up, 4100);
        App app = harness.make(fake, row.launcher_fails ? shell::RecordingLauncher::failing() : nullptr);
        app.select_browser("firefox");
        app.begin_pairing();
        ASSERT_TRUE(app.target().has_value());
        EXPECT_EQ(app.target()->pairing.error, row.error);
        // A failed attempt goes back to Idle instead of Waiting, which the connect card shows as
        // instructions, with pairing possible again.
        EXPECT_EQ(app.target()->pairing.state, PairingState::Idle);
        // With the service down, nothing may be asked of it. When the launch fails the request has
        // already been made, because the page to open needs the code.
        EXPECT_EQ(fake->browsers_asked().empty(), !row.server_up);
        ASSERT_EQ(events.count("app.connect_failed"), 1u);
        EXPECT_EQ(events.last("app.connect_failed")->fields.at("reason").as_text(), row.reason);
    }
}

// An IPv6 address has to stand in brackets inside a URL, or its colons would run into the one
// before the port.
TEST(App, ConnectPageUsesTheBoundIpv6Address) {
    Harness harness(k_done);
    auto fake = std::make_shared<control::FakeControl>();
    fake->set_server(true, 4100);
    // The services are put together by hand here to set connect_address; the other tests take
    // theirs from the harness.
    AppServices services{
        .browsers = std::make_shared<shell::FixedBrowserSource>(k_browsers),
        .launcher = harness.launcher,
        .startup = harness.startup,
        .default_browser = std::make_shared<FixedDefault>(shell::DefaultBrowser{}),
        .connect_address = "::1",
    };
    App app(fake, harness.clock, harness.settings, std::make_shared<shell::NoSafari>(), std::move(services));
    app.select_browser("firefox");
    app.begin_pairing();
    const auto url = app.pairing_connect_url();
    ASSERT_TRUE(url.has_value());
    // The check ends at "#code=", so the code itself may vary. It sits in the URL's fragment,
    // which a browser does not send in its HTTP request.
    EXPECT_EQ(url->rfind("http://[::1]:4100/v1/extension/connect#code=", 0), 0u);
}

TEST(App, RefreshLogsConnectionsOnceAndRepairsOncePerEpisode) {
    observe::CaptureSink events;
    shell::OnboardingState onboarding = k_done;
    Harness harness(onboarding);
    // Saved before the App is made, so that the App starts with automatic repair switched on.
    shell::AppSettings with_repair = harness.saved();
    with_repair.repair.auto_replace_damaged_files = true;
    (void)harness.settings->save(with_repair);
    auto fake = std::make_shared<control::FakeControl>();
    App app = harness.make(fake);
    // Logged while the App is being made, before any refresh is called here.
    EXPECT_EQ(events.count("app.no_connections"), 1u);

    fake->set_connections({control::Connection{.installation_id = "i1",
                                               .browser_name = "Firefox",
                                               .extension_version = "1.0.0",
                                               .browser_id = "firefox",
                                               .heartbeat_age_secs = 2,
                                               .enforcing = true}});
    // The second refresh sees the same connection again and must not log it a second time.
    app.refresh_status();
    app.refresh_status();
    EXPECT_EQ(events.count("app.attribution"), 1u);

    // The fault's own recovery is manual, so the repair counted below comes from the App's setting
    // and not from the service.
    const Fault damaged{.reason = FaultReason::FilesDamaged,
                        .cause = FaultCause::FileVerificationFailed,
                        .recovery = Recovery::manual()};
    fake->set_status(ControlStatus::on_hold(damaged));
    // Counts the calls that reached the service, so that a logged repair which was never requested
    // would show up.
    const auto repairs = [&] { return std::ranges::count(fake->calls(), control::k_repair_models_call); };
    app.refresh_status();
    app.refresh_status();
    EXPECT_EQ(events.count("app.auto_repair"), 1u);
    EXPECT_EQ(repairs(), 1);
    // A protected status ends the episode. The same fault afterwards counts as a new one and is
    // repaired once more, which brings both counts to 2.
    fake->set_status(ControlStatus::protected_());
    app.refresh_status();
    fake->set_status(ControlStatus::on_hold(damaged));
    app.refresh_status();
    EXPECT_EQ(events.count("app.auto_repair"), 2u);
    EXPECT_EQ(repairs(), 2);
}

TEST(App, StartsBackAtTheFirstBlockedStepAndAsksForModels) {
    // The stored step is Ready but the resolver was never chosen, so the App has to go back to
    // Resolver and not trust the stored step.
    Harness harness({.step = Step::Ready, .undecided_images_chosen = true, .resolver_chosen = false});
    auto fake = std::make_shared<control::FakeControl>();
    App first = harness.make(fake);
    EXPECT_EQ(first.onboarding().step, Step::Resolver);

    // Returns the step the App starts at and the state of the model afterwards. It makes its own
    // harness and service, so its two runs share nothing.
    const auto models_step = [](bool browser_connected) {
        Harness harness({.step = Step::Models, .undecided_images_chosen = true, .resolver_chosen = true});
        auto fake = std::make_shared<control::FakeControl>();
        fake->set_models(
            {control::ModelState{.id = "demo-model", .state = control::ModelPhase::Missing, .flag = true}});
        if (browser_connected)
            fake->set_connections({control::Connection{.installation_id = "i1",
                                                       .browser_id = "firefox",
                                                       .heartbeat_age_secs = 1,
                                                       .enforcing = true}});
        App app = harness.make(fake);
        // The fake loads its missing models when asked to.
        return std::pair{app.onboarding().step, fake->model_states().front().state};
    };
    // Models is the first blocker's step: it stays, and loading is asked for.
    EXPECT_EQ(models_step(true), (std::pair{Step::Models, control::ModelPhase::Loaded}));
    // Without a connection the browser step comes first.
    EXPECT_EQ(models_step(false), (std::pair{Step::Browser, control::ModelPhase::Missing}));
}

TEST(App, PreviewPinsTheDefaultAndTheDetailsTexts) {
    Harness harness(k_done);
    App app = harness.make(std::make_shared<control::FakeControl>());
    app.pin_default_browser("chrome");
    EXPECT_EQ(app.default_browser_id(), "chrome");
    // An empty pin is a value of its own: afterwards there is no default browser.
    app.pin_default_browser(std::nullopt);
    EXPECT_EQ(app.default_browser_id(), std::nullopt);

    // The time comes from a function, here with a fixed answer, so the text of the details can be
    // compared exactly.
    app.with_details_texts([] { return std::string("2026-01-01 00:00:00 +0000"); }, "macos, aarch64",
                           "~/tamsel.log");
    const std::string details = app.status_details();
    // The line breaks on both sides make sure that a whole line matches, and not a part of another
    // one.
    EXPECT_NE(details.find("\ntime: 2026-01-01 00:00:00 +0000\n"), std::string::npos) << details;
    EXPECT_NE(details.find("\nsystem: macos, aarch64\n"), std::string::npos) << details;
    EXPECT_NE(details.find("\nstate: protected\n"), std::string::npos) << details;
    EXPECT_NE(details.find("\ncomponents: "), std::string::npos) << details;
    // The log path has to be the very last line, with no line break after it.
    EXPECT_TRUE(details.ends_with("\nlog: ~/tamsel.log")) << details;
}

TEST(Refresh, ABrowserThatLeftTheListIsLoggedOnceUntilItComesBack) {
    observe::CaptureSink events;
    Harness harness(k_done);
    auto fake = std::make_shared<control::FakeControl>();
    App app = harness.make(fake);
    const auto unlisted = [](std::uint64_t age) {
        return control::Connection{.installation_id = "i1",
                                   .browser_name = "Cub",
                                   .extension_version = "1.0.0",
                                   .browser_id = "cub",
                                   .heartbeat_age_secs = age,
                                   .browser_family = control::BrowserFamily::Chromium};
    };
    // (heartbeat age, forgotten events so far); "firefox" is listed and never forgotten.
    const std::pair<std::uint64_t, std::size_t> steps[] = {{5, 0}, {120, 1}, {180, 1}, {3, 1}, {400, 2}};
    for (const auto& [age, logged] : steps) {
        // Firefox has been silent for 900 s in every step, longer than the other browser ever is,
        // which shows that being listed is what keeps it from being forgotten.
        fake->set_connections({unlisted(age), control::Connection{.installation_id = "i2",
                                                                  .browser_name = "Firefox",
                                                                  .browser_id = "firefox",
                                                                  .heartbeat_age_secs = 900}});
        app.refresh_status();
        EXPECT_EQ(events.count("app.browser_forgotten"), logged) << age;
    }
    const auto last = events.last("app.browser_forgotten");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->fields.at("browser").as_text(), "not-listed-cub");
    // The fields come from the second event, the step with age 400, and not from the first at 120.
    EXPECT_EQ(last->fields.at("silent_s").as_int(), 400);
}

TEST(Browsers, SafariIsListedOnlyOnceIncludedAndAfterTheNextScanAndRefresh) {
    Harness harness(k_done);
    harness.browsers.push_back({.id = "safari",
                                .name = "Safari",
                                .program = "/Applications/Safari.app",
                                .engine = shell::BrowserEngine::Safari});
    auto fake = std::make_shared<control::FakeControl>();
    // The connection is there from the start and does not change, so whatever the summary shows of
    // it follows from the setting.
    fake->set_connections({control::Connection{.installation_id = "i1",
                                               .browser_name = "Safari",
                                               .browser_id = "safari",
                                               .browser_family = control::BrowserFamily::Safari}});
    App app = harness.make(fake);
    // Reads the App's list anew on each call, so the same check can be repeated after each change.
    const auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& browser : app.browsers()) out.push_back(browser.id);
        return out;
    };
    EXPECT_FALSE(app.include_safari());
    EXPECT_EQ(ids(), (std::vector<std::string>{"firefox", "chrome"}));
    EXPECT_TRUE(app.summary().connections.empty());

    app.set_include_safari(true);
    EXPECT_EQ(ids().size(), 2u);  // read by the next scan
    // The two calls do separate work: the scan brings Safari into the list of browsers, and the
    // refresh brings its connection into the summary.
    app.rescan_browsers();
    app.refresh_status();
    EXPECT_EQ(ids(), (std::vector<std::string>{"firefox", "chrome", "safari"}));
    ASSERT_EQ(app.summary().connections.size(), 1u);
    EXPECT_EQ(app.summary().connections.front().browser_id, "safari");

    // Switching it off again takes the same two calls, after which both the row and the connection
    // are gone.
    app.set_include_safari(false);
    app.rescan_browsers();
    app.refresh_status();
    EXPECT_EQ(ids(), (std::vector<std::string>{"firefox", "chrome"}));
    EXPECT_TRUE(app.summary().connections.empty());
}

// What the desktop lists changes between two scans, as a package update that renames an entry does.
class ChangingBrowsers final : public shell::BrowserSource {
public:
    // Returns a copy made under the lock, so a later set() cannot change a list that a caller
    // already holds.
    std::vector<shell::DetectedBrowser> installed_browsers() const override {
        std::lock_guard lock(m_mutex);
        return m_list;
    }
    void set(std::vector<shell::DetectedBrowser> list) {
        std::lock_guard lock(m_mutex);
        m_list = std::move(list);
    }

private:
    // Mutable because installed_browsers is const and still has to lock. The lock lets a scan and
    // set() run on different threads.
    mutable std::mutex m_mutex;
    std::vector<shell::DetectedBrowser> m_list;
};

TEST(Browsers, AfterLookingAgainTheOpenCardNamesTheBrowserAsItsRowDoes) {
    Harness harness(k_done);
    auto source = std::make_shared<ChangingBrowsers>();
    source->set(k_browsers);
    // Has to be in place before make(), which hands the source to the App.
    harness.browser_source = source;
    App app = harness.make(std::make_shared<control::FakeControl>());
    app.select_browser("chrome");
    ASSERT_TRUE(app.target());
    // Makes sure the new name is not there beforehand, or the check after the scan would prove
    // nothing.
    ASSERT_NE(app.target()->name, "Google Chrome (new)");

    std::vector<shell::DetectedBrowser> renamed = k_browsers;
    for (auto& browser : renamed)
        if (browser.id == "chrome") {
            browser.name = "Google Chrome (new)";
            browser.program = "/opt/google/chrome-new/chrome";
        }
    source->set(renamed);
    // The card stays open across the scan, so its target has to be updated in place; choosing the
    // browser again would hide a stale name.
    app.rescan_browsers();
    ASSERT_TRUE(app.target());
    const auto row = shell::take_row_by_id(app.browser_entries(), "chrome");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "Google Chrome (new)");
    // Compared with the row and not with a literal, because the rule is that card and row agree.
    // The program is checked too, as the target carries the path of the browser to start.
    EXPECT_EQ(app.target()->name, row->name);
    EXPECT_EQ(app.target()->program, row->program);
}

}  // namespace
}  // namespace tamsel::desktop
