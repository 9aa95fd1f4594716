#pragma once
// Admission bounds the expensive work of the service: at most `concurrency` permits are out at once,
// further requests wait in a bounded queue served by priority (lower is more urgent) with ageing, and
// a more urgent newcomer evicts the least urgent waiter when the queue is full. This is the
// synchronous core; the asynchronous wait over it is in flow.hpp.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tamsel/platform/clock.hpp"
#include "tamsel/protocol/pairing.hpp"

namespace tamsel::api {

// Waiting for this long makes a waiter one priority step more urgent.
inline constexpr std::int64_t k_aging_step_ms = 2'000;

// The most urgent priority of the requests sharing one classify; lowered, never raised.
using PriorityCell = std::atomic<std::uint8_t>;
void lower_priority(PriorityCell& cell, protocol::Priority priority) noexcept;

enum class GrantState : std::uint8_t { Waiting = 0, Granted = 1, Evicted = 2 };

// Shared by a queued request and the admission. `wake` is called under the admission's mutex, once,
// when the state leaves Waiting; it must not call back into the admission.
struct WaitTicket {
    std::atomic<GrantState> state{GrantState::Waiting};
    std::function<void()> wake{};
};

class Admission {
public:
    // A requested concurrency of 0 counts as 1; a queue limit of 0 queues nobody.
    Admission(std::uint64_t concurrency, std::size_t queue_limit, std::shared_ptr<platform::Clock> clock);
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    enum class Outcome : std::uint8_t { Admitted, Queued, Refused };
    struct Entry {
        Outcome outcome = Outcome::Refused;
        std::shared_ptr<WaitTicket> ticket{};  // when queued
    };
    // Takes a permit, queues the request (maybe evicting a less urgent waiter) or refuses it.
    [[nodiscard]] Entry enter(protocol::Priority priority, std::shared_ptr<const PriorityCell> cell,
                              std::function<void()> wake);
    // Gives one permit back (never below 0 out) and grants waiters.
    void release_permit();
    // The waiting request went away: a granted permit goes back, a waiting one leaves the queue
    // ("cancelled"), an evicted one does nothing.
    void cancel_waiter(const std::shared_ptr<WaitTicket>& ticket);

    [[nodiscard]] std::uint64_t running() const;
    [[nodiscard]] std::size_t queued() const;

private:
    struct Waiter {
        std::shared_ptr<WaitTicket> ticket;
        std::uint64_t seq = 0;
        std::int64_t enqueued_at = 0;
        std::shared_ptr<const PriorityCell> cell;
        protocol::Priority priority = protocol::k_least_urgent_priority;
    };

    std::int64_t now() const;
    static std::uint8_t aged_value(const Waiter& waiter, std::int64_t now);
    void grant_waiters();  // under the mutex
    void queue(protocol::Priority, std::shared_ptr<const PriorityCell>, std::function<void()>,
               std::int64_t now, std::shared_ptr<WaitTicket>& out);

    std::shared_ptr<platform::Clock> m_clock;
    std::int64_t m_start;
    std::uint64_t m_concurrency;
    std::size_t m_queue_limit;
    mutable std::mutex m_mutex;
    std::vector<Waiter> m_queue;
    std::uint64_t m_running = 0;
    std::uint64_t m_next_seq = 0;
};

// One permit of an admission; given back by release() or when it ends.
class AdmissionPermit {
public:
    AdmissionPermit() = default;
    explicit AdmissionPermit(std::shared_ptr<Admission> admission) : m_admission(std::move(admission)) {}
    AdmissionPermit(AdmissionPermit&& other) noexcept = default;
    AdmissionPermit& operator=(AdmissionPermit&& other) noexcept {
        if (this != &other) {
            release();
            m_admission = std::move(other.m_admission);
        }
        return *this;
    }
    ~AdmissionPermit() { release(); }

    void release() {
        if (auto admission = std::move(m_admission)) admission->release_permit();
    }
    [[nodiscard]] bool held() const noexcept { return m_admission != nullptr; }

private:
    std::shared_ptr<Admission> m_admission;
};

}  // namespace tamsel::api
