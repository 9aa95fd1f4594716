#pragma once
// Whether the service can vouch that every image of the paired browsers is checked: the protection
// state computed from what was measured (pause, models, connections, store and resolver health),
// the pause gate behind the pause and resume operations, the getting-ready timer and the fault
// episode that logs when protection was lost and when it came back. Times are Unix seconds.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "tamsel/control/records.hpp"
#include "tamsel/control/status.hpp"

namespace tamsel::api {

inline constexpr std::uint64_t k_getting_ready_timeout_s = 90;
inline constexpr std::uint64_t k_start_grace_s = 45;
// Consecutive resolver failures that put protection on hold while the last is recent.
inline constexpr std::uint32_t k_resolver_fault_failures = 3;
inline constexpr std::uint64_t k_resolver_fault_window_s = 121;

// Why the model manager's setup is failing.
enum class SetupFailure : std::uint8_t {
    DownloadFailed = 0,
    DownloadUnreachable = 1,
    FilesDamaged = 2,
    RuntimeUnusable = 3,
    Other = 4,
};

// The next attempt the model manager planned, passed through to the desktop unchanged.
struct NextAttempt {
    std::optional<std::uint64_t> secs{};
    std::optional<std::uint32_t> attempt{};
    friend bool operator==(const NextAttempt&, const NextAttempt&) = default;
};

struct SetupReport {
    std::optional<SetupFailure> failure{};
    std::optional<NextAttempt> retry{};  // present when a retry is scheduled
    bool crash_loop = false;             // the inference host keeps crashing
    friend bool operator==(const SetupReport&, const SetupReport&) = default;
};

enum class PauseMode : std::uint8_t { UntilResumed = 0, UntilDeadline = 1, Running = 2 };

// What the pause gate reads now: running, paused until resumed, or timed with the seconds left.
struct PauseReading {
    PauseMode mode = PauseMode::Running;
    std::uint64_t remaining_secs = 0;  // for UntilDeadline
    friend bool operator==(const PauseReading&, const PauseReading&) = default;
};

struct ProtectionInputs {
    SetupReport setup{};
    bool timer_running = false;
    std::uint64_t timer_elapsed_s = 0;
    PauseReading pause{};
    std::span<const control::ModelPhase> required_models{};
    std::uint64_t paired = 0;
    std::uint64_t live = 0;
    bool start_grace = false;  // the service started less than 45 s ago
    bool database_fault = false;
    bool resolver_fault = false;
};

// The resolver fault flag: 3 or more failures in a row, the last one less than 121 s old.
[[nodiscard]] constexpr bool resolver_in_fault(std::uint32_t consecutive_failures,
                                               std::uint64_t last_failure_age_s) noexcept {
    return consecutive_failures >= k_resolver_fault_failures &&
           last_failure_age_s < k_resolver_fault_window_s;
}

// Pure: the state for these inputs.
[[nodiscard]] control::ControlStatus compute_protection(const ProtectionInputs& inputs);

// The pause of the whole service. Every member may be called from any thread.
class PauseGate {
public:
    void set_pause(control::PauseChoice choice, std::uint64_t now);
    // Back to running; true when it was paused (a timed pause past its deadline counts as running).
    bool resume(std::uint64_t now);
    [[nodiscard]] PauseMode pause_state(std::uint64_t now) const;
    [[nodiscard]] PauseReading pause_remaining(std::uint64_t now) const;
    [[nodiscard]] bool is_paused(std::uint64_t now) const;
    // Ends a timed pause whose deadline has come; true exactly when it did.
    bool take_expired_pause(std::uint64_t now);

private:
    mutable std::mutex m_lock;
    PauseMode m_mode = PauseMode::Running;
    std::uint64_t m_deadline = 0;
};

// How long the models have been getting ready without a download under way.
class GettingReadyTimer {
public:
    struct Reading {
        bool running = false;
        std::uint64_t elapsed_s = 0;
    };
    // Starts the timer unless it runs, and gives its reading.
    Reading run(std::uint64_t now);
    void stop();

private:
    std::mutex m_lock;
    bool m_running = false;
    std::uint64_t m_start = 0;
};

// The state with the getting-ready timer: computed once without it; a getting-ready answer with no
// model downloading (`any_downloading` counts every model, required or not) runs the timer, any
// other answer stops it; then computed again with the timer's reading.
[[nodiscard]] control::ControlStatus compute_protection_timed(ProtectionInputs inputs, bool any_downloading,
                                                              GettingReadyTimer& timer, std::uint64_t now);

// The open episode of lost protection: protection.lost when protection goes (or goes for another
// reason), protection.restored when it comes back.
class FaultEpisode {
public:
    void update(const control::ControlStatus& status, std::uint64_t now);

private:
    std::mutex m_lock;
    std::optional<control::FaultReason> m_reason{};
    std::uint64_t m_since = 0;
};

}  // namespace tamsel::api
