/*
 * Drives an Admission through full permits, queueing, ageing, eviction, grants and cancellation,
 * on a clock that moves only when a test advances it. The tests share one pattern: a first request
 * takes the permit, later ones queue under names, and a release or a more urgent newcomer then
 * shows which waiter is granted or evicted. A smaller priority number is more urgent, and waiting
 * lowers it by one for every two seconds. Outcomes are read from the kept tickets, the list of
 * wake-ups and the captured events.
 */
#include "tamsel/api/admission.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"

namespace tamsel::api {
namespace {

using namespace std::chrono_literals;
using Outcome = Admission::Outcome;

// An admission on a clock the test moves, with the requests it queued under names.
struct Queue {
    // Members are initialised in declaration order, so clock has to stay declared before
    // admission, which is given it here.
    explicit Queue(std::uint64_t concurrency, std::size_t limit)
        : clock(std::make_shared<platform::testing::FakeClock>()), admission(concurrency, limit, clock) {}

    // Enters a request and keeps its ticket, if it got one, so that state() can find it by name.
    // Asking state() for a name without a ticket makes at() throw. Entering a name again replaces
    // the ticket kept for it.
    Outcome enter(const std::string& name, protocol::Priority priority,
                  std::shared_ptr<const PriorityCell> cell = nullptr) {
        // The wake-up callback holds this, so a Queue must stay where it is, neither copied nor
        // moved, while requests wait in it.
        auto entry = admission.enter(priority, std::move(cell), [this, name] { woken.push_back(name); });
        if (entry.ticket) tickets[name] = entry.ticket;
        return entry.outcome;
    }
    GrantState state(const std::string& name) const { return tickets.at(name)->state.load(); }

    std::shared_ptr<platform::testing::FakeClock> clock;
    Admission admission;
    std::map<std::string, std::shared_ptr<WaitTicket>> tickets;
    std::vector<std::string> woken;
};

TEST(Admission, PermitsThenQueueThenRefusal) {
    Queue q(1, 2);
    EXPECT_EQ(q.enter("first", 15), Outcome::Admitted);
    EXPECT_EQ(q.enter("a", 15), Outcome::Queued);
    EXPECT_EQ(q.enter("b", 15), Outcome::Queued);
    // One millisecond short of the first ageing step: both waiters still count as 15, so a
    // newcomer at 15 only ties, and a tie does not evict.
    q.clock->advance(1'999ms);
    // 15 is not more urgent than an aged 15.
    EXPECT_EQ(q.enter("c", 15), Outcome::Refused);
    EXPECT_EQ(q.admission.queued(), 2u);
    EXPECT_TRUE(q.woken.empty());
}

TEST(Admission, UrgentNewcomerEvictsTheNewerOfEqualWaiters) {
    observe::CaptureSink events;
    Queue q(1, 2);
    ASSERT_EQ(q.enter("first", 15), Outcome::Admitted);
    ASSERT_EQ(q.enter("older", 15), Outcome::Queued);
    ASSERT_EQ(q.enter("newer", 15), Outcome::Queued);
    q.clock->advance(500ms);
    // The queue is full, and 3 beats the 15 of both waiters. They tie, so the one that entered
    // last has to go.
    EXPECT_EQ(q.enter("urgent", 3), Outcome::Queued);
    EXPECT_EQ(q.state("newer"), GrantState::Evicted);
    EXPECT_EQ(q.state("older"), GrantState::Waiting);
    // The evicted request is woken so that it can learn its fate; the one that stays queued is
    // not.
    EXPECT_EQ(q.woken, std::vector<std::string>{"newer"});
    ASSERT_EQ(events.count("daemon.queue_dropped"), 1u);
    const auto record = events.last("daemon.queue_dropped");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->fields.at("reason").as_text(), "evicted");
    EXPECT_EQ(record->fields.at("waited_ms").as_int(), 500u);

    // The permit goes to the most urgent waiter.
    q.admission.release_permit();
    EXPECT_EQ(q.state("urgent"), GrantState::Granted);
    EXPECT_EQ(q.state("older"), GrantState::Waiting);
}

TEST(Admission, AgeingLetsALongWaiterBeatAFreshUrgentOne) {
    Queue q(1, 8);
    ASSERT_EQ(q.enter("running", 0), Outcome::Admitted);
    ASSERT_EQ(q.enter("patient", 12), Outcome::Queued);
    q.clock->advance(10'000ms);  // aged 12 - 5 = 7
    // Compared at the release, the fresh request stands at 8 and the patient one at 7, although it
    // entered at 12.
    ASSERT_EQ(q.enter("fresh", 8), Outcome::Queued);
    q.admission.release_permit();
    EXPECT_EQ(q.state("patient"), GrantState::Granted);
    EXPECT_EQ(q.state("fresh"), GrantState::Waiting);
}

TEST(Admission, EqualAgedValuesGrantOldestFirstAndEvictNewestFirst) {
    Queue q(1, 3);
    ASSERT_EQ(q.enter("running", 0), Outcome::Admitted);
    ASSERT_EQ(q.enter("one", 15), Outcome::Queued);
    q.clock->advance(1ms);
    ASSERT_EQ(q.enter("two", 4), Outcome::Queued);
    q.clock->advance(1ms);
    ASSERT_EQ(q.enter("three", 9), Outcome::Queued);
    // Thirty seconds take off 15 steps. The 15 lands exactly on 0, while 4 and 9 would pass below
    // it and stop at 0, so only the order of entry is left to decide.
    q.clock->advance(30'000ms);                       // every waiter has aged to 0
    EXPECT_EQ(q.enter("late", 0), Outcome::Refused);  // 0 is not smaller than an aged 0

    // No one has to take a permit up before the next release: a release hands the permit straight
    // to the next waiter, so three in a row show the whole order.
    q.admission.release_permit();
    EXPECT_EQ(q.state("one"), GrantState::Granted);
    q.admission.release_permit();
    EXPECT_EQ(q.state("two"), GrantState::Granted);
    q.admission.release_permit();
    EXPECT_EQ(q.state("three"), GrantState::Granted);
}

TEST(Admission, EvictionPicksTheNewestAmongEqualAgedValues) {
    Queue q(1, 2);
    ASSERT_EQ(q.enter("running", 0), Outcome::Admitted);
    ASSERT_EQ(q.enter("old", 10), Outcome::Queued);
    q.clock->advance(4'000ms);  // old ages to 8
    ASSERT_EQ(q.enter("new", 8), Outcome::Queued);
    // Both waiters count as 8 now, one by ageing and one as entered. The newcomer's 2 beats them,
    // and the tie falls on the later entry.
    EXPECT_EQ(q.enter("urgent", 2), Outcome::Queued);
    EXPECT_EQ(q.state("new"), GrantState::Evicted);
    EXPECT_EQ(q.state("old"), GrantState::Waiting);
}

TEST(Admission, SharedCellCountsForGrantAndEvictionButNotForTheNewcomer) {
    observe::CaptureSink events;
    Queue q(1, 2);
    // The cell is shared with the queued request, so lowering it after the request has entered
    // changes that request's place.
    auto cell = std::make_shared<PriorityCell>(15);
    ASSERT_EQ(q.enter("running", 0), Outcome::Admitted);
    ASSERT_EQ(q.enter("plain", 10), Outcome::Queued);
    ASSERT_EQ(q.enter("joined", 15, cell), Outcome::Queued);
    lower_priority(*cell, 2);
    lower_priority(*cell, 9);  // never raised
    EXPECT_EQ(cell->load(), 2);
    // The victim is "plain" now (10 against an effective 2).
    EXPECT_EQ(q.enter("newcomer", 5), Outcome::Queued);
    EXPECT_EQ(q.state("plain"), GrantState::Evicted);
    const auto record = events.last("daemon.queue_dropped");
    ASSERT_TRUE(record.has_value());
    // The event carries the victim's own 10, which tells apart the eviction of "plain" from one of
    // "joined".
    EXPECT_EQ(record->fields.at("priority").as_int(), 10u);
    q.admission.release_permit();
    EXPECT_EQ(q.state("joined"), GrantState::Granted);
}

TEST(Admission, ZeroQueueRefusesAndZeroConcurrencyCountsAsOne) {
    Queue q(0, 0);
    EXPECT_EQ(q.enter("first", 0), Outcome::Admitted);
    EXPECT_EQ(q.enter("second", 0), Outcome::Refused);
    q.admission.release_permit();
    // Nothing is running at this second release. The count has to stay at 0 instead of wrapping
    // round, so that the next entry brings it to 1.
    q.admission.release_permit();  // more releases than grants
    EXPECT_EQ(q.admission.running(), 0u);
    EXPECT_EQ(q.enter("third", 0), Outcome::Admitted);
    EXPECT_EQ(q.admission.running(), 1u);
}

TEST(Admission, CancelWhileQueuedLeavesOnceAndCancelAfterGrantReturnsThePermit) {
    observe::CaptureSink events;
    Queue q(1, 4);
    ASSERT_EQ(q.enter("running", 0), Outcome::Admitted);
    ASSERT_EQ(q.enter("gone", 7), Outcome::Queued);
    ASSERT_EQ(q.enter("next", 7), Outcome::Queued);
    q.clock->advance(30ms);
    q.admission.cancel_waiter(q.tickets["gone"]);
    // The second cancel finds the waiter already gone: it records no further event and takes
    // nobody else out of the queue.
    q.admission.cancel_waiter(q.tickets["gone"]);
    EXPECT_EQ(events.count("daemon.queue_dropped"), 1u);
    const auto record = events.last("daemon.queue_dropped");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->fields.at("reason").as_text(), "cancelled");
    EXPECT_EQ(q.admission.queued(), 1u);

    q.admission.release_permit();
    ASSERT_EQ(q.state("next"), GrantState::Granted);
    ASSERT_EQ(q.enter("after", 7), Outcome::Queued);
    // "next" went away after its grant, before taking the permit up: the permit passes on.
    q.admission.cancel_waiter(q.tickets["next"]);
    EXPECT_EQ(q.state("after"), GrantState::Granted);
    EXPECT_EQ(q.admission.running(), 1u);
    // Giving back a granted permit is not a drop from the queue, so the count stays at the one
    // event for "gone".
    EXPECT_EQ(events.count("daemon.queue_dropped"), 1u);
}

TEST(Admission, PermitGivesItselfBackOnce) {
    auto clock = std::make_shared<platform::testing::FakeClock>();
    auto admission = std::make_shared<Admission>(1, 0, clock);
    ASSERT_EQ(admission->enter(15, nullptr, {}).outcome, Outcome::Admitted);
    {
        // enter() has already taken the permit; this object only takes on the duty of giving it
        // back when it is destroyed.
        AdmissionPermit permit(admission);
        AdmissionPermit moved = std::move(permit);
        EXPECT_FALSE(permit.held());  // NOLINT(bugprone-use-after-move): moved-from state is the point
        EXPECT_TRUE(moved.held());
    }
    // Both objects have been destroyed by now, but only the one that held the permit released it.
    EXPECT_EQ(admission->running(), 0u);
}

}  // namespace
}  // namespace tamsel::api
