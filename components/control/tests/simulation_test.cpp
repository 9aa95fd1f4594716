/*
 * Checks the simulation from its words up to the backend that serves a simulated state. A word
 * becomes a SimulatedState through simulation_state_from_name; the tests build a fake control or a
 * backend from it and read back status, models, connections and recorded calls. simulation_rows()
 * holds the expected outcome for each word. The backend tests share a FakeClock with the backend,
 * so advancing the clock in the test is what moves the simulated time.
 */
#include "tamsel/control/simulation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tamsel/platform/testing/fake_clock.hpp"

namespace tamsel::control {
namespace {

using namespace std::chrono_literals;
using platform::testing::FakeClock;

// How the browser connection is expected to look: absent, recently heard from and enforcing, or
// long silent and not enforcing. connections_of turns it into the expected list.
enum class Link : std::uint8_t { None, Live, Stale };

// One expected outcome. The word points at a string literal, so views of it outlive the row.
struct Row {
    const char* word;
    ControlStatus status;
    ModelPhase models;
    Link link;
};

Fault fault(FaultReason reason, FaultCause cause, Recovery recovery) { return {reason, cause, recovery}; }

// The simulation words with the state each gives and how the service then looks.
std::vector<Row> simulation_rows() {
    using R = FaultReason;
    using C = FaultCause;
    using S = ControlStatus;
    const auto manual = Recovery::manual();
    // The order of the rows counts: the first test compares it with simulation_state_names(). A
    // new word needs a row at the same position, and a place in the text checked by
    // OtherWordsAreRefusedByName.
    return {
        {"protected", S::protected_(), ModelPhase::Loaded, Link::Live},
        {"getting_ready", S::getting_ready(), ModelPhase::Downloading, Link::Live},
        {"paused", S::paused(1800), ModelPhase::Loaded, Link::Live},
        {"setup_not_finished", S::on_hold(fault(R::SetupNotFinished, C::ModelNotInstalled, manual)),
         ModelPhase::Missing, Link::Live},
        {"download_failed",
         S::on_hold(fault(R::DownloadFailed, C::DownloadFailed, Recovery::automatic(30, 3))),
         ModelPhase::Failed, Link::Live},
        {"download_failed_stopped", S::on_hold(fault(R::DownloadFailed, C::DownloadFailed, manual)),
         ModelPhase::Failed, Link::Live},
        {"download_unreachable",
         S::on_hold(fault(R::DownloadUnreachable, C::DownloadUnreachable, Recovery::automatic(30, 3))),
         ModelPhase::Failed, Link::Live},
        {"download_unreachable_stopped",
         S::on_hold(fault(R::DownloadUnreachable, C::DownloadUnreachable, manual)), ModelPhase::Failed,
         Link::Live},
        {"files_damaged", S::on_hold(fault(R::FilesDamaged, C::FileVerificationFailed, manual)),
         ModelPhase::Failed, Link::Live},
        {"files_damaged_auto",
         S::on_hold(fault(R::FilesDamaged, C::FileVerificationFailed, Recovery::automatic(std::nullopt, 1))),
         ModelPhase::Failed, Link::Live},
        {"runtime_unusable", S::on_hold(fault(R::RuntimeUnusable, C::RuntimeLoadFailed, Recovery::none())),
         ModelPhase::Failed, Link::Live},
        {"component_stopped",
         S::on_hold(fault(R::ComponentStopped, C::HelperCrashLoop, Recovery::automatic(540, std::nullopt))),
         ModelPhase::Failed, Link::Live},
        {"connection_busy", S::on_hold(fault(R::ConnectionBusy, C::PortUnavailable, manual)),
         ModelPhase::Loaded, Link::Live},
        {"data_unavailable", S::on_hold(fault(R::DataUnavailable, C::DatabaseOpenFailed, Recovery::none())),
         ModelPhase::Loaded, Link::Live},
        {"resolver_unreachable",
         S::on_hold(fault(R::ResolverUnreachable, C::ResolverUnreachable, Recovery::automatic())),
         ModelPhase::Loaded, Link::Live},
        {"other", S::on_hold(fault(R::Other, C::StartupTimedOut, manual)), ModelPhase::Failed, Link::Live},
        {"no_browser", S::not_protected(fault(R::NoBrowser, C::NoPairedBrowser, manual)), ModelPhase::Loaded,
         Link::None},
        {"browser_not_responding", S::not_protected(fault(R::BrowserNotResponding, C::BrowserSilent, manual)),
         ModelPhase::Loaded, Link::Stale},
    };
}

std::vector<Connection> connections_of(Link link) {
    if (link == Link::None) return {};
    // One flag drives both fields, so a live link has a heartbeat 1 second old and enforces, while
    // a stale one is 300 seconds old and does not.
    const bool live = link == Link::Live;
    return {{.installation_id = "simulated",
             .browser_name = "Chrome",
             .extension_version = "0.1.0",
             .browser_id = "chrome",
             .heartbeat_age_secs = live ? 1U : 300U,
             .enforcing = live,
             .browser_family = BrowserFamily::Chromium}};
}

TEST(SimulationState, EveryWordGivesItsStateAndAServiceThatLooksThePart) {
    const auto rows = simulation_rows();
    std::vector<std::string_view> words;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.word);
        words.push_back(row.word);
        const auto state = simulation_state_from_name(row.word);
        // Asserted rather than expected, because the next lines dereference the state.
        ASSERT_TRUE(state);
        // A word alone sets no ready time; a caller adds ready_after separately.
        EXPECT_EQ(*state, (SimulatedState{row.status, std::nullopt}));

        const auto fake = build_simulated_control(state->status);
        EXPECT_EQ(fake->status(), row.status);
        // Progress is nonzero only while downloading, so the getting_ready row expects 40 and the
        // other rows 0.
        const std::uint8_t percent = row.models == ModelPhase::Downloading ? 40 : 0;
        // Both models are expected in the same phase, in this order, since the vectors are
        // compared element by element.
        const std::vector<ModelState> models = {
            {.id = "marqo-nsfw-384", .state = row.models, .percent = percent, .flag = true},
            {.id = "nudenet-320n", .state = row.models, .percent = percent, .flag = true},
        };
        EXPECT_EQ(fake->model_states(), models);
        EXPECT_EQ(fake->connections(), connections_of(row.link));
    }
    const auto names = simulation_state_names();
    // Catches a word that the simulation knows but the table lacks, which the loop above could not
    // notice.
    EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), words);
}

// Matching is exact: a capital, a trailing space, the empty word and a status name that is no
// simulation word are all refused, and the error carries the word unchanged.
TEST(SimulationState, OtherWordsAreRefusedByName) {
    for (const char* word : {"Paused", "paused ", "", "on_hold"}) {
        SCOPED_TRACE(word);
        const auto state = simulation_state_from_name(word);
        ASSERT_FALSE(state);
        EXPECT_EQ(state.error().word, word);
    }
    EXPECT_EQ(to_string(simulation_state_from_name("Paused").error()), "unknown protection state `Paused`");
    // The text starts with "; " so that it can follow an error message directly, and it lists the
    // words in table order.
    EXPECT_EQ(known_simulation_states_text(),
              "; known states: protected, getting_ready, paused, setup_not_finished, download_failed, "
              "download_failed_stopped, download_unreachable, download_unreachable_stopped, files_damaged, "
              "files_damaged_auto, runtime_unusable, component_stopped, connection_busy, data_unavailable, "
              "resolver_unreachable, other, no_browser, browser_not_responding");
}

TEST(SimulationBackend, AnswersTheSimulatedStateUntilTheReadyTime) {
    // The start lies 250 ms past a full second on purpose. With a delay of 5 s the change is due
    // at 1'700'000'005'250 ms; a backend that dropped the milliseconds would change after 4'750 ms
    // and fail the check at 4'999 ms.
    auto clock = std::make_shared<FakeClock>(1'700'000'000'250ms);
    SimulatedState state = simulation_state_from_name("getting_ready").value();
    state.ready_after = SimulatedDelay{.secs = 5, .nanos = 0};
    const auto backend = build_simulation_backend(state, clock);

    EXPECT_EQ(backend->status(), ControlStatus::getting_ready());
    clock->advance(4'999ms);
    EXPECT_EQ(backend->status(), ControlStatus::getting_ready());
    // Now exactly 5'000 ms have passed: the ready time itself already counts as ready.
    clock->advance(1ms);
    EXPECT_EQ(backend->status(), ControlStatus::protected_());
    clock->advance(1h);
    EXPECT_EQ(backend->status(), ControlStatus::protected_());

    // Without ready_after the state does not end by itself, even after a day.
    const auto forever = build_simulation_backend(simulation_state_from_name("other").value(), clock);
    clock->advance(24h);
    EXPECT_EQ(forever->status().kind(), ControlStatus::Kind::OnHold);
}

TEST(SimulationBackend, DoesNotLoadListenOrRecover) {
    auto clock = std::make_shared<FakeClock>(1'700'000'000'000ms);
    const auto backend =
        build_simulation_backend(simulation_state_from_name("setup_not_finished").value(), clock);
    // Loading leaves the models Missing, and the call does not show up in calls() below.
    backend->load_models();
    EXPECT_EQ(backend->model_states().front().state, ModelPhase::Missing);
    EXPECT_EQ(backend->listening_port(), std::nullopt);
    EXPECT_TRUE(backend->restart_protection());
    EXPECT_TRUE(backend->repair_models());
    EXPECT_TRUE(backend->retry_start());
    // The three recovery requests report success and are recorded in order, yet they start
    // nothing. The queries made above are not recorded.
    EXPECT_EQ(backend->calls(),
              (std::vector<std::string>{"restart_protection", "repair_models", "retry_start"}));
    // Pausing does take effect, even from an on-hold state: five minutes read back as 300 seconds
    // while the clock stands still.
    backend->pause(PauseChoice::FiveMinutes);
    EXPECT_EQ(backend->status(), ControlStatus::paused(300));
}

// EXPECT_DEATH runs its statement in a child process, so the test goes on after each stop. The
// empty pattern accepts whatever is written to stderr.
TEST(SimulationBackend, AReadyTimeBeyondTheClockStopsTheProgram) {
    auto clock = std::make_shared<FakeClock>(1'700'000'000'000ms);
    SimulatedState state = simulation_state_from_name("protected").value();
    state.ready_after = SimulatedDelay{.secs = std::numeric_limits<std::uint64_t>::max(), .nanos = 0};
    EXPECT_DEATH((void)build_simulation_backend(state, clock), "");
    // The smallest delay in whole seconds that no longer fits: the clock stands at 1'700'000'000
    // s, and adding the largest signed value minus 1'699'999'999 gives that largest value plus 1.
    state.ready_after =
        SimulatedDelay{.secs = std::numeric_limits<std::int64_t>::max() - 1'699'999'999, .nanos = 0};
    EXPECT_DEATH((void)build_simulation_backend(state, clock), "");
}

}  // namespace
}  // namespace tamsel::control
