/*
 * Drives a RequestGate with real threads and checks the order in which waiting callers get their
 * turn. The test thread holds the turn while callers line up one by one, then leaves; each
 * admitted caller notes its name and leaves in turn, so the recorded names are the order of
 * admission. Ages come from a fake clock that the test moves by hand, which keeps the ageing rows
 * independent of real time.
 */
#include "tamsel/inference/request_gate.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tamsel/platform/testing/fake_clock.hpp"

namespace tamsel::inference {
namespace {

using namespace std::chrono_literals;

// The waiters' ages come from the fake clock; the real interval only bounds how long a waiter sleeps
// before it looks at the queue again.
constexpr auto kInterval = 20ms;

struct Fixture {
    std::shared_ptr<platform::testing::FakeClock> clock = std::make_shared<platform::testing::FakeClock>();
    RequestGate gate{clock, kInterval};
    std::mutex order_mutex;
    std::vector<std::string> order;
    std::vector<std::thread> threads;

    // A caller that enters, notes its name and leaves at once.
    void caller(std::string name, std::uint8_t priority) {
        // Read before the thread starts, because the loop below waits for exactly one more waiter.
        // Somebody must already hold the turn: with a free gate the new thread could enter and
        // leave without being seen waiting, and the loop might not end.
        const std::size_t before = gate.waiting();
        threads.emplace_back([this, name = std::move(name), priority] {
            gate.enter(priority);
            {
                // Still inside the turn, so names are noted in the order of admission.
                const std::lock_guard lock(order_mutex);
                order.push_back(name);
            }
            gate.leave();
        });
        while (gate.waiting() != before + 1) std::this_thread::yield();
    }
    std::vector<std::string> join() {
        // Once every thread is joined, order can be read without the mutex.
        for (std::thread& thread : threads) thread.join();
        return order;
    }
};

TEST(RequestGate, AFreeGateAdmitsAtOnce) {
    Fixture f;
    f.gate.enter(7);
    f.gate.leave();
    f.gate.enter(200);
    EXPECT_EQ(f.gate.waiting(), 0u);
    f.gate.leave();
}

TEST(RequestGate, OrderOfAdmission) {
    struct Caller {
        const char* name;
        std::uint8_t priority;
        // Moves the clock after this caller has queued, so it ages this caller and those before
        // it, but not later ones.
        std::chrono::milliseconds then_advance;
    };
    struct Row {
        const char* name;
        std::vector<Caller> callers;
        std::vector<std::string> order;
    };
    // One step of ageing is kInterval. A priority 5 that waited 5 steps (100 ms) counts as 0 and
    // ties with the newcomer, which arrived later; after 4 steps (80 ms) it still counts as 1 and
    // loses to 0.
    const Row rows[] = {
        {"the more urgent first", {{"p3", 3, 0ms}, {"p1", 1, 0ms}}, {"p1", "p3"}},
        {"equal priorities by arrival", {{"a", 4, 0ms}, {"b", 4, 0ms}, {"c", 4, 0ms}}, {"a", "b", "c"}},
        {"aged five steps a priority 5 ties with 0 and wins by its ticket",
         {{"old", 5, 5 * kInterval}, {"new", 0, 0ms}},
         {"old", "new"}},
        {"four steps are not enough", {{"old", 5, 4 * kInterval}, {"new", 0, 0ms}}, {"new", "old"}},
        {"priority 200 counts as 15",
         {{"p200", 200, 0ms}, {"p15", 15, 0ms}, {"p14", 14, 0ms}},
         {"p14", "p200", "p15"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.gate.enter(0);  // the turn is held while the callers line up
        for (const Caller& caller : row.callers) {
            f.caller(caller.name, caller.priority);
            f.clock->advance(caller.then_advance);
        }
        f.gate.leave();
        EXPECT_EQ(f.join(), row.order);
    }
}

}  // namespace
}  // namespace tamsel::inference
