/*
 * Pins how the in-memory control backends behave, so that code run against them can rely on it.
 * FakeControl is prepared through setters, changed by the ordinary control calls, and inspected
 * through recorders such as calls() and browsers_asked(). DemoControl also takes a clock, from
 * which it works out when a browser seems to have paired.
 */
#include "tamsel/control/fake.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tamsel/control/endpoint.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"

namespace tamsel::control {
namespace {

using namespace std::chrono_literals;

// Reduces the models to their phases, in the order model_states() gives them, so a test can
// compare transitions without ids or percentages.
std::vector<ModelPhase> phases(ControlBackend& backend) {
    std::vector<ModelPhase> out;
    for (const auto& model : backend.model_states()) out.push_back(model.state);
    return out;
}

// Leaves pending and conflict at their defaults; a test that needs one sets it afterwards.
SiteRow site_row(std::string installation, std::string key, SiteScope scope) {
    return SiteRow{.installation_id = std::move(installation),
                   .browser = "Firefox",
                   .site_key = std::move(key),
                   .browser_id = "firefox",
                   .at = 1'700'000'000,
                   .scope = scope};
}

TEST(FakeControl, StartsAsAProtectedServiceOnTheEmbeddedPort) {
    FakeControl fake;
    EXPECT_EQ(fake.status(), ControlStatus::protected_());
    const std::vector<ModelState> models = {
        {.id = "marqo-nsfw-384", .state = ModelPhase::Loaded, .percent = 0, .flag = true},
        {.id = "nudenet-320n", .state = ModelPhase::Loaded, .percent = 0, .flag = true},
    };
    EXPECT_EQ(fake.model_states(), models);
    EXPECT_TRUE(fake.connections().empty());
    EXPECT_EQ(fake.listening_port(), embedded_endpoint().port);
    EXPECT_TRUE(fake.show_undecided_images());
    EXPECT_EQ(fake.resolver(), ResolverChoice::AdguardFamily);
    EXPECT_EQ(fake.sites_overview(), SitesOverview{});
    EXPECT_TRUE(fake.site_off_history().empty());

    // A stopped server reports no port, even though 40000 was passed along with it.
    fake.set_server(false, 40000);
    EXPECT_EQ(fake.listening_port(), std::nullopt);
    fake.set_server(true, 40000);
    EXPECT_EQ(fake.listening_port(), 40000);
}

// Both ways of asking draw on one counter, but only issue_pairing_code_for notes a browser, so
// three codes leave two entries.
TEST(FakeControl, HandsOutCountedCodesAndNotesTheBrowsersAskedFor) {
    FakeControl fake;
    EXPECT_EQ(fake.issue_pairing_code().text(), "100001");
    EXPECT_EQ(fake.issue_pairing_code_for({"edge", "Microsoft Edge"}).text(), "100002");
    EXPECT_EQ(fake.issue_pairing_code_for({"firefox", "Firefox"}).text(), "100003");
    EXPECT_EQ(fake.browsers_asked(),
              (std::vector<BrowserRef>{{"edge", "Microsoft Edge"}, {"firefox", "Firefox"}}));
}

TEST(FakeControl, OnceTheCodesOutgrowSixDigitsItHandsOutTheFallbackCode) {
    FakeControl fake;
    // A code is 100000 plus the number of codes so far, so the last one in this loop is 999998.
    // The next is 999999, the highest number with six digits, and the calls after it get the
    // fallback.
    for (int i = 0; i < 899'998; ++i) (void)fake.issue_pairing_code();
    EXPECT_EQ(fake.issue_pairing_code().text(), "999999");
    EXPECT_EQ(fake.issue_pairing_code().text(), k_fallback_pairing_code);
    EXPECT_EQ(fake.issue_pairing_code().text(), k_fallback_pairing_code);
}

// Pausing turns Loaded models into Installed ones and resuming loads them again, while a Failed
// model stays Failed both ways. A pause without an end has an absent remaining time, which is not
// the same as zero seconds.
TEST(FakeControl, PauseSetsTheRemainingTimeAndReleasesLoadedModels) {
    struct Row {
        PauseChoice choice;
        std::optional<std::uint64_t> remaining;
    };
    const Row rows[] = {
        {PauseChoice::FiveMinutes, 300},
        {PauseChoice::ThirtyMinutes, 1'800},
        {PauseChoice::OneHour, 3'600},
        {PauseChoice::UntilResumed, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.choice));
        FakeControl fake;
        fake.set_models({{.id = "a", .state = ModelPhase::Loaded}, {.id = "b", .state = ModelPhase::Failed}});
        fake.pause(row.choice);
        EXPECT_EQ(fake.status(), ControlStatus::paused(row.remaining));
        EXPECT_EQ(phases(fake), (std::vector{ModelPhase::Installed, ModelPhase::Failed}));
        fake.resume();
        EXPECT_EQ(fake.status(), ControlStatus::protected_());
        EXPECT_EQ(phases(fake), (std::vector{ModelPhase::Loaded, ModelPhase::Failed}));
    }
}

// Missing goes straight to Loaded, with no Downloading step between. A download under way and a
// failure are left alone, so load_models() does not retry a failed model.
TEST(FakeControl, LoadingModelsLoadsOnlyTheMissingOnes) {
    FakeControl fake;
    fake.set_models({{.id = "a", .state = ModelPhase::Missing},
                     {.id = "b", .state = ModelPhase::Downloading, .percent = 40},
                     {.id = "c", .state = ModelPhase::Failed}});
    fake.load_models();
    EXPECT_EQ(phases(fake), (std::vector{ModelPhase::Loaded, ModelPhase::Downloading, ModelPhase::Failed}));
}

TEST(FakeControl, TheEpochMovesOnceForEachChangeOfResolver) {
    FakeControl fake;
    // value() throws when there is no epoch, so a missing one fails the test instead of reading as
    // a count.
    const auto counter = [&] { return fake.decision_epoch().value().counter; };
    const DecisionEpoch first{.lineage = "fafafafafafafafafafafafafafafafa",
                              .counter = 1,
                              .scrutiny = 0,
                              .blocks = 1,
                              .undecided = 1,
                              .marks = 0};
    EXPECT_EQ(fake.decision_epoch(), first);
    ASSERT_TRUE(fake.set_resolver(ResolverChoice::Off));
    // Choosing the resolver already in use succeeds but changes nothing: the first Off moves the
    // counter from 1 to 2, this one leaves it at 2, and the return to AdguardFamily makes it 3.
    ASSERT_TRUE(fake.set_resolver(ResolverChoice::Off));
    EXPECT_EQ(counter(), 2u);
    EXPECT_EQ(fake.resolver(), ResolverChoice::Off);
    ASSERT_TRUE(fake.set_resolver(ResolverChoice::AdguardFamily));
    EXPECT_EQ(counter(), 3u);

    // The image setting is stored, yet it does not move the counter.
    ASSERT_TRUE(fake.set_show_undecided_images(false));
    EXPECT_FALSE(fake.show_undecided_images());
    EXPECT_EQ(counter(), 3u);
}

// False is the answer for an action that was taken; StartFailureBackend, which takes none, returns
// true for the same calls.
TEST(FakeControl, RecordsTheRecoveryActionsInOrderAndAnswersThatTheyWereTaken) {
    FakeControl fake;
    EXPECT_FALSE(fake.retry_start());
    EXPECT_FALSE(fake.repair_models());
    EXPECT_FALSE(fake.restart_protection());
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{"retry_start", "repair_models", "restart_protection"}));
}

// A request must fit the row's installation and scope as well as its site: a Host request misses
// the Domain row, and i9 misses the row of i1. A match sets pending, so repeating it returns false
// and records nothing more.
TEST(FakeControl, TurnOnRequestsAreRecordedOnTheMatchingSiteRow) {
    FakeControl fake;
    SiteRow conflicted = site_row("i2", "b.example", SiteScope::Host);
    conflicted.conflict = true;
    fake.set_site_history({site_row("i1", "a.example", SiteScope::Domain), conflicted}, {{"Old Browser"}});

    EXPECT_TRUE(fake.request_site_turn_on("i1", "a.example", SiteScope::Domain));
    EXPECT_FALSE(fake.request_site_turn_on("i1", "a.example", SiteScope::Domain));
    EXPECT_FALSE(fake.request_site_turn_on("i1", "a.example", SiteScope::Host));
    EXPECT_FALSE(fake.request_site_turn_on("i9", "a.example", SiteScope::Domain));
    EXPECT_EQ(fake.turn_on_requests(), (std::vector<TurnOnRequest>{{"i1", SiteScope::Domain}}));
    const SitesOverview pending = fake.sites_overview();
    EXPECT_TRUE(pending.records.at(0).pending);
    EXPECT_EQ(pending.outdated, (std::vector<OutdatedBrowser>{{"Old Browser"}}));

    // Cancelling answers true only when there was something to clear, be it a pending request or a
    // conflict. That is why each repeated cancel returns false.
    EXPECT_TRUE(fake.cancel_site_turn_on("i1", "a.example", SiteScope::Domain));
    EXPECT_FALSE(fake.cancel_site_turn_on("i1", "a.example", SiteScope::Domain));
    EXPECT_FALSE(fake.cancel_site_turn_on("i9", "a.example", SiteScope::Domain));
    EXPECT_TRUE(fake.cancel_site_turn_on("i2", "b.example", SiteScope::Host));  // its conflict is withdrawn
    EXPECT_FALSE(fake.cancel_site_turn_on("i2", "b.example", SiteScope::Host));
    for (const auto& row : fake.sites_overview().records) EXPECT_FALSE(row.pending || row.conflict);
}

// The wait runs from the latest code and is counted in whole seconds: 3,999 ms make three and show
// no browser, and one more millisecond makes four.
TEST(DemoControl, ABrowserSeemsToPairFourWholeSecondsAfterTheCode) {
    auto clock = std::make_shared<platform::testing::FakeClock>(1'700'000'000'000ms);
    DemoControl demo(clock);
    EXPECT_TRUE(demo.connections().empty());

    EXPECT_EQ(demo.issue_pairing_code_for({"chrome", "Google Chrome"}).text(), "100001");
    clock->advance(3'999ms);
    EXPECT_TRUE(demo.connections().empty());
    clock->advance(1ms);
    const std::vector<Connection> expected = {{.installation_id = "demo",
                                               .browser_name = "Chrome",
                                               .extension_version = "0.1.0",
                                               .browser_id = "chrome",
                                               .heartbeat_age_secs = 1,
                                               .enforcing = true,
                                               .browser_family = BrowserFamily::Chromium}};
    EXPECT_EQ(demo.connections(), expected);

    // This is one second before the code was issued. A negative wait must count as unfinished; an
    // unsigned subtraction would wrap to a huge value and show the browser.
    clock->set_unix_time(1'699'999'999'000ms);  // the clock went back
    EXPECT_TRUE(demo.connections().empty());

    // Ten seconds after the code the connection is still the same, including a heartbeat age of 1,
    // so that age does not follow the clock.
    clock->set_unix_time(1'700'000'010'000ms);
    EXPECT_EQ(demo.connections(), expected);
    EXPECT_EQ(demo.issue_pairing_code().text(), "100002");  // a new code starts the wait again
    EXPECT_TRUE(demo.connections().empty());
    clock->advance(4s);
    EXPECT_EQ(demo.connections(), expected);
    // The second code named no browser, so the list keeps its single entry.
    EXPECT_EQ(demo.browsers_asked(), (std::vector<BrowserRef>{{"chrome", "Google Chrome"}}));
}

TEST(DemoControl, TheFakeDaemonHasOneMissingModelThatLoadsWhenAsked) {
    const auto demo = build_fake_daemon();
    const std::vector<ModelState> missing = {
        {.id = "demo-model", .state = ModelPhase::Missing, .percent = 0, .flag = true}};
    // A plain FakeControl starts with its models loaded; this one starts with work left for
    // load_models().
    EXPECT_EQ(demo->model_states(), missing);
    demo->load_models();
    EXPECT_EQ(phases(*demo), std::vector{ModelPhase::Loaded});
    EXPECT_EQ(demo->listening_port(), embedded_endpoint().port);
    EXPECT_EQ(demo->status(), ControlStatus::protected_());
}

}  // namespace
}  // namespace tamsel::control
