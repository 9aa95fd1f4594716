/*
 * Protection status is worked out from a plain set of inputs, and these tests fix which input wins
 * when several are wrong at once. A timed variant uses a timer kept by the caller to turn a long
 * start into a fault. A pause gate holds the current pause and its deadline, and a fault episode
 * turns a series of statuses into lost and restored events. Apart from the pause and timer
 * readings set by hand in the first table, time is passed in as whole seconds, so the tests step
 * over each limit without waiting.
 */
#include "tamsel/api/protection.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tamsel/observe/testing.hpp"

namespace tamsel::api {
namespace {

using control::ControlStatus;
using control::Fault;
using control::FaultCause;
using control::FaultReason;
using control::Recovery;
using M = control::ModelPhase;

// These arrays have static storage, so inputs that refer to them stay valid after the function or
// lambda that filled them has returned.
constexpr M k_loaded[] = {M::Loaded, M::Loaded};
// One model is already loaded: a single download is enough to change the status.
constexpr M k_downloading[] = {M::Loaded, M::Downloading};
constexpr M k_missing[] = {M::Missing, M::Loaded};
// A failed model stands beside a missing one on purpose. The rows that use it expect the failure
// to be reported, not the unfinished setup that a missing model gives on its own.
constexpr M k_failed[] = {M::Failed, M::Missing};
constexpr M k_installed[] = {M::Installed, M::Loaded};

// Paired, one live connection, everything loaded: protected.
ProtectionInputs healthy() {
    // The other fields keep their defaults, which must mean no pause, no fault and no running
    // timer, or the healthy row would not come out as protected.
    ProtectionInputs in;
    in.required_models = k_loaded;
    in.paired = 1;
    in.live = 1;
    return in;
}

// Each row starts from the healthy inputs and breaks something. Rows that break two things settle
// the order: a pause beats a missing browser, a missing browser beats a download, and a database
// fault beats a resolver fault.
TEST(ComputeProtection, EachRuleReached) {
    struct Row {
        const char* name;
        ProtectionInputs in;
        ControlStatus expected;
    };
    // Works on its own copy of the healthy inputs, so a row shows just what differs and cannot
    // affect another row.
    const auto with = [](auto change) {
        ProtectionInputs in = healthy();
        change(in);
        return in;
    };
    const std::vector<Row> rows = {
        {"healthy", healthy(), control::ControlStatus::protected_()},
        {"paused until resumed wins over every fault", with([](ProtectionInputs& in) {
             // Neither a browser nor a complete set of models is present, yet the status is a
             // plain pause. The 0 seconds do not appear in it, since this kind of pause has no
             // end.
             in.pause = {PauseMode::UntilResumed, 0};
             in.paired = in.live = 0;
             in.required_models = k_missing;
         }),
         control::ControlStatus::paused(std::nullopt)},
        {"timed pause carries the seconds left", with([](ProtectionInputs& in) {
             in.pause = {PauseMode::UntilDeadline, 42};
         }),
         control::ControlStatus::paused(42)},
        {"no paired browser, even while downloading", with([](ProtectionInputs& in) {
             // Without a browser the download does not matter: the user is told to pair one, not
             // to wait.
             in.paired = in.live = 0;
             in.required_models = k_downloading;
         }),
         control::ControlStatus::not_protected(
             {FaultReason::NoBrowser, FaultCause::NoPairedBrowser, Recovery::manual()})},
        {"paired, nobody enforcing, after the grace", with([](ProtectionInputs& in) { in.live = 0; }),
         control::ControlStatus::not_protected(
             {FaultReason::BrowserNotResponding, FaultCause::BrowserSilent, Recovery::manual()})},
        {"paired, nobody enforcing, within the grace, models loaded", with([](ProtectionInputs& in) {
             // The grace covers browsers that are paired but have not connected yet. The same
             // inputs without it give BrowserNotResponding in the row above.
             in.live = 0;
             in.start_grace = true;
         }),
         control::ControlStatus::getting_ready()},
        {"no paired browser is not helped by the grace", with([](ProtectionInputs& in) {
             in.paired = in.live = 0;
             in.start_grace = true;
         }),
         control::ControlStatus::not_protected(
             {FaultReason::NoBrowser, FaultCause::NoPairedBrowser, Recovery::manual()})},
        {"database fault", with([](ProtectionInputs& in) { in.database_fault = in.resolver_fault = true; }),
         control::ControlStatus::on_hold(
             {FaultReason::DataUnavailable, FaultCause::DatabaseWriteFailed, Recovery::none()})},
        {"resolver fault", with([](ProtectionInputs& in) { in.resolver_fault = true; }),
         control::ControlStatus::on_hold(
             {FaultReason::ResolverUnreachable, FaultCause::ResolverUnreachable, Recovery::automatic()})},
        {"a required model missing", with([](ProtectionInputs& in) { in.required_models = k_missing; }),
         control::ControlStatus::on_hold(
             {FaultReason::SetupNotFinished, FaultCause::ModelNotInstalled, Recovery::manual()})},
        {"downloading is getting ready and never times out", with([](ProtectionInputs& in) {
             // The timer reads 1,000 s, far past the 90 s limit, and is ignored while a required
             // model is downloading.
             in.required_models = k_downloading;
             in.timer_running = true;
             in.timer_elapsed_s = 1'000;
         }),
         control::ControlStatus::getting_ready()},
        {"installed, not loaded, 89 s", with([](ProtectionInputs& in) {
             in.required_models = k_installed;
             in.timer_running = true;
             in.timer_elapsed_s = 89;
         }),
         control::ControlStatus::getting_ready()},
        {"installed, not loaded, 90 s", with([](ProtectionInputs& in) {
             // The limit is inclusive: 89 s in the row above is still getting ready, and 90 s is a
             // fault.
             in.required_models = k_installed;
             in.timer_running = true;
             in.timer_elapsed_s = 90;
         }),
         control::ControlStatus::on_hold(
             {FaultReason::Other, FaultCause::StartupTimedOut, Recovery::manual()})},
        {"no required model counts as ready", with([](ProtectionInputs& in) { in.required_models = {}; }),
         control::ControlStatus::protected_()},
        {"download failed with a retry", with([](ProtectionInputs& in) {
             // The planned attempt passes through into the recovery: 120 seconds and attempt
             // figure 2 appear again in the expected status.
             in.required_models = k_failed;
             in.setup = {SetupFailure::DownloadFailed, NextAttempt{120, 2}, false};
         }),
         control::ControlStatus::on_hold(
             {FaultReason::DownloadFailed, FaultCause::DownloadFailed, Recovery::automatic(120, 2)})},
        {"download unreachable without a retry", with([](ProtectionInputs& in) {
             // With no attempt planned the recovery becomes manual, because nothing will happen by
             // itself.
             in.required_models = k_failed;
             in.setup = {SetupFailure::DownloadUnreachable, std::nullopt, false};
         }),
         control::ControlStatus::on_hold(
             {FaultReason::DownloadUnreachable, FaultCause::DownloadUnreachable, Recovery::manual()})},
        {"files damaged", with([](ProtectionInputs& in) {
             // A retry is planned here as well, but damaged files still call for manual recovery,
             // so the attempt is left out of the status.
             in.required_models = k_failed;
             in.setup = {SetupFailure::FilesDamaged, NextAttempt{120, 2}, false};
         }),
         control::ControlStatus::on_hold(
             {FaultReason::FilesDamaged, FaultCause::FileVerificationFailed, Recovery::manual()})},
        {"runtime unusable", with([](ProtectionInputs& in) {
             // The crash loop flag is set too and does not change the result. It counts in the
             // next row, where the failure kind is Other.
             in.required_models = k_failed;
             in.setup = {SetupFailure::RuntimeUnusable, std::nullopt, true};
         }),
         control::ControlStatus::on_hold(
             {FaultReason::RuntimeUnusable, FaultCause::RuntimeLoadFailed, Recovery::none()})},
        {"other failure in a crash loop", with([](ProtectionInputs& in) {
             in.required_models = k_failed;
             in.setup = {SetupFailure::Other, std::nullopt, true};
         }),
         control::ControlStatus::on_hold(
             {FaultReason::ComponentStopped, FaultCause::HelperCrashLoop, Recovery::automatic()})},
        {"failed model without a reported kind",
         with([](ProtectionInputs& in) { in.required_models = k_failed; }),
         control::ControlStatus::on_hold({FaultReason::Other, FaultCause::StartFailed, Recovery::manual()})},
    };
    // The whole status is compared, so a wrong cause or recovery fails even when the level is
    // right.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(compute_protection(row.in), row.expected);
    }
}

// Both conditions must hold: at least three failures, and the last of them no more than 120 s ago.
// Two failures are not enough even at age 0, and nine old ones would not be a fault either once
// the age passes the limit.
TEST(ResolverFault, ThreeFailuresWithin120Seconds) {
    struct Row {
        const char* name;
        std::uint32_t failures;
        std::uint64_t age_s;
        bool fault;
    };
    constexpr Row rows[] = {
        {"two failures", 2, 0, false},
        {"three, the last 120 s old", 3, 120, true},
        {"three, the last 121 s old", 3, 121, false},
        {"many, just now", 9, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(resolver_in_fault(row.failures, row.age_s), row.fault);
    }
}

TEST(ComputeProtection, GettingReadyTimesOutAfter90SecondsWithoutADownload) {
    // The timer carries the start time from one call to the next, so the calls below depend on
    // their order.
    GettingReadyTimer timer;
    ProtectionInputs in = healthy();
    in.required_models = k_installed;
    const std::uint64_t start = 1'000;
    EXPECT_EQ(compute_protection_timed(in, false, timer, start), control::ControlStatus::getting_ready());
    EXPECT_EQ(compute_protection_timed(in, false, timer, start + 89),
              control::ControlStatus::getting_ready());
    // The first call started the count at 1,000, so at 1,090 exactly 90 s have passed.
    EXPECT_EQ(compute_protection_timed(in, false, timer, start + 90),
              (control::ControlStatus::on_hold(
                  {FaultReason::Other, FaultCause::StartupTimedOut, Recovery::manual()})));

    // Any download (of any model) stops the timer; the count starts again afterwards.
    EXPECT_EQ(compute_protection_timed(in, true, timer, start + 91), control::ControlStatus::getting_ready());
    // The count starts at this call, not when the download was last seen. From start + 200, the
    // reading at 289 is 89 s and the one at 290 is 90 s.
    EXPECT_EQ(compute_protection_timed(in, false, timer, start + 200),
              control::ControlStatus::getting_ready());
    EXPECT_EQ(compute_protection_timed(in, false, timer, start + 289),
              control::ControlStatus::getting_ready());
    EXPECT_TRUE((compute_protection_timed(in, false, timer, start + 290).kind() ==
                 control::ControlStatus::Kind::OnHold));

    // Protected in between stops it too.
    ProtectionInputs ready = healthy();
    EXPECT_EQ(compute_protection_timed(ready, false, timer, start + 300),
              control::ControlStatus::protected_());
    // Counted from start + 200 this would be 189 s and a timeout. The protected status in between
    // cleared that start.
    EXPECT_EQ(compute_protection_timed(in, false, timer, start + 389),
              control::ControlStatus::getting_ready());
}

// Reading the gate and ending a pause are separate: the readings follow the clock, while taking an
// expired pause changes the gate and reports it a single time.
TEST(PauseGate, KindsDeadlinesAndExpiry) {
    struct Row {
        const char* name;
        control::PauseChoice choice;
        std::uint64_t seconds;
    };
    constexpr Row rows[] = {
        {"five minutes", control::PauseChoice::FiveMinutes, 300},
        {"thirty minutes", control::PauseChoice::ThirtyMinutes, 1'800},
        {"one hour", control::PauseChoice::OneHour, 3'600},
    };
    const std::uint64_t now = 10'000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PauseGate gate;
        gate.set_pause(row.choice, now);
        EXPECT_TRUE(gate.is_paused(now));
        EXPECT_EQ(gate.pause_remaining(now), (PauseReading{PauseMode::UntilDeadline, row.seconds}));
        // For five minutes the deadline is 10,000 + 300 = 10,300. At 10,299 one second is left,
        // and at 10,300 the pause is over, so a remaining time of 0 is not shown as paused.
        EXPECT_EQ(gate.pause_remaining(now + row.seconds - 1), (PauseReading{PauseMode::UntilDeadline, 1}));
        EXPECT_FALSE(gate.take_expired_pause(now + row.seconds - 1));
        // Past the deadline it reads as running, but only taking it ends it, once.
        EXPECT_EQ(gate.pause_state(now + row.seconds), PauseMode::Running);
        EXPECT_FALSE(gate.is_paused(now + row.seconds));
        EXPECT_TRUE(gate.take_expired_pause(now + row.seconds));
        EXPECT_FALSE(gate.take_expired_pause(now + row.seconds));
    }

    PauseGate gate;
    EXPECT_EQ(gate.pause_state(now), PauseMode::Running);
    // Resume tells whether there was a pause to end: false on a fresh gate, true below once one is
    // set.
    EXPECT_FALSE(gate.resume(now));
    gate.set_pause(control::PauseChoice::UntilResumed, now);
    // A pause without a deadline reports 0 seconds at any time, so the mode has to be read before
    // the number.
    EXPECT_EQ(gate.pause_remaining(now + 1'000'000), (PauseReading{PauseMode::UntilResumed, 0}));
    EXPECT_FALSE(gate.take_expired_pause(now + 1'000'000));
    EXPECT_TRUE(gate.resume(now));
    EXPECT_FALSE(gate.is_paused(now));

    // The deadline saturates instead of wrapping round to the past.
    gate.set_pause(control::PauseChoice::OneHour, std::numeric_limits<std::uint64_t>::max() - 10);
    // Ten seconds below the maximum, adding 3,600 would wrap to 3,589 and the pause would seem
    // long over.
    EXPECT_TRUE(gate.is_paused(std::numeric_limits<std::uint64_t>::max() - 1));
}

// An episode opens on the first fault, is replaced when the reason changes, and closes on a status
// that is not a fault. The calls share one episode and one sink, so the event counts add up
// through the test.
TEST(FaultEpisode, LostOnceperReasonAndRestoredWithTheTimeLost) {
    // The sink is not passed to the episode. It has to exist before the first update to see the
    // events.
    observe::CaptureSink events;
    FaultEpisode episode;
    const ControlStatus no_browser = control::ControlStatus::not_protected(
        {FaultReason::NoBrowser, FaultCause::NoPairedBrowser, Recovery::manual()});
    const ControlStatus silent = control::ControlStatus::not_protected(
        {FaultReason::BrowserNotResponding, FaultCause::BrowserSilent, Recovery::manual()});

    // Being protected from the start restores nothing, so no event is written.
    episode.update(control::ControlStatus::protected_(), 100);
    EXPECT_EQ(events.count("protection.restored"), 0u);

    episode.update(no_browser, 100);
    // The same reason again, 10 s later, stays within the open episode.
    episode.update(no_browser, 110);
    ASSERT_EQ(events.count("protection.lost"), 1u);
    const auto lost = events.last("protection.lost");
    EXPECT_EQ(lost->fields.at("level").as_text(), "not_protected");
    EXPECT_EQ(lost->fields.at("reason").as_text(), "no_browser");
    EXPECT_EQ(lost->fields.at("code").as_text(), "NO_PAIRED_BROWSER");
    EXPECT_EQ(lost->fields.at("recovery").as_text(), "manual");

    // A new reason is a new loss, although protection was not restored in between.
    episode.update(silent, 120);
    EXPECT_EQ(events.count("protection.lost"), 2u);
    // A change of cause under the same reason is the same episode.
    episode.update(control::ControlStatus::not_protected(
                       {FaultReason::BrowserNotResponding, FaultCause::StartFailed, Recovery::none()}),
                   125);
    EXPECT_EQ(events.count("protection.lost"), 2u);

    episode.update(control::ControlStatus::paused(std::nullopt), 150);
    ASSERT_EQ(events.count("protection.restored"), 1u);
    const auto restored = events.last("protection.restored");
    EXPECT_EQ(restored->fields.at("level").as_text(), "paused");
    // The time runs from the latest reason: 150 - 120 = 30. Counting from the first loss at 100
    // would give 50.
    EXPECT_EQ(restored->fields.at("lost_s").as_int(), 30u);
    // The pause already closed the episode, so moving on to protected adds no second event.
    episode.update(control::ControlStatus::protected_(), 160);
    EXPECT_EQ(events.count("protection.restored"), 1u);

    // A clock that went back gives 0, not a wrapped figure.
    episode.update(control::ControlStatus::on_hold(
                       {FaultReason::Other, FaultCause::StartupTimedOut, Recovery::manual()}),
                   500);
    episode.update(control::ControlStatus::protected_(), 400);
    EXPECT_EQ(events.last("protection.restored")->fields.at("lost_s").as_int(), 0u);
}

}  // namespace
}  // namespace tamsel::api
