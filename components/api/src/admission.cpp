/*
 * Hands out a limited number of permits and queues or refuses callers beyond it. `enter` admits
 * while a permit is free, otherwise queues the caller with a ticket, evicting a less urgent waiter
 * when the queue is full. `release_permit` and `cancel_waiter` pass freed permits on through
 * `grant_waiters`, which picks the lowest aged value. Queue and running count change under
 * m_mutex; a ticket's state is stored before its wake runs, and that wake runs with the mutex
 * held.
 */
#include "tamsel/api/admission.hpp"

#include <algorithm>

#include "tamsel/observe/events.hpp"

namespace tamsel::api {

void lower_priority(PriorityCell& cell, protocol::Priority priority) noexcept {
    std::uint8_t current = cell.load(std::memory_order_relaxed);
    // A failed exchange reloads `current`, so the loop ends once another thread has stored an
    // equal or smaller value.
    while (priority < current && !cell.compare_exchange_weak(current, priority, std::memory_order_relaxed)) {
    }
}

// A concurrency of 0 becomes 1, since without a permit no waiter could ever be granted.
Admission::Admission(std::uint64_t concurrency, std::size_t queue_limit,
                     std::shared_ptr<platform::Clock> clock)
    : m_clock(std::move(clock)),
      m_start(m_clock->monotonic_ms()),
      m_concurrency(std::max<std::uint64_t>(concurrency, 1)),
      m_queue_limit(queue_limit) {}

std::int64_t Admission::now() const { return m_clock->monotonic_ms() - m_start; }

// Smaller is more urgent. The cell can only improve on the queued priority, and each full
// k_aging_step_ms waited takes off one, down to 0: priority 2 after two and a half steps gives 2 -
// 2 = 0.
std::uint8_t Admission::aged_value(const Waiter& waiter, std::int64_t now) {
    std::uint8_t effective = waiter.priority;
    if (waiter.cell) effective = std::min(effective, waiter.cell->load(std::memory_order_relaxed));
    const std::int64_t waited = std::max<std::int64_t>(now - waiter.enqueued_at, 0);
    const std::int64_t steps = waited / std::max<std::int64_t>(k_aging_step_ms, 1);
    return static_cast<std::uint8_t>(std::max<std::int64_t>(effective - steps, 0));
}

void Admission::queue(protocol::Priority priority, std::shared_ptr<const PriorityCell> cell,
                      std::function<void()> wake, std::int64_t now, std::shared_ptr<WaitTicket>& out) {
    out = std::make_shared<WaitTicket>();
    out->wake = std::move(wake);
    m_queue.push_back(Waiter{out, ++m_next_seq, now, std::move(cell), priority});
}

Admission::Entry Admission::enter(protocol::Priority priority, std::shared_ptr<const PriorityCell> cell,
                                  std::function<void()> wake) {
    std::lock_guard lock(m_mutex);
    // No waiter is overtaken here: callers queue only when the permits are used up, and a freed
    // permit goes to the queue under the same lock.
    if (m_running < m_concurrency) {
        ++m_running;
        return Entry{Outcome::Admitted, nullptr};
    }
    const std::int64_t at = now();
    Entry entry{Outcome::Queued, nullptr};
    if (m_queue.size() < m_queue_limit) {
        queue(priority, std::move(cell), std::move(wake), at, entry.ticket);
        return entry;
    }
    // Reached with an empty queue only when the limit is 0; the victim search below needs at least
    // one element.
    if (m_queue.empty()) return Entry{Outcome::Refused, nullptr};
    // The victim: the largest aged value, the newer one among equals.
    auto victim = m_queue.begin();
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        const auto value = aged_value(*it, at);
        const auto best = aged_value(*victim, at);
        if (value > best || (value == best && it->seq > victim->seq)) victim = it;
    }
    // A tie refuses the newcomer: priority 1 is turned away by a victim aged to 1 but replaces one
    // at 2.
    if (priority >= aged_value(*victim, at)) return Entry{Outcome::Refused, nullptr};
    // Filling the gap with the last element changes the queue's order, which does not matter
    // because seq, not position, settles ties.
    Waiter evicted = std::move(*victim);
    *victim = std::move(m_queue.back());
    m_queue.pop_back();
    evicted.ticket->state.store(GrantState::Evicted);
    observe::emit_daemon_queue_dropped(
        "evicted", evicted.priority,
        static_cast<std::uint64_t>(std::max<std::int64_t>(at - evicted.enqueued_at, 0)));
    if (evicted.ticket->wake) evicted.ticket->wake();
    queue(priority, std::move(cell), std::move(wake), at, entry.ticket);
    return entry;
}

void Admission::grant_waiters() {
    const std::int64_t at = now();
    while (m_running < m_concurrency && !m_queue.empty()) {
        auto chosen = m_queue.begin();
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            const auto value = aged_value(*it, at);
            const auto best = aged_value(*chosen, at);
            if (value < best || (value == best && it->seq < chosen->seq)) chosen = it;
        }
        const std::shared_ptr<WaitTicket> ticket = std::move(chosen->ticket);
        *chosen = std::move(m_queue.back());
        m_queue.pop_back();
        ticket->state.store(GrantState::Granted);
        // Counted on the waiter's behalf, so it owes the permit back just as a directly admitted
        // caller does.
        ++m_running;
        if (ticket->wake) ticket->wake();
    }
}

void Admission::release_permit() {
    std::lock_guard lock(m_mutex);
    if (m_running > 0) --m_running;
    grant_waiters();
}

void Admission::cancel_waiter(const std::shared_ptr<WaitTicket>& ticket) {
    std::lock_guard lock(m_mutex);
    switch (ticket->state.load()) {
        case GrantState::Granted:
            // The grant came before the cancel, so the permit goes back here; the caller must not
            // release it as well.
            if (m_running > 0) --m_running;
            grant_waiters();
            return;
        case GrantState::Waiting: {
            const auto it =
                std::ranges::find_if(m_queue, [&](const Waiter& w) { return w.ticket == ticket; });
            if (it == m_queue.end()) return;
            const std::int64_t waited = std::max<std::int64_t>(now() - it->enqueued_at, 0);
            const protocol::Priority priority = it->priority;
            m_queue.erase(it);  // the others keep their order
            // Marked so that a second cancel of the same ticket does nothing.
            ticket->state.store(GrantState::Evicted);
            observe::emit_daemon_queue_dropped("cancelled", priority, static_cast<std::uint64_t>(waited));
            return;
        }
        case GrantState::Evicted:
            return;
    }
}

std::uint64_t Admission::running() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

std::size_t Admission::queued() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

}  // namespace tamsel::api
