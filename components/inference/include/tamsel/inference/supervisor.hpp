#pragma once
// The supervisor of the inference host: after the host fails it relaunches it after a back-off that
// doubles with each failure, counts failures inside a time window, and after too many stops
// relaunching for a quiet period (the crash loop), then makes one fresh start. It starts no process
// itself: the model tasks hand it the two actions that drop the host's sessions and relaunch it, a
// spawner that runs the relaunch on a worker, and the clock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "tamsel/core/words.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::inference {

// All times in whole seconds; the supervisor measures them in milliseconds, so a delay is never cut
// short to the next tick of the second.
struct RestartPolicy {
    std::uint64_t backoff_base_s = 1;
    std::uint64_t backoff_max_s = 30;
    std::uint64_t window_s = 60;
    std::uint64_t quiet_s = 0;
    std::uint32_t max_attempts = 5;

    bool operator==(const RestartPolicy&) const = default;
};

// {1, 30, 60, quiet, 5}.
[[nodiscard]] RestartPolicy daemon_restart_policy(std::uint64_t quiet_s) noexcept;

// min(max, base * 2^min(n - 1, 32)), saturating; n counts failures from 1.
[[nodiscard]] std::uint64_t backoff_seconds(const RestartPolicy& policy, std::uint32_t failure) noexcept;

enum class SupervisorStateKind : std::uint8_t { Idle = 0, BackingOff = 1, Relaunching = 2, CrashLoop = 3 };
constexpr auto enum_words(core::WordsOf<SupervisorStateKind>) {
    return core::word_table<SupervisorStateKind>("idle", "backing_off", "relaunching", "crash_loop");
}

struct SupervisorState {
    SupervisorStateKind kind = SupervisorStateKind::Idle;
    std::uint64_t at_ms = 0;  // monotonic; BackingOff: when the relaunch is due; CrashLoop: since when

    bool operator==(const SupervisorState&) const = default;
};

// Whatever counts the host's failures; any thread may ask.
class HelperFailureSource {
public:
    virtual ~HelperFailureSource() = default;
    [[nodiscard]] virtual std::uint64_t failure_generation() const = 0;
};

// Implemented by the model tasks. Called on the ticking thread or on a relaunch worker, never under
// the supervisor's lock.
class HelperActions {
public:
    virtual ~HelperActions() = default;
    // Forget every session held in the host; models count as not loaded until it is back.
    virtual void drop_sessions() = 0;
    // Start the host again and load the required models into it; true when it is up with them.
    virtual bool relaunch() = 0;
};

class TaskSpawner {
public:
    virtual ~TaskSpawner() = default;
    virtual void spawn(std::function<void()> task) = 0;
};

class HelperSupervisor : public std::enable_shared_from_this<HelperSupervisor> {
public:
    static std::shared_ptr<HelperSupervisor> create(std::shared_ptr<const HelperFailureSource> helper,
                                                    RestartPolicy policy);

    // One pass of the model tasks; blocks only on the supervisor's own lock.
    void tick(const std::shared_ptr<HelperActions>& actions, TaskSpawner& spawner,
              const std::shared_ptr<platform::Clock>& clock);
    // The models start over: back to Idle, and a relaunch in flight is discarded.
    void reset();

    [[nodiscard]] bool failure_pending() const;
    [[nodiscard]] bool helper_down() const;
    [[nodiscard]] bool in_crash_loop() const;
    // Seconds left of the quiet period while in the crash loop, rounded up (0 once passed).
    [[nodiscard]] std::optional<std::uint64_t> quiet_remaining(std::uint64_t now_ms) const;
    [[nodiscard]] SupervisorState state() const;
    [[nodiscard]] std::uint32_t failures() const;

private:
    HelperSupervisor(std::shared_ptr<const HelperFailureSource> helper, RestartPolicy policy);
    void count_failure(std::uint64_t now_ms);
    void start_relaunch(const std::shared_ptr<HelperActions>& actions, TaskSpawner& spawner,
                        const std::shared_ptr<platform::Clock>& clock);
    void run_relaunch(HelperActions& actions, platform::Clock& clock, std::uint64_t epoch);

    std::shared_ptr<const HelperFailureSource> m_helper;
    mutable std::mutex m_mutex;
    std::optional<std::uint64_t> m_window_start;
    SupervisorState m_state;
    std::uint32_t m_failures = 0;
    RestartPolicy m_policy;
    std::atomic<std::uint64_t> m_noted_generation{0};
    std::atomic<std::uint64_t> m_epoch{0};
};

// The clock's monotonic reading in milliseconds.
[[nodiscard]] std::uint64_t supervisor_now_ms(const platform::Clock& clock) noexcept;

}  // namespace tamsel::inference
