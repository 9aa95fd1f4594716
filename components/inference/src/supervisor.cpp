/*
 * Decides when a failed helper is relaunched, with growing delays, and when to stop trying for a
 * while. The helper's failure generation is compared with the last one noted; tick turns a
 * difference into a state change and, when a relaunch is due, spawns a task that runs it and
 * records the outcome. State, failure count and window start are shared under one mutex, while the
 * noted generation and the epoch are read without it. A reset raises the epoch, by which a
 * relaunch task recognises that its result is stale. Progress depends on tick being called
 * repeatedly.
 */
#include "tamsel/inference/supervisor.hpp"

#include <limits>

#include "tamsel/observe/events.hpp"

namespace tamsel::inference {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Compares with the room left instead of adding first, since the sum itself could wrap. Huge
// policy values therefore mean a time that is never reached, not one already past.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? kMax : product;
}
// Gives zero when `then` lies ahead of `now`; a plain unsigned subtraction would yield a huge
// elapsed time and end every wait at once.
std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now >= then ? now - then : 0; }
std::uint64_t ms_of(std::uint64_t seconds) { return saturating_mul(seconds, 1000); }

observe::Cause crash_loop_cause() {
    return observe::Cause{
        .domain = "helper", .kind = "crash_loop", .code = std::nullopt, .message = std::nullopt};
}

}  // namespace

// With these values the delays for failure counts 1 to 5 are 1, 2, 4, 8 and 16 seconds. A count of
// 6 exceeds max_attempts and leads to the crash loop instead of another delay.
RestartPolicy daemon_restart_policy(std::uint64_t quiet_s) noexcept {
    return RestartPolicy{
        .backoff_base_s = 1, .backoff_max_s = 30, .window_s = 60, .quiet_s = quiet_s, .max_attempts = 5};
}

// Doubles the base for each failure after the first and caps the result. With base 1 and cap 30,
// count 6 gives 32, cut to 30. A count of 0 is treated like 1.
std::uint64_t backoff_seconds(const RestartPolicy& policy, std::uint32_t failure) noexcept {
    // The limit of 32 keeps the shift below the 64-bit width, beyond which it would be undefined;
    // the multiplication saturates for large bases.
    const std::uint32_t exponent = std::min<std::uint32_t>(failure == 0 ? 0 : failure - 1, 32);
    return std::min(policy.backoff_max_s,
                    saturating_mul(policy.backoff_base_s, std::uint64_t{1} << exponent));
}


std::uint64_t supervisor_now_ms(const platform::Clock& clock) noexcept {
    const std::int64_t ms = clock.monotonic_ms();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The object has to be owned by a shared pointer from the start, because start_relaunch calls
// shared_from_this.
std::shared_ptr<HelperSupervisor> HelperSupervisor::create(std::shared_ptr<const HelperFailureSource> helper,
                                                           RestartPolicy policy) {
    return std::shared_ptr<HelperSupervisor>(new HelperSupervisor(std::move(helper), policy));
}

// Notes the current generation, so failures from before the supervisor existed are not counted.
// This reads m_helper, which must be non-null and initialised before m_noted_generation.
HelperSupervisor::HelperSupervisor(std::shared_ptr<const HelperFailureSource> helper, RestartPolicy policy)
    : m_helper(std::move(helper)), m_policy(policy), m_noted_generation(m_helper->failure_generation()) {}

void HelperSupervisor::count_failure(std::uint64_t now_ms) {
    // A window opens only with a successful relaunch; before that no failure is forgotten.
    if (m_window_start && since(now_ms, *m_window_start) >= ms_of(m_policy.window_s)) m_failures = 0;
    // Stops at the maximum; wrapping to zero would look like a helper that has never failed.
    // Callers hold m_mutex.
    if (m_failures < std::numeric_limits<std::uint32_t>::max()) ++m_failures;
}

// Decides under the lock but acts after releasing it, so actions and spawned work can call back
// into the supervisor without blocking on its mutex.
void HelperSupervisor::tick(const std::shared_ptr<HelperActions>& actions, TaskSpawner& spawner,
                            const std::shared_ptr<platform::Clock>& clock) {
    const std::uint64_t now = supervisor_now_ms(*clock);
    // What to do once the lock is released, in this order.
    bool drop = false;
    std::optional<std::pair<std::uint32_t, std::uint64_t>> relaunch_event;
    std::optional<std::uint32_t> gave_up;
    bool quiet_retry = false;
    bool start = false;
    {
        const std::lock_guard lock(m_mutex);
        const std::uint64_t generation = m_helper->failure_generation();
        const bool new_failure = generation != m_noted_generation.load();
        if (new_failure && m_state.kind != SupervisorStateKind::Relaunching) {
            // Noting the generation makes this failure count once; the next tick sees no
            // difference unless the helper fails again.
            m_noted_generation = generation;
            count_failure(now);
            drop = true;
            if (m_state.kind != SupervisorStateKind::CrashLoop && m_failures <= m_policy.max_attempts) {
                const std::uint64_t delay = backoff_seconds(m_policy, m_failures);
                // In BackingOff, at_ms is the time the relaunch is due. At 10000 ms with a failure
                // count of 3 and a base of 1 second, that is 14000 ms.
                m_state = SupervisorState{SupervisorStateKind::BackingOff, saturating_add(now, ms_of(delay))};
                // True at once when the delay is zero, so such a policy relaunches in this tick
                // instead of waiting for the next.
                if (now >= m_state.at_ms) {
                    m_state = SupervisorState{SupervisorStateKind::Relaunching, 0};
                    start = true;
                }
                relaunch_event.emplace(m_failures, ms_of(delay));
            } else {
                // In CrashLoop, at_ms is the time the loop began. A further failure during the
                // loop leaves it alone, so the quiet time is not extended.
                if (m_state.kind != SupervisorStateKind::CrashLoop)
                    m_state = SupervisorState{SupervisorStateKind::CrashLoop, now};
                if (since(now, m_state.at_ms) >= ms_of(m_policy.quiet_s)) {
                    m_failures = 0;
                    m_window_start.reset();
                    m_state = SupervisorState{SupervisorStateKind::Relaunching, 0};
                    quiet_retry = true;
                    start = true;
                }
                gave_up = m_failures;
            }
        } else if (!new_failure) {
            if (m_state.kind == SupervisorStateKind::CrashLoop &&
                since(now, m_state.at_ms) >= ms_of(m_policy.quiet_s)) {
                // After the quiet time the count starts afresh, which gives the helper the full
                // number of attempts again.
                m_failures = 0;
                m_window_start.reset();
                m_state = SupervisorState{SupervisorStateKind::Relaunching, 0};
                quiet_retry = true;
                start = true;
            } else if (m_state.kind == SupervisorStateKind::BackingOff && now >= m_state.at_ms) {
                // The state changes under the lock before the task is spawned, so a second tick
                // finds Relaunching and does not start another relaunch.
                m_state = SupervisorState{SupervisorStateKind::Relaunching, 0};
                start = true;
            }
        }
        // A failure while relaunching stays un-noted: the relaunch task's own check decides.
    }
    // Sessions of the failed helper are dropped before a relaunch can start, so the drop cannot
    // hit sessions made by the new one.
    if (drop) {
        observe::emit_helper_sessions_dropped();
        actions->drop_sessions();
    }
    if (relaunch_event) observe::emit_helper_relaunch(relaunch_event->first, relaunch_event->second);
    if (gave_up) observe::emit_helper_gave_up(*gave_up, crash_loop_cause());
    if (quiet_retry) observe::emit_helper_quiet_retry(m_policy.quiet_s);
    if (start) start_relaunch(actions, spawner, clock);
}

void HelperSupervisor::start_relaunch(const std::shared_ptr<HelperActions>& actions, TaskSpawner& spawner,
                                      const std::shared_ptr<platform::Clock>& clock) {
    // The task shares ownership of the supervisor, the actions and the clock, as it may run after
    // the caller is gone. The epoch is taken now, so a reset before the task even starts is
    // noticed too.
    spawner.spawn([self = shared_from_this(), actions, clock, epoch = m_epoch.load()] {
        self->run_relaunch(*actions, *clock, epoch);
    });
}

// Runs the relaunch without the lock, so state queries are not held up while it is under way.
void HelperSupervisor::run_relaunch(HelperActions& actions, platform::Clock& clock, std::uint64_t epoch) {
    const std::uint64_t before = m_helper->failure_generation();
    const bool relaunched = actions.relaunch();
    // A reset came in between: the sessions are dropped and the state, which now belongs to the
    // new epoch, is left untouched.
    if (m_epoch.load() != epoch) {
        actions.drop_sessions();
        return;
    }
    // A relaunch that reports success while the host failed again during it counts as failed.
    const bool succeeded = relaunched && m_helper->failure_generation() == before;
    if (!succeeded) {
        actions.drop_sessions();
        // Marks failures seen during this attempt as noted. They are counted once below, and the
        // next tick does not count them again.
        m_noted_generation = m_helper->failure_generation();
    }
    const std::lock_guard lock(m_mutex);
    const std::uint64_t now = supervisor_now_ms(clock);
    if (succeeded) {
        m_state = SupervisorState{SupervisorStateKind::Idle, 0};
        // Opens the window that count_failure measures from. The failure count itself is kept: a
        // successful relaunch does not clear it.
        m_window_start = now;
        observe::emit_helper_relaunch_result("ok");
        return;
    }
    // Counted before the comparison, so the new delay or the crash loop already reflects this
    // failed attempt.
    count_failure(now);
    if (m_state.kind != SupervisorStateKind::CrashLoop) {
        if (m_failures > m_policy.max_attempts)
            m_state = SupervisorState{SupervisorStateKind::CrashLoop, now};
        else
            m_state = SupervisorState{SupervisorStateKind::BackingOff,
                                      saturating_add(now, ms_of(backoff_seconds(m_policy, m_failures)))};
    }
    observe::emit_helper_relaunch_result("failed");
    if (m_state.kind == SupervisorStateKind::CrashLoop)
        observe::emit_helper_gave_up(m_failures, crash_loop_cause());
}

// Returns to the initial state and forgets past failures. The epoch goes up first, so a relaunch
// task that checks it afterwards discards its result.
void HelperSupervisor::reset() {
    m_epoch.fetch_add(1);
    m_noted_generation = m_helper->failure_generation();
    const std::lock_guard lock(m_mutex);
    m_state = SupervisorState{};
    m_failures = 0;
    m_window_start.reset();
}

bool HelperSupervisor::failure_pending() const {
    return m_helper->failure_generation() != m_noted_generation.load();
}

// Also reports a failure that no tick has handled yet, so callers need not wait for the next tick
// to learn of it. A crash loop is not included; in_crash_loop answers for that.
bool HelperSupervisor::helper_down() const {
    if (failure_pending()) return true;
    const std::lock_guard lock(m_mutex);
    return m_state.kind == SupervisorStateKind::BackingOff ||
           m_state.kind == SupervisorStateKind::Relaunching;
}

bool HelperSupervisor::in_crash_loop() const {
    const std::lock_guard lock(m_mutex);
    return m_state.kind == SupervisorStateKind::CrashLoop;
}

// Gives the seconds until the quiet retry, or nothing outside a crash loop. Begun at 10000 ms with
// 30 quiet seconds, the loop ends at 40000; at 38500 there are 1500 ms left, shown as 2. Once the
// time has passed the result is 0 until a tick changes the state.
std::optional<std::uint64_t> HelperSupervisor::quiet_remaining(std::uint64_t now_ms) const {
    const std::lock_guard lock(m_mutex);
    if (m_state.kind != SupervisorStateKind::CrashLoop) return std::nullopt;
    // Rounded up: the retry never comes before the seconds shown have run out.
    const std::uint64_t left_ms = since(saturating_add(m_state.at_ms, ms_of(m_policy.quiet_s)), now_ms);
    return left_ms / 1000 + (left_ms % 1000 != 0 ? 1 : 0);
}

// Returns a copy, so kind and time belong together even if a tick changes the state right
// afterwards.
SupervisorState HelperSupervisor::state() const {
    const std::lock_guard lock(m_mutex);
    return m_state;
}

std::uint32_t HelperSupervisor::failures() const {
    const std::lock_guard lock(m_mutex);
    return m_failures;
}

}  // namespace tamsel::inference
