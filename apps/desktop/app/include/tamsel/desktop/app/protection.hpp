#pragma once
// The protection state that the window and the tray show: the last status taken over from the
// service, with the pause countdown running on between refreshes and a fault that comes and goes
// kept off the screen until it has lasted; and the alarm that says when a lasting fault deserves a
// toast and when protection came back after one.
//
// Instants are milliseconds on the App's monotonic clock. All pure; the App owns the values.

#include <cstdint>
#include <optional>
#include <string>

#include "tamsel/control/status.hpp"
#include "tamsel/protocol/words.hpp"

namespace tamsel::desktop {

using Instant = std::int64_t;  // monotonic milliseconds

// The shown kinds are the protection states of the service's own vocabulary (protected first).
using ShownKind = protocol::ProtectionState;

struct ProtectionView {
    ShownKind kind = ShownKind::GettingReady;
    // Paused until a time: the time left now, in whole seconds (any fraction counts as one) and in
    // milliseconds; both absent when paused until resumed or not paused.
    std::optional<std::uint64_t> remaining_secs{};
    std::optional<std::uint64_t> remaining_ms{};
    // The two holds: reason, cause and retry plan (next attempt and attempt number included).
    std::optional<control::Fault> fault{};

    bool operator==(const ProtectionView&) const = default;
};

struct TakenStatus {
    control::ControlStatus value{};
    Instant since = 0;  // when it was taken over
};

// The status fields that the refresh keeps.
struct ShownProtection {
    std::optional<TakenStatus> shown{};         // absent before the first status
    std::optional<TakenStatus> pending_hold{};  // a hold seen but not yet shown; `since` = first seen
    Instant pending_seen = 0;                   // when the pending hold was last seen
    std::uint8_t protected_confirmations = 0;   // saturates at 255
};

// A hold must be seen unchanged this long before it replaces a settled state.
inline constexpr Instant k_hold_debounce_ms = 5'000;
// The service counts a retry's next attempt down in whole seconds; two sightings of a hold name the
// same attempt when the instants they give for it agree this closely.
inline constexpr Instant k_next_attempt_slack_ms = 2'000;
// Protected statuses in a row that clear a shown hold.
inline constexpr std::uint8_t k_protected_confirmations_needed = 2;

// Takes a new status over, holding back a hold that has not lasted and a recovery not yet confirmed.
void apply_protection(ShownProtection& state, const control::ControlStatus& status, Instant now);

// What to show at `now`. A clock that went back since the status was taken counts no time.
[[nodiscard]] ProtectionView protection_state_now(const ShownProtection& state, Instant now);

enum class FiredKind : std::uint8_t { OnHold = 0, NotProtected = 1, None = 2 };

// Fires once per lasting hold: after `on_hold_secs` on hold or `not_protected_secs` not protected,
// timing again when the kind changes. Protection seen after a firing sets `protection_back`, which
// withdraws the toast.
struct HoldAlarm {
    std::uint64_t on_hold_secs = 120;
    std::uint64_t not_protected_secs = 60;
    std::optional<Instant> since{};
    ShownKind kind = ShownKind::OnHold;  // the kind being timed
    bool fired = false;
    bool protection_back = false;
    FiredKind fired_kind = FiredKind::None;

    void update(const ProtectionView& view, Instant now);
    // Both give the flag and clear it.
    [[nodiscard]] bool take_protection_back();
    [[nodiscard]] FiredKind take_fired_kind();
};

}  // namespace tamsel::desktop
