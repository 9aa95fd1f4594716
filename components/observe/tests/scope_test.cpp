/*
 * Checks that log records carry the ids of the scopes active where they are raised, across nested
 * blocks, threads and coroutines. A scope holds ids and takes effect while the guard returned by
 * enter() lives; the collector is handed current_ids, and the tests compare the ids found on the
 * records it gathers. Guards are declared after their scopes, so they are destroyed first and the
 * enclosing ids return. ScopedExecutor does the same job for coroutines, where a block cannot
 * bound the work.
 */
#include "tamsel/observe/scope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tamsel/observe/events.hpp"
#include "tamsel/observe/filter.hpp"
#include "tamsel/observe/scoped_executor.hpp"
#include "writer_fixtures.hpp"

namespace tamsel::observe {
namespace {

using testing::InstalledCollector;
using testing::RecordList;

// An id passed as {} stays unset, which in a nested scope means "keep the enclosing value" and not
// "clear it".
Ids ids_of(std::optional<std::string> session, std::optional<std::string> req, std::optional<std::string> batch = {}) {
    Ids ids;
    ids.session = std::move(session);
    ids.req = std::move(req);
    ids.batch = std::move(batch);
    return ids;
}

struct ScopeFixture : ::testing::Test {
    std::shared_ptr<RecordList> records = std::make_shared<RecordList>();
    // Must stay below records, since members are initialised in order of declaration and this one
    // uses that list.
    InstalledCollector collector{records, LevelFilter::trace, nullptr, &current_ids};

    // Clears the list first, so the record returned is the one raised by this call and carries the
    // ids current at this moment. On a wrong count it returns an empty record, because a function
    // with a result cannot use ASSERT.
    Record emit_one() {
        records->clear();
        emit_notify_withdrawn();
        auto list = records->records();
        if (list.size() != 1) {
            ADD_FAILURE() << "expected one record, got " << list.size();
            return {};
        }
        return list.front();
    }
};

TEST_F(ScopeFixture, NestedScopesMergeWithTheInnermostWinning) {
    Scope session = enter_scope(ids_of("s1", {}));
    auto in_session = session.enter();
    {
        Scope request = enter_scope(ids_of({}, "r1"));
        auto in_request = request.enter();
        EXPECT_EQ(emit_one().ids, ids_of("s1", "r1"));
        {
            Scope inner = enter_scope(ids_of({}, "r2"));
            auto in_inner = inner.enter();
            EXPECT_EQ(emit_one().ids, ids_of("s1", "r2"));
        }
        EXPECT_EQ(emit_one().ids, ids_of("s1", "r1"));
        Scope empty = enter_scope(Ids{});
        auto in_empty = empty.enter();
        EXPECT_EQ(emit_one().ids, ids_of("s1", "r1")) << "an empty scope still shows the enclosing ids";
    }
    EXPECT_EQ(emit_one().ids, ids_of("s1", {}));
}

TEST_F(ScopeFixture, NoScopeMeansNoIds) { EXPECT_EQ(emit_one().ids, Ids{}); }

TEST_F(ScopeFixture, LaterValuesChangeLaterRecords) {
    Scope batch = batch_scope("b-1");
    auto entered = batch.enter();
    EXPECT_EQ(emit_one().ids.batch, "b-1");
    // The scope is already entered and is not entered again: a change to it must reach the next
    // record directly.
    batch.record(ids_of({}, {}, "b-2"));
    EXPECT_EQ(emit_one().ids.batch, "b-2");
}

// Ids are checked one by one, and a bad one is dropped without losing the others. The line break
// could start a log line of its own, "Tab 1" has a space and a capital, and 25 characters are too
// long; "zen" passes.
TEST_F(ScopeFixture, OnlyTokenFormIdsAreAdmitted) {
    Ids outside;
    outside.req = "r-7\nINFO forged line";
    outside.tab = "Tab 1";
    outside.doc = std::string(25, 'a');
    outside.browser = "zen";
    Scope scope = enter_scope(outside);
    auto entered = scope.enter();
    Ids expected;
    expected.browser = "zen";
    EXPECT_EQ(emit_one().ids, expected);
}

TEST_F(ScopeFixture, SessionScopeSetsExactlyItsIds) {
    Scope scope = session_scope("p-7f3a", std::nullopt, std::string_view("zen"));
    auto entered = scope.enter();
    Ids expected;
    expected.session = "p-7f3a";
    expected.browser = "zen";
    EXPECT_EQ(emit_one().ids, expected);
}

TEST_F(ScopeFixture, CurrentScopeCarriesIdsToAnotherThread) {
    Scope request = enter_scope(ids_of("s1", "r1"));
    auto entered = request.enter();
    // Takes a copyable handle on the merged ids, since entering a scope affects the current thread
    // alone. The new thread first sees no ids and gets both after entering the handle.
    Scope carried = current_scope();
    Ids seen_without;
    Ids seen_with;
    std::thread task([&] {
        seen_without = current_ids();
        auto in_task = carried.enter();
        seen_with = current_ids();
    });
    task.join();
    EXPECT_EQ(seen_without, Ids{});
    EXPECT_EQ(seen_with, ids_of("s1", "r1"));
}

namespace asio = boost::asio;

// Raises one record tagged with `name` per step and gives the thread away after each one.
asio::awaitable<void> take_turns(std::string name, int steps) {
    for (int step = 0; step < steps; ++step) {
        emit_stage_note(name, "step");
        // Suspends and queues the rest behind work already waiting. Without this step the first
        // coroutine would raise all its records before the second started, and the test would show
        // nothing about interleaving.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
}

// The spawned child runs on the parent's executor and so carries the parent's scope.
asio::awaitable<void> spawn_child(std::string name) {
    co_await asio::co_spawn(co_await asio::this_coro::executor, take_turns(std::move(name), 2), asio::use_awaitable);
}

TEST_F(ScopeFixture, CoroutinesInterleavedOnOneThreadKeepTheirOwnScopes) {
    records->clear();
    Scope session = enter_scope(ids_of("s1", {}));
    auto in_session = session.enter();
    // Made before the "r-9" scope is entered. Each coroutine's name equals its request id, so a
    // record's "tool" field tells which ids it must carry.
    const Scope first = enter_scope(ids_of({}, "r-1"));
    const Scope second = enter_scope(ids_of({}, "r-2"));
    {
        // A scope entered on the running thread stays the thread's, outside every coroutine.
        Scope outside = enter_scope(ids_of({}, "r-9"));
        auto in_outside = outside.enter();
        asio::io_context io;
        asio::co_spawn(ScopedExecutor(io.get_executor(), first), take_turns("r-1", 3), asio::detached);
        asio::co_spawn(ScopedExecutor(io.get_executor(), second), spawn_child("r-2"), asio::detached);
        io.run();
        // The coroutines entered and left their scopes on this thread during run(); afterwards the
        // thread must be back at its own "r-9".
        EXPECT_EQ(current_ids(), ids_of("s1", "r-9"));
    }

    std::vector<std::string> order;
    for (const Record& record : records->records()) {
        const std::string tool = record.fields.at("tool").as_text();
        order.push_back(tool);
        EXPECT_EQ(record.ids, ids_of("s1", tool)) << "record " << order.size();
    }
    // Three records from the first coroutine and two from the child. Exceptions are dropped by
    // asio::detached, so this count is what reveals a coroutine that ended early.
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(std::count(order.begin(), order.end(), "r-1"), 3);
    // Proof that the two really ran by turns on the one thread: the second's record lies between
    // two of the first's.
    const auto first_of_second = std::find(order.begin(), order.end(), "r-2");
    EXPECT_TRUE(first_of_second != order.begin() && first_of_second != order.end() &&
                std::find(first_of_second, order.end(), "r-1") != order.end())
        << ::testing::PrintToString(order);
}

// Uses no fixture, because the first half needs a state with no collector installed.
TEST(Scope, DisabledWithoutLoggingOrWhenLibraryTargetsAreOff) {
    set_subscriber(nullptr);
    Scope scope = enter_scope(ids_of("s1", {}));
    EXPECT_FALSE(scope.enabled());
    {
        // Entering a disabled scope is allowed and changes nothing, so callers need not ask
        // enabled() first.
        auto entered = scope.enter();
        EXPECT_EQ(current_ids(), Ids{});
    }

    auto records = std::make_shared<RecordList>();
    auto filter = make_event_filter(build_directives(resolve_filter(*parse_filter("deps=off"), true)));
    InstalledCollector collector(records, LevelFilter::trace, filter, &current_ids);
    Scope off = enter_scope(ids_of("s1", {}));
    EXPECT_FALSE(off.enabled());
    auto entered = off.enter();
    // This event still passes the filter, so the record arrives. It just has no ids, because the
    // scope was off when it was made.
    emit_observe_filter_invalid("x");
    ASSERT_EQ(records->records().size(), 1u);
    EXPECT_EQ(records->records().front().ids, Ids{});
}

}  // namespace
}  // namespace tamsel::observe
