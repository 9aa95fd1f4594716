/*
 * Drives the service control through a Service fixture whose clock, connections, models, resolver
 * and port are set by hand, then checks the answers, events, jobs, settings file and store rows
 * that result. Each test builds its own Service, so no state passes from one to the next. Where
 * events are checked, the CaptureSink is declared before the Service and so outlives it. Calling
 * status() is a step in itself: it can end a pause that ran out and tell the model manager of use,
 * so its place among the other calls matters. Reading models->actions() empties that list, while
 * jobs and event counts keep growing through a test.
 */
#include "tamsel/api/service_control.hpp"

#include <gtest/gtest.h>

#include "service_fixture.hpp"
#include "tamsel/api/settings.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/store/sessions.hpp"
#include "tamsel/store/site_switches.hpp"

namespace tamsel::api {
namespace {

using namespace std::chrono_literals;
using testing::live_connection;
using testing::Service;

TEST(ServiceControl, StatusFromWhatIsMeasured) {
    observe::CaptureSink events;
    Service s;
    // A status without a fault also maps to Other, so this helper only proves something when
    // compared with a more specific reason. The checks that expect Other itself compare the whole
    // status instead.
    const auto fault_of = [](const control::ControlStatus& status) {
        const control::Fault* fault = status.fault();
        return fault ? fault->reason : control::FaultReason::Other;
    };

    EXPECT_EQ(fault_of(s.control->status()), control::FaultReason::NoBrowser);
    // Paired but silent: getting ready within the start grace, then not responding.
    s.set_connections({live_connection(false)});
    EXPECT_EQ(s.control->status(), control::ControlStatus::getting_ready());
    // The same silent connection is kept and only the clock moves, so the change from getting
    // ready to a fault comes from elapsed time alone.
    s.advance(45s);
    EXPECT_EQ(fault_of(s.control->status()), control::FaultReason::BrowserNotResponding);
    s.set_connections({live_connection(true)});
    EXPECT_EQ(s.control->status(), control::ControlStatus::protected_());
    // Lost for no browser, back while getting ready, lost again for the silent browser, back.
    EXPECT_EQ(events.count("protection.lost"), 2u);
    EXPECT_EQ(events.count("protection.restored"), 2u);

    const store::StoreError failure{store::StoreErrorCode::Query, "disk I/O error", {}};
    // A write outcome is noted per path: a pointer to an error raises the fault, and a null
    // pointer on the same path clears it. Without the clearing call below, the data fault would
    // still stand when the resolver is tested.
    s.faults->note_write(decision::WritePath::decision, &failure);
    EXPECT_EQ(fault_of(s.control->status()), control::FaultReason::DataUnavailable);
    s.faults->note_write(decision::WritePath::decision, nullptr);
    s.resolver->fault = true;
    EXPECT_EQ(fault_of(s.control->status()), control::FaultReason::ResolverUnreachable);
    s.resolver->fault = false;

    // A model installed but not loaded times out after 90 s; an unknown state byte never reads as ready.
    s.models->states[1].state = control::ModelPhase::Installed;
    EXPECT_EQ(s.control->status(), control::ControlStatus::getting_ready());
    // The clock moves by exactly 90 s after the reading above, and that already counts as timed
    // out.
    s.advance(90s);
    EXPECT_EQ(s.control->status(), (control::ControlStatus::on_hold({control::FaultReason::Other,
                                                                     control::FaultCause::StartupTimedOut,
                                                                     control::Recovery::manual()})));
    s.models->states[1].state = static_cast<control::ModelPhase>(9);
    EXPECT_TRUE((s.control->status().kind() == control::ControlStatus::Kind::OnHold));

    // A computation that fails shows on hold, never protected.
    s.models->states[1].state = control::ModelPhase::Loaded;
    // The model is back to Loaded, so the hold expected below can only come from the failing
    // computation and not from the unknown state before it.
    s.models->broken = true;
    EXPECT_TRUE((s.control->status().kind() == control::ControlStatus::Kind::OnHold));
}

TEST(ServiceControl, PauseAndResume) {
    observe::CaptureSink events;
    Service s;
    s.set_connections({live_connection()});
    // Empties the list of whatever setup recorded, so the next reading holds only what the pause
    // caused.
    s.models->actions();

    s.control->pause(control::PauseChoice::UntilResumed);
    EXPECT_EQ(events.count("daemon.pause_changed"), 1u);
    EXPECT_TRUE(events.last("daemon.pause_changed")->fields.at("paused").as_bool());
    EXPECT_EQ(s.models->actions(), std::vector<std::string>{"release"});
    EXPECT_EQ(s.control->status(), control::ControlStatus::paused(std::nullopt));
    // While paused the activity bookkeeping stops before the manager is told of any use.
    EXPECT_EQ(s.models->actions(), std::vector<std::string>{});
    EXPECT_TRUE(s.control->is_paused());

    s.control->resume();
    EXPECT_EQ(events.count("daemon.pause_changed"), 2u);
    EXPECT_FALSE(events.last("daemon.pause_changed")->fields.at("paused").as_bool());
    // Resuming loads the models through a posted job. The "load" seen just below shows that the
    // fixture has already run the job by the time resume() returns.
    EXPECT_EQ(s.jobs, std::vector<std::string>{"model-load"});
    EXPECT_EQ(s.models->actions(), std::vector<std::string>{"load"});

    // Resume while running: no event, nothing loaded.
    s.control->resume();
    EXPECT_EQ(events.count("daemon.pause_changed"), 2u);
    EXPECT_EQ(s.jobs.size(), 1u);

    // A 5-minute pause that ran out is ended by the next status, which loads the models again.
    s.control->pause(control::PauseChoice::FiveMinutes);
    // Five minutes are 300 s. At 299 s the pause still holds and reports 1 as what remains; one
    // more second ends it.
    s.advance(299s);
    EXPECT_EQ(s.control->status(), control::ControlStatus::paused(1));
    s.advance(1s);
    // Drops the "release" left by the pause. It is emptied after the clock has moved, so the
    // "load" expected below must come from the status call and not from time passing.
    s.models->actions();
    EXPECT_EQ(s.control->status(), control::ControlStatus::protected_());
    EXPECT_EQ(s.jobs.size(), 2u);
    // Order matters: the pause ends and the models load before the activity bookkeeping reports
    // use. The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(s.models->actions(), (std::vector<std::string>{"load", "use", "follow_up"}));

    // An unknown pause choice changes nothing.
    s.control->pause(static_cast<control::PauseChoice>(7));
    EXPECT_FALSE(s.control->is_paused());
}

TEST(ServiceControl, ResolverAndUndecidedImagesAreSavedWhole) {
    observe::CaptureSink events;
    Service s(R"({"version": 1, "resolver": "cloudflare-family", "show_undecided_images": true})");
    // The file's choices apply at start.
    EXPECT_EQ(s.control->resolver(), domain::ResolverChoice::CloudflareFamily);
    EXPECT_TRUE(s.control->show_undecided_images());

    // Only the resolver changes here, yet the file must still carry the true that was read at
    // start for undecided images: a save writes all settings, not just the changed one.
    ASSERT_TRUE(s.control->set_resolver(domain::ResolverChoice::Off));
    EXPECT_EQ(s.resolver->choice, domain::ResolverChoice::Off);
    EXPECT_EQ(s.settings_file(), settings_text({1, domain::ResolverChoice::Off, true}));

    // A value outside the enum is refused before it takes effect, so the earlier Off stays in
    // place.
    const auto refused = s.control->set_resolver(static_cast<domain::ResolverChoice>(5));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, control::ControlErrorCode::InvalidArgument);
    EXPECT_EQ(s.control->resolver(), domain::ResolverChoice::Off);

    ASSERT_TRUE(s.control->set_show_undecided_images(false));
    EXPECT_EQ(events.count("daemon.undecided_images_changed"), 1u);
    EXPECT_FALSE(s.control->show_undecided_images());
    EXPECT_EQ(s.settings_file(), settings_text({1, domain::ResolverChoice::Off, false}));

    // The same value again: no event, but the file is written again.
    std::filesystem::remove(s.folder.path() / "settings.json");
    // With the file removed first, its presence afterwards proves a new write. Both choices are
    // back at their defaults by now, so the text equals that of default_settings().
    ASSERT_TRUE(s.control->set_show_undecided_images(false));
    EXPECT_EQ(events.count("daemon.undecided_images_changed"), 1u);
    EXPECT_EQ(s.settings_file(), settings_text(default_settings()));
}

TEST(ServiceControl, AFailedSaveKeepsTheChangeAndAnswersTheError) {
    observe::CaptureSink events;
    Service s;
    // A folder where the file should be: the replace cannot succeed.
    std::filesystem::create_directory(s.folder.path() / "settings.json");
    const auto saved = s.control->set_show_undecided_images(true);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, control::ControlErrorCode::SettingsNotSaved);
    EXPECT_EQ(events.count("daemon.settings_save_failed"), 1u);
    // The new value stays in force in memory although it never reached the disk, so a caller must
    // not read the error as a rollback.
    EXPECT_TRUE(s.control->show_undecided_images());
    // Off is already the default, so this shows that a save is attempted, and its error answered,
    // even when the value does not change.
    EXPECT_FALSE(s.control->set_resolver(domain::ResolverChoice::Off));
    EXPECT_EQ(s.control->resolver(), domain::ResolverChoice::Off);
}

TEST(ServiceControl, PairingConnectionsModelsAndPort) {
    observe::CaptureSink events;
    Service s;
    EXPECT_EQ(s.control->issue_pairing_code().text(), "123456");
    EXPECT_EQ(s.control->issue_pairing_code_for({"firefox", "Firefox"}).text(), "123456");
    // The request without a browser is recorded as nullopt and the other with its reference, in
    // call order.
    EXPECT_EQ(s.codes_for, (std::vector<std::optional<control::BrowserRef>>{
                               std::nullopt, control::BrowserRef{"firefox", "Firefox"}}));

    s.set_connections({live_connection()});
    EXPECT_EQ(s.control->connections(), std::vector<control::Connection>{live_connection()});
    EXPECT_EQ(s.control->model_states(), s.models->states);

    EXPECT_EQ(s.control->listening_port(), std::nullopt);
    // The port is looked up at each call, so a value set after construction shows at once.
    s.port = 31803;
    EXPECT_EQ(s.control->listening_port(), std::optional<std::uint16_t>(31803));
    EXPECT_EQ(s.control->decision_epoch(), std::nullopt);  // no epoch port

    s.models->actions();
    s.control->load_models();
    EXPECT_EQ(s.jobs, std::vector<std::string>{"model-load"});
    EXPECT_EQ(s.models->actions(), std::vector<std::string>{"load"});

    // Restart protection and retry start are the same action; repair runs in the manager.
    for (const bool retry : {false, true}) {
        SCOPED_TRACE(retry ? "retry start" : "restart protection");
        // An empty answer means success here, the reverse of the setters, whose result is true on
        // success.
        EXPECT_FALSE(retry ? s.control->retry_start() : s.control->restart_protection());
        EXPECT_EQ(events.last("daemon.recovery_requested")->fields.at("action").as_text(),
                  "restart_protection");
        // The restart comes before the load. Reading the list empties it, so the second pass sees
        // only its own two actions.
        EXPECT_EQ(s.models->actions(), (std::vector<std::string>{"restart", "load"}));
    }
    EXPECT_FALSE(s.control->repair_models());
    EXPECT_EQ(events.last("daemon.recovery_requested")->fields.at("action").as_text(), "repair_models");
    EXPECT_EQ(s.models->actions(), std::vector<std::string>{"repair"});
}

TEST(ServiceControl, SiteTurnOnRequestsCheckTheirArguments) {
    Service s;
    // The clock counts milliseconds while the store keeps seconds, hence the division.
    const auto now = static_cast<std::uint64_t>(s.clock->unix_ms() / 1000);
    ASSERT_TRUE(store::apply_site_overrides(*s.store, "install-1", 1,
                                            {{"example.com", domain::SiteScope::Domain, now - 60}}, now, 0));
    // One byte over the limit. The string needs a name of its own because Row holds only views,
    // which would dangle if they pointed at a temporary.
    const std::string too_long(store::k_max_installation_id_bytes + 1, 'x');
    struct Row {
        const char* name;
        std::string_view install, key;
        domain::SiteScope scope;
    };
    // Each row differs from the stored switch (install-1, example.com, Domain) in exactly one
    // field, so each refusal can be traced to that field. The accepted request after the loop
    // proves that the unchanged combination works.
    const Row refused[] = {
        {"empty installation", "", "example.com", domain::SiteScope::Domain},
        {"installation too long", too_long, "example.com", domain::SiteScope::Domain},
        {"not a host", "install-1", "exa mple.com", domain::SiteScope::Domain},
        {"not normalised", "install-1", "Example.COM", domain::SiteScope::Domain},
        {"unknown scope", "install-1", "example.com", static_cast<domain::SiteScope>(4)},
        {"a site that is not turned off", "install-1", "other.org", domain::SiteScope::Domain},
        {"the other scope", "install-1", "example.com", domain::SiteScope::Host},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(s.control->request_site_turn_on(row.install, row.key, row.scope));
    }
    EXPECT_TRUE(s.control->request_site_turn_on("install-1", "example.com", domain::SiteScope::Domain));
    // A second request for a site that already has one pending is refused, and the list below
    // still holds a single row.
    EXPECT_FALSE(s.control->request_site_turn_on("install-1", "example.com", domain::SiteScope::Domain));
    const auto requests = store::list_turn_on_requests(*s.store);
    ASSERT_TRUE(requests);
    ASSERT_EQ(requests->size(), 1u);
    EXPECT_EQ(requests->front().requested_at, now);

    // The overview reads the same store: the site, its pending request, and the session's browser.
    ASSERT_TRUE(store::pair_extension_session(*s.store, {"install-1",
                                                         std::string(64, 'a'),
                                                         domain::BrowserFamily::Firefox,
                                                         "Firefox",
                                                         std::nullopt,
                                                         "1.0.0",
                                                         1,
                                                         {},
                                                         true}));
    // The switch and the session share the id install-1, which is how the record gets its browser
    // name.
    const control::SitesOverview overview = s.control->sites_overview();
    ASSERT_EQ(overview.records.size(), 1u);
    EXPECT_EQ(overview.records[0].browser, "Firefox");
    EXPECT_TRUE(overview.records[0].pending);
    EXPECT_EQ(overview.outdated.size(), 1u);  // never joined the site switches
    s.control->note_site_switch_installation("install-1");
    EXPECT_TRUE(s.control->sites_overview().outdated.empty());

    // Cancelling does not normalise the key either: the capital letter makes it miss, and the
    // request stays pending for the next call to remove. After that nothing is left to cancel.
    EXPECT_FALSE(s.control->cancel_site_turn_on("install-1", "Example.com", domain::SiteScope::Domain));
    EXPECT_TRUE(s.control->cancel_site_turn_on("install-1", "example.com", domain::SiteScope::Domain));
    EXPECT_FALSE(s.control->cancel_site_turn_on("install-1", "example.com", domain::SiteScope::Domain));
}

TEST(ServiceControl, SiteOffHistoryOfThe35DaysByLocalDay) {
    Service s;
    const auto now = static_cast<std::uint64_t>(s.clock->unix_ms() / 1000);
    // 35 days of 86,400 s make 3,024,000 s.
    const std::uint64_t start = now - 3'024'000;
    // Off presses just outside and at the start of the window, and one a day later; all at UTC+1.
    ASSERT_TRUE(store::apply_site_overrides(
        *s.store, "install-1", 1, {{"old.example", domain::SiteScope::Domain, start - 1}}, start - 1, 60));
    // old.example is sent again with its first time, start - 1, so only edge.example adds a press
    // inside the window.
    ASSERT_TRUE(store::apply_site_overrides(*s.store, "install-1", 2,
                                            {{"old.example", domain::SiteScope::Domain, start - 1},
                                             {"edge.example", domain::SiteScope::Domain, start}},
                                            start, 60));
    // Another installation turns off the same site a day later, which adds a second entry on a
    // second day but no new site.
    ASSERT_TRUE(store::apply_site_overrides(*s.store, "install-2", 1,
                                            {{"edge.example", domain::SiteScope::Domain, start + 86'400}},
                                            start + 86'400, 60));
    const std::vector<control::SiteOffDay> days = s.control->site_off_history();
    ASSERT_EQ(days.size(), 2u);
    std::uint32_t entries = 0;
    for (const control::SiteOffDay& day : days) {
        entries += static_cast<std::uint32_t>(day.entries.size());
        // Counting edge.example once per installation would give 3 here. old.example counts
        // although its press lies before the window and has no entry.
        EXPECT_EQ(day.sites_now, 2u);  // edge.example once, with its earliest time, and old.example
        for (const auto& entry : day.entries) {
            // The window includes its first second: the press at start is kept and the one at
            // start - 1 is dropped, leaving two entries in total.
            EXPECT_GE(entry.at, start);
            EXPECT_EQ(entry.utc_offset_minutes, 60);
        }
    }
    EXPECT_EQ(entries, 2u);
    // Days come oldest first.
    EXPECT_LT(days[0].day, days[1].day);
}

}  // namespace
}  // namespace tamsel::api
