/*
 * Lets one caller through at a time and picks the next by priority, where a lower number goes
 * first and waiting lowers it. A caller queues itself in `enter`, sleeps until the gate is free
 * and it is the winner, then holds the gate until `leave`. The queue, ticket counter and busy flag
 * share one mutex.
 */
#include "tamsel/inference/request_gate.hpp"

#include <algorithm>
#include <limits>

namespace tamsel::inference {
RequestGate::RequestGate(std::shared_ptr<platform::Clock> clock, std::chrono::nanoseconds ageing_interval)
    : m_clock(std::move(clock)), m_interval(std::max(ageing_interval, std::chrono::nanoseconds(0))) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_interval).count();
    // At least 1, because `winner` divides by it.
    m_step_ms = ms <= 0 ? 1 : static_cast<std::uint64_t>(ms);
}

std::uint64_t RequestGate::now_ms() const {
    const std::int64_t ms = m_clock->monotonic_ms();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t RequestGate::winner(std::uint64_t now) const {
    const Waiter* best = nullptr;
    std::uint64_t best_priority = std::numeric_limits<std::uint64_t>::max();
    for (const Waiter& waiter : m_waiters) {
        const std::uint64_t waited = now > waiter.enqueued_at ? now - waiter.enqueued_at : 0;
        const std::uint64_t steps = waited / m_step_ms;
        // Each full step waited takes one off, down to 0. With a step of 100 ms, priority 3 after
        // 250 ms counts as 1. Ties go to the lower ticket.
        const std::uint64_t effective = steps >= waiter.priority ? 0 : waiter.priority - steps;
        if (effective < best_priority || (effective == best_priority && waiter.ticket < best->ticket)) {
            best = &waiter;
            best_priority = effective;
        }
    }
    return best != nullptr ? best->ticket : 0;
}

void RequestGate::enter(std::uint8_t priority) {
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = ++m_next_ticket;
    m_waiters.push_back(Waiter{ticket, now_ms(), std::min(priority, kLeastUrgent)});
    for (;;) {
        if (!m_busy && winner(now_ms()) == ticket) break;
        // Waiters read the clock at different moments and can disagree on the winner, so after a
        // wake-up all may sleep again. The timeout makes them look once more.
        m_wake.wait_for(lock, m_interval);
    }
    m_waiters.erase(std::find_if(m_waiters.begin(), m_waiters.end(),
                                 [ticket](const Waiter& waiter) { return waiter.ticket == ticket; }));
    m_busy = true;
}

void RequestGate::leave() {
    {
        const std::lock_guard lock(m_mutex);
        m_busy = false;
    }
    m_wake.notify_all();
}

std::size_t RequestGate::waiting() const {
    const std::lock_guard lock(m_mutex);
    return m_waiters.size();
}

}  // namespace tamsel::inference
