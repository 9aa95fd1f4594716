/*
 * Checks the path from raw protection statuses to what the user sees and is alerted to.
 * apply_protection folds each status and its time into a ShownProtection, protection_state_now
 * turns that into a ProtectionView for a given moment, and HoldAlarm watches such views to decide
 * when a lasting hold deserves an alert. Both ShownProtection and HoldAlarm carry timing from one
 * call to the next, so the tests feed them ordered sequences and start each sequence with a new
 * object. All times are plain millisecond values passed in; no clock is read.
 */
#include "tamsel/desktop/app/protection.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tamsel::desktop {
namespace {

using control::ControlStatus;
using control::Fault;
using control::FaultCause;
using control::FaultReason;
using control::Recovery;

// Recovery defaults to automatic without a next attempt, which makes k_busy and k_damaged holds
// that retry; k_stopped is the one that waits for the user.
Fault fault(FaultReason reason, FaultCause cause, Recovery recovery = Recovery::automatic()) {
    return Fault{.reason = reason, .cause = cause, .recovery = recovery};
}
const Fault k_busy = fault(FaultReason::ConnectionBusy, FaultCause::PortUnavailable);
const Fault k_damaged = fault(FaultReason::FilesDamaged, FaultCause::FileVerificationFailed);
const Fault k_stopped = fault(FaultReason::ComponentStopped, FaultCause::HelperCrashLoop, Recovery::manual());

// One status read at a time (ms); `shown` is what the view shows right after it.
struct Step {
    ControlStatus status;
    Instant at;
    ShownKind shown;
    // Left out for kinds that carry no fault, so those steps also check that no fault is left
    // behind in the view.
    std::optional<FaultReason> reason = std::nullopt;
};

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

// Two rules work against flicker. A new hold must last 5 s before it replaces a settled status,
// and a shown retrying hold needs two protected statuses in a row before it clears. Getting ready,
// paused and another hold skip the second rule and replace a shown hold at once.
TEST(ApplyProtection, DebouncesHoldsAndConfirmsRecovery) {
    const auto on_hold = [](const Fault& f) { return ControlStatus::on_hold(f); };
    // In the 5 s case the hold starts at 1'000, so 5'999 is 4,999 ms and stays hidden while 6'000
    // is 5,000 ms and shows. Whether two holds are the same depends on more than the reason:
    // without an attempt number, a next attempt in 30 s and one in 20 s are different holds, but
    // with the same attempt number the seconds may count down from 60 to 55 and the timing goes
    // on. A changed attempt number starts it again.
    const Sequence sequences[] = {
        {"the first status is shown at once, even a hold",
         {{on_hold(k_busy), 0, ShownKind::OnHold, FaultReason::ConnectionBusy}}},
        {"a hold flickering between two reasons never shows",
         {{ControlStatus::protected_(), 0, ShownKind::Protected},
          {on_hold(k_busy), 1'000, ShownKind::Protected},
          {on_hold(k_damaged), 2'000, ShownKind::Protected},
          {on_hold(k_busy), 3'000, ShownKind::Protected},
          {on_hold(k_damaged), 7'000, ShownKind::Protected},
          {on_hold(k_busy), 12'000, ShownKind::Protected}}},
        {"the same hold kept for 5 s shows, not before",
         {{ControlStatus::protected_(), 0, ShownKind::Protected},
          {on_hold(k_busy), 1'000, ShownKind::Protected},
          {on_hold(k_busy), 5'999, ShownKind::Protected},
          {on_hold(k_busy), 6'000, ShownKind::OnHold, FaultReason::ConnectionBusy}}},
        {"a hold that goes away before 5 s is forgotten",
         {{ControlStatus::protected_(), 0, ShownKind::Protected},
          {on_hold(k_busy), 1'000, ShownKind::Protected},
          {ControlStatus::protected_(), 2'000, ShownKind::Protected},
          {on_hold(k_busy), 6'500, ShownKind::Protected},
          {on_hold(k_busy), 11'500, ShownKind::OnHold, FaultReason::ConnectionBusy}}},
        {"a different next attempt counts as a different hold",
         {{ControlStatus::protected_(), 0, ShownKind::Protected},
          {on_hold(fault(FaultReason::ConnectionBusy, FaultCause::PortUnavailable, Recovery::automatic(30))),
           0, ShownKind::Protected},
          {on_hold(fault(FaultReason::ConnectionBusy, FaultCause::PortUnavailable, Recovery::automatic(20))),
           6'000, ShownKind::Protected}}},
        {"a retry whose next attempt counts down is one hold and shows after 5 s",
         {{ControlStatus::getting_ready(), 0, ShownKind::GettingReady},
          {on_hold(fault(FaultReason::DownloadUnreachable, FaultCause::DownloadUnreachable, Recovery::automatic(60, 1))),
           1'000, ShownKind::GettingReady},
          {on_hold(fault(FaultReason::DownloadUnreachable, FaultCause::DownloadUnreachable, Recovery::automatic(58, 1))),
           3'400, ShownKind::GettingReady},
          {on_hold(fault(FaultReason::DownloadUnreachable, FaultCause::DownloadUnreachable, Recovery::automatic(56, 1))),
           5'000, ShownKind::GettingReady},
          {on_hold(fault(FaultReason::DownloadUnreachable, FaultCause::DownloadUnreachable, Recovery::automatic(55, 1))),
           6'000, ShownKind::OnHold, FaultReason::DownloadUnreachable}}},
        {"a retry with another attempt number is another hold",
         {{ControlStatus::getting_ready(), 0, ShownKind::GettingReady},
          {on_hold(fault(FaultReason::DownloadUnreachable, FaultCause::DownloadUnreachable, Recovery::automatic(60, 1))),
           1'000, ShownKind::GettingReady},
          {on_hold(fault(FaultReason::DownloadUnreachable, FaultCause::DownloadUnreachable, Recovery::automatic(55, 2))),
           6'000, ShownKind::GettingReady}}},
        {"one protected status after a retrying hold keeps it, the second clears it",
         {{on_hold(k_busy), 0, ShownKind::OnHold, FaultReason::ConnectionBusy},
          {ControlStatus::protected_(), 1'000, ShownKind::OnHold, FaultReason::ConnectionBusy},
          {ControlStatus::protected_(), 2'000, ShownKind::Protected}}},
        {"a hold between two protected statuses starts the count again",
         {{on_hold(k_busy), 0, ShownKind::OnHold, FaultReason::ConnectionBusy},
          {ControlStatus::protected_(), 1'000, ShownKind::OnHold, FaultReason::ConnectionBusy},
          {on_hold(k_busy), 2'000, ShownKind::OnHold, FaultReason::ConnectionBusy},
          {ControlStatus::protected_(), 3'000, ShownKind::OnHold, FaultReason::ConnectionBusy},
          {ControlStatus::protected_(), 4'000, ShownKind::Protected}}},
        {"while a hold is shown another hold replaces it at once",
         {{on_hold(k_busy), 0, ShownKind::OnHold, FaultReason::ConnectionBusy},
          {ControlStatus::not_protected(k_stopped), 500, ShownKind::NotProtected,
           FaultReason::ComponentStopped}}},
        {"getting ready and paused replace a shown hold at once",
         {{on_hold(k_busy), 0, ShownKind::OnHold, FaultReason::ConnectionBusy},
          {ControlStatus::getting_ready(), 500, ShownKind::GettingReady},
          {ControlStatus::protected_(), 600, ShownKind::Protected},
          {on_hold(k_busy), 700, ShownKind::Protected},
          {on_hold(k_busy), 5'700, ShownKind::OnHold, FaultReason::ConnectionBusy},
          {ControlStatus::paused(std::nullopt), 5'800, ShownKind::Paused}}},
    };
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // The state must be new for each sequence, because the first status ever applied is shown
        // at once and would otherwise be debounced against the previous sequence.
        ShownProtection state;
        for (const auto& step : sequence.steps) {
            SCOPED_TRACE(step.at);
            // The status is applied before the view is read, both at the same time, so a limit
            // reached in this very step already shows.
            apply_protection(state, step.status, step.at);
            const ProtectionView view = protection_state_now(state, step.at);
            EXPECT_EQ(view.kind, step.shown);
            // An absent fault becomes nullopt. After one protected status the held view must still
            // carry its old reason, and this comparison checks that as well.
            EXPECT_EQ(view.fault ? std::optional(view.fault->reason) : std::nullopt, step.reason);
        }
    }
}

// The remaining time is worked out when the view is read, from the status and the time since it
// was taken, so it falls without a new status arriving.
TEST(ProtectionStateNow, CountsThePauseDownBetweenStatuses) {
    struct Row {
        const char* name;
        std::optional<std::uint64_t> remaining;
        Instant taken_at;
        Instant now;
        std::optional<std::uint64_t> shown;
        std::optional<std::uint64_t> shown_ms;
    };
    // Elapsed time is cut to whole seconds for the seconds value only: 999 ms after a reading of
    // 1800 s it still says 1800, while the milliseconds say 1'799'001. Both stop at zero when 90 s
    // have passed of a 30 s pause. For UINT64_MAX the product with 1000 would overflow, so the
    // milliseconds count down from the largest whole second that fits, here less 1'000 for the
    // second that has passed.
    const Row rows[] = {
        {"1800 s read 10 s ago", 1800, 5'000, 15'000, 1790, 1'790'000},
        {"part of a second counts no second", 1800, 5'000, 5'999, 1800, 1'799'001},
        {"run out shows zero", 30, 0, 90'000, 0, 0},
        {"a clock gone back counts no time", 1800, 20'000, 10'000, 1800, 1'800'000},
        {"until resumed has no remaining time", std::nullopt, 0, 60'000, std::nullopt, std::nullopt},
        {"a limit beyond the millisecond range", UINT64_MAX, 0, 1'000, UINT64_MAX - 1,
         UINT64_MAX / 1000 * 1000 - 1'000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ShownProtection state;
        apply_protection(state, ControlStatus::paused(row.remaining), row.taken_at);
        const ProtectionView view = protection_state_now(state, row.now);
        EXPECT_EQ(view.kind, ShownKind::Paused);
        EXPECT_EQ(view.remaining_secs, row.shown);
        EXPECT_EQ(view.remaining_ms, row.shown_ms);
    }
}

TEST(ProtectionStateNow, CopiesTheHoldAndReadsGettingReadyBeforeAnyStatus) {
    ShownProtection state;
    // A state that has seen no status already yields a usable view, so callers need no special
    // case at startup.
    EXPECT_EQ(protection_state_now(state, 0), ProtectionView{.kind = ShownKind::GettingReady});
    const Fault planned =
        fault(FaultReason::DownloadFailed, FaultCause::DownloadFailed, Recovery::automatic(45, 3));
    apply_protection(state, ControlStatus::not_protected(planned), 0);
    // Nine seconds later the fault still says 45 s to the next attempt: the hold is copied as it
    // came, unlike a pause, which is counted down.
    EXPECT_EQ(protection_state_now(state, 9'000),
              (ProtectionView{.kind = ShownKind::NotProtected, .fault = planned}));
}

// An alert needs 120 s on hold or 60 s not protected. Protection coming back is reported only if
// an alert fired earlier, so the user hears no good news about a problem never announced.
TEST(HoldAlarm, FiresOncePerLastingHoldAndReportsProtectionBack) {
    const ProtectionView on_hold{.kind = ShownKind::OnHold, .fault = k_busy};
    const ProtectionView not_protected{.kind = ShownKind::NotProtected, .fault = k_stopped};
    const ProtectionView safe{.kind = ShownKind::Protected};
    const ProtectionView starting{.kind = ShownKind::GettingReady};
    struct Tick {
        // Points at one of the views above, which outlive the table.
        const ProtectionView* view;
        Instant at;
        FiredKind fired;  // taken right after the update
        bool back;
    };
    struct Row {
        const char* name;
        std::vector<Tick> ticks;
    };
    // A change of kind restarts the timing: on hold again from 150'000, the alert comes at 270'000
    // and not a millisecond sooner. Once an alert has fired, a further change does not fire a
    // second one: on hold from 61'000 to 200'000 is 139 s, yet nothing comes, and the return at
    // 201'000 is still reported. Getting ready leaves the start time alone, so a hold from 0 fires
    // at 120'000 despite the gap at 60'000.
    const Row rows[] = {
        {"on hold fires once at 120 s",
         {{&on_hold, 0, FiredKind::None, false},
          {&on_hold, 119'999, FiredKind::None, false},
          {&on_hold, 120'000, FiredKind::OnHold, false},
          {&on_hold, 500'000, FiredKind::None, false}}},
        {"not protected fires at 60 s",
         {{&not_protected, 1'000, FiredKind::None, false},
          {&not_protected, 61'000, FiredKind::NotProtected, false}}},
        {"a change of kind restarts the timing",
         {{&on_hold, 0, FiredKind::None, false},
          {&not_protected, 100'000, FiredKind::None, false},
          {&on_hold, 150'000, FiredKind::None, false},
          {&on_hold, 269'999, FiredKind::None, false},
          {&on_hold, 270'000, FiredKind::OnHold, false}}},
        {"protected after firing is reported back once",
         {{&not_protected, 0, FiredKind::None, false},
          {&not_protected, 60'000, FiredKind::NotProtected, false},
          {&safe, 61'000, FiredKind::None, true},
          {&safe, 62'000, FiredKind::None, false}}},
        {"a toast raised before a change of kind is withdrawn when protection comes back",
         {{&not_protected, 0, FiredKind::None, false},
          {&not_protected, 60'000, FiredKind::NotProtected, false},
          {&on_hold, 61'000, FiredKind::None, false},
          {&on_hold, 200'000, FiredKind::None, false},
          {&safe, 201'000, FiredKind::None, true}}},
        {"protected before firing reports nothing and stops the timing",
         {{&on_hold, 0, FiredKind::None, false},
          {&safe, 100'000, FiredKind::None, false},
          {&on_hold, 110'000, FiredKind::None, false},
          {&on_hold, 229'999, FiredKind::None, false}}},
        {"getting ready neither stops nor starts the timing",
         {{&on_hold, 0, FiredKind::None, false},
          {&starting, 60'000, FiredKind::None, false},
          {&on_hold, 120'000, FiredKind::OnHold, false}}},
        {"a clock gone back counts no time",
         {{&on_hold, 100'000, FiredKind::None, false}, {&on_hold, 50'000, FiredKind::None, false}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The alarm remembers its start time and whether it has fired, so each row needs its own.
        HoldAlarm alarm;
        for (const auto& tick : row.ticks) {
            SCOPED_TRACE(tick.at);
            alarm.update(*tick.view, tick.at);
            // Both results are taken on every tick, after the update, so each tick reports its own
            // event and nothing waits for a later one.
            EXPECT_EQ(alarm.take_fired_kind(), tick.fired);
            EXPECT_EQ(alarm.take_protection_back(), tick.back);
        }
    }
}

}  // namespace
}  // namespace tamsel::desktop
