#pragma once
// The turn at the inference host, which answers one request at a time: callers wait in a queue
// ordered by priority (0 most urgent, 15 least), a waiter's priority improves by one step for each
// ageing interval it has waited so that nobody starves, and equal priorities go in arrival order.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "tamsel/platform/clock.hpp"

namespace tamsel::inference {

inline constexpr std::uint8_t kLeastUrgent = 15;
// As the service's admission ages its waiters.
inline constexpr std::chrono::milliseconds kHostAgeingInterval{2'000};

class RequestGate {
public:
    // The clock's monotonic reading dates the waiters; the interval is also the longest single wait
    // before the queue is looked at again.
    RequestGate(std::shared_ptr<platform::Clock> clock,
                std::chrono::nanoseconds ageing_interval = kHostAgeingInterval);

    // Returns when the caller holds the turn. Priorities above 15 count as 15.
    void enter(std::uint8_t priority);
    // Ends the current turn and wakes every waiter.
    void leave();

    // Callers waiting for the turn.
    [[nodiscard]] std::size_t waiting() const;

private:
    struct Waiter {
        std::uint64_t ticket = 0;
        std::uint64_t enqueued_at = 0;
        std::uint8_t priority = kLeastUrgent;
    };
    [[nodiscard]] std::uint64_t now_ms() const;
    [[nodiscard]] std::uint64_t winner(std::uint64_t now) const;

    std::shared_ptr<platform::Clock> m_clock;
    std::chrono::nanoseconds m_interval;
    std::uint64_t m_step_ms = 1;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Waiter> m_waiters;
    std::uint64_t m_next_ticket = 0;
    bool m_busy = false;
};

// Holds the turn from construction to destruction.
class GateTurn {
public:
    GateTurn(RequestGate& gate, std::uint8_t priority) : m_gate(gate) { m_gate.enter(priority); }
    ~GateTurn() { m_gate.leave(); }
    GateTurn(const GateTurn&) = delete;
    GateTurn& operator=(const GateTurn&) = delete;

private:
    RequestGate& m_gate;
};

}  // namespace tamsel::inference
