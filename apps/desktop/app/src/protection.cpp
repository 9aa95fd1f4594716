#include "tamsel/desktop/app/protection.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

namespace tamsel::desktop {

using control::ControlStatus;
using Kind = ControlStatus::Kind;

namespace {

bool is_hold(const ControlStatus& status) {
    return status.kind() == Kind::OnHold || status.kind() == Kind::NotProtected;
}

// Every hold the service reports carries a retry plan (automatic, manual or none), so a shown hold is
// never settled: only a status that is no hold is.
bool settled(const TakenStatus& taken) { return !is_hold(taken.value); }

// From `from` to `now`; zero when the clock reads earlier.
std::uint64_t elapsed_ms(Instant from, Instant now) {
    return now > from ? static_cast<std::uint64_t>(now - from) : 0;
}
std::uint64_t elapsed_secs(Instant from, Instant now) { return elapsed_ms(from, now) / 1000; }

void show(ShownProtection& state, const ControlStatus& status, Instant now) {
    state.shown = TakenStatus{status, now};
}

// When a retry's next attempt comes, on the App's clock, for a plan read at `seen`.
Instant attempt_instant(Instant seen, std::uint64_t secs) {
    constexpr std::uint64_t largest = std::numeric_limits<Instant>::max() / 2000;
    return seen + static_cast<Instant>(std::min(secs, largest) * 1000);
}

// Reason, cause, retry plan and attempt number the same, and an automatic retry's next attempt at
// the same instant: the seconds to it count down between two reads of one unchanged hold.
bool same_hold(const ShownProtection& state, const ControlStatus& status, Instant now) {
    const control::Fault& before = *state.pending_hold->value.fault();
    const control::Fault& after = *status.fault();
    if (before.reason != after.reason || before.cause != after.cause) return false;
    const auto* planned = std::get_if<control::Recovery::Automatic>(&before.recovery.value);
    const auto* replanned = std::get_if<control::Recovery::Automatic>(&after.recovery.value);
    if (planned == nullptr || replanned == nullptr) return before.recovery == after.recovery;
    if (planned->attempt != replanned->attempt) return false;
    if (!planned->next_attempt_secs || !replanned->next_attempt_secs)
        return planned->next_attempt_secs == replanned->next_attempt_secs;
    const Instant first = attempt_instant(state.pending_seen, *planned->next_attempt_secs);
    const Instant second = attempt_instant(now, *replanned->next_attempt_secs);
    return (first > second ? first - second : second - first) <= k_next_attempt_slack_ms;
}

}  // namespace

void apply_protection(ShownProtection& state, const ControlStatus& status, Instant now) {
    if (!state.shown) {
        show(state, status, now);
        return;
    }
    if (!is_hold(status)) {
        if (settled(*state.shown)) {
            state.pending_hold.reset();
            show(state, status, now);
            return;
        }
        if (status.kind() == Kind::Protected) {
            if (state.protected_confirmations < 255) ++state.protected_confirmations;
            if (state.protected_confirmations < k_protected_confirmations_needed) return;
            state.protected_confirmations = 0;
            show(state, status, now);
            return;
        }
        state.protected_confirmations = 0;
        show(state, status, now);
        return;
    }
    if (!settled(*state.shown)) {
        state.protected_confirmations = 0;
        show(state, status, now);
        return;
    }
    const bool same = state.pending_hold && same_hold(state, status, now);
    state.pending_seen = now;
    if (!same) {
        state.pending_hold = TakenStatus{status, now};
        return;
    }
    state.pending_hold->value = status;
    if (now - state.pending_hold->since >= k_hold_debounce_ms) {
        state.pending_hold.reset();
        show(state, status, now);
    }
}

ProtectionView protection_state_now(const ShownProtection& state, Instant now) {
    if (!state.shown) return ProtectionView{};
    const ControlStatus& status = state.shown->value;
    switch (status.kind()) {
        case Kind::GettingReady:
            return ProtectionView{.kind = ShownKind::GettingReady};
        case Kind::Protected:
            return ProtectionView{.kind = ShownKind::Protected};
        case Kind::Paused: {
            const auto& paused = std::get<ControlStatus::Paused>(status.value);
            ProtectionView view{.kind = ShownKind::Paused};
            if (paused.remaining_secs) {
                const std::uint64_t gone = elapsed_secs(state.shown->since, now);
                view.remaining_secs = *paused.remaining_secs > gone ? *paused.remaining_secs - gone : 0;
                const std::uint64_t gone_ms = elapsed_ms(state.shown->since, now);
                constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max() / 1000;
                const std::uint64_t limit_ms = std::min(*paused.remaining_secs, largest) * 1000;
                view.remaining_ms = limit_ms > gone_ms ? limit_ms - gone_ms : 0;
            }
            return view;
        }
        case Kind::OnHold:
            return ProtectionView{.kind = ShownKind::OnHold, .fault = *status.fault()};
        case Kind::NotProtected:
            return ProtectionView{.kind = ShownKind::NotProtected, .fault = *status.fault()};
    }
    return ProtectionView{};
}

void HoldAlarm::update(const ProtectionView& view, Instant now) {
    switch (view.kind) {
        case ShownKind::GettingReady:
            return;
        case ShownKind::Protected:
        case ShownKind::Paused:
            since.reset();
            if (fired) protection_back = true;
            fired = false;
            return;
        case ShownKind::OnHold:
        case ShownKind::NotProtected:
            break;
    }
    if (!since) {
        since = now;
        fired = false;
        kind = view.kind;
    } else if (kind != view.kind) {
        // A toast already raised stays raised, so that protection coming back withdraws it.
        since = now;
        kind = view.kind;
    }
    if (fired) return;
    const std::uint64_t delay = kind == ShownKind::OnHold ? on_hold_secs : not_protected_secs;
    if (elapsed_secs(*since, now) >= delay) {
        fired = true;
        fired_kind = kind == ShownKind::OnHold ? FiredKind::OnHold : FiredKind::NotProtected;
    }
}

bool HoldAlarm::take_protection_back() { return std::exchange(protection_back, false); }

FiredKind HoldAlarm::take_fired_kind() { return std::exchange(fired_kind, FiredKind::None); }

}  // namespace tamsel::desktop
