/*
 * Runs transactions, savepoints and the connection pool against real SQLite files in temporary
 * folders. The transaction tests share a fixture with one counter row that starts at 0, so the
 * number left in it tells which writes survived. Failures that are hard to reach are forced
 * through an SQLite authorizer, a deferred foreign key or a second connection that holds the write
 * lock. The pool tests build pools of their own with small sizes and chosen waits.
 */
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/sql/pool.hpp"
#include "tamsel/sql/testing/database.hpp"
#include "tamsel/sql/transaction.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tamsel::sql {
namespace {

using namespace std::chrono_literals;
using testing::count_of;
using testing::exec_raw;
using platform::testing::TempFolder;

// A table of this test's own, written through the statement builder like the store's own tables.
struct Counter {
    // The names must match the CREATE TABLE text in `TransactionTest::open`, which is written by
    // hand.
    static constexpr Table table{"counter"};
    static constexpr Column id{"counter", "id"};
    static constexpr Column value{"counter", "value"};
};

// Gives each test a fresh database file, a pool on it and a counter row with id 1 and value 0.
class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override { open({}); }

    void open(Pragmas pragmas) {
        PoolConfig config;
        config.path = dir.file("tamsel.sqlite3");
        config.pragmas = pragmas;
        auto built = ConnectionPool::build(config);
        ASSERT_TRUE(built.has_value()) << to_string(built.error());
        pool = *built;
        auto c = checkout();
        ASSERT_EQ(exec_raw(*c, "CREATE TABLE IF NOT EXISTS counter (id INTEGER PRIMARY KEY, value INTEGER NOT NULL);"
                               "INSERT OR IGNORE INTO counter (id, value) VALUES (1, 0);"),
                  "");
    }

    // `EXPECT_TRUE` records a failure but does not stop the test, and a non-void function cannot
    // use `ASSERT_TRUE`.
    PooledConnection checkout() {
        auto c = pool->checkout();
        EXPECT_TRUE(c.has_value());
        return std::move(c).value();
    }

    // Reads on the connection it is given, so inside a transaction it sees that transaction's own
    // uncommitted writes.
    static Result<std::int64_t, StoreError> read_value(Connection& c) {
        auto v = TAMSEL_TRY(c.first<std::int64_t>(
            Select({Counter::value}).from(Counter::table).where(eq(Counter::id, SqlValue::big_int(1))).limit(1).build(),
            [](const Row& row) { return row.int64(0); }));
        // A missing row is turned into an error, so a test cannot mistake it for a count of 0.
        if (!v) return fail(StoreError::query(std::string(k_record_not_found)));
        return *v;
    }

    // Adds in a single UPDATE, without reading first. There is no WHERE clause, which is enough
    // for a table of one row.
    static Result<void, StoreError> add(Connection& c, std::int64_t amount) {
        Statement s = Update(Counter::table).set({increment(Counter::value, amount)}).build();
        TAMSEL_TRY(c.execute(s));
        return {};
    }

    // Reads through a connection of its own and so sees committed data. A failed read gives -1, a
    // number none of these tests expects.
    std::int64_t value_now() {
        auto c = checkout();
        auto v = read_value(*c);
        return v.has_value() ? *v : -1;
    }

    // Declared before the pool, so it is destroyed after it: the fixture lets go of the pool
    // before the folder goes.
    TempFolder dir;
    std::shared_ptr<ConnectionPool> pool;
};

// The first body adds 5 and commits, the second adds 100 and fails. A final value of 5 shows that
// the first write stayed and the second was undone.
TEST_F(TransactionTest, CommittedBodyKeepsItsWritesAndFailedBodyLosesThem) {
    auto c = checkout();
    auto ok = immediate_transaction(*c, [](Connection& t) -> Result<int, StoreError> {
        TAMSEL_TRY(add(t, 5));
        return 7;
    });
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, 7);

    auto failed = immediate_transaction(*c, [](Connection& t) -> Result<int, StoreError> {
        TAMSEL_TRY(add(t, 100));
        return fail(StoreError::conflict("the body's own failure"));
    });
    ASSERT_FALSE(failed.has_value());
    // The body's error must come back unchanged when the rollback itself works.
    EXPECT_EQ(failed.error(), StoreError::conflict("the body's own failure"));
    EXPECT_FALSE(c->in_transaction());
    EXPECT_EQ(*read_value(*c), 5);
}

// The refusal has to come before the body runs and must leave the caller's transaction alone.
TEST_F(TransactionTest, ConnectionAlreadyInATransactionIsRefused) {
    auto c = checkout();
    ASSERT_EQ(exec_raw(*c, "BEGIN"), "");
    bool ran = false;
    auto refused = immediate_transaction(*c, [&](Connection&) -> Result<void, StoreError> {
        ran = true;
        return {};
    });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, StoreErrorCode::Query);
    EXPECT_FALSE(ran);
    // Succeeds only if the outer transaction is still open, as SQLite rejects a ROLLBACK outside
    // one.
    ASSERT_EQ(exec_raw(*c, "ROLLBACK"), "");
}

// SQLite asks this callback while it prepares a statement. For transaction control the first text
// argument names the operation, so refusing ROLLBACK makes just that statement fail, with "not
// authorized", while BEGIN and COMMIT go through. The null check is needed because a `std::string`
// cannot be made from a null pointer.
int deny_rollback(void*, int action, const char* what, const char*, const char*, const char*) {
    if (action == SQLITE_TRANSACTION && what != nullptr && std::string(what) == "ROLLBACK") return SQLITE_DENY;
    return SQLITE_OK;
}

// When the body and the rollback both fail, the caller gets the rollback's error: the connection
// is still inside its transaction, which matters more than why the body gave up.
TEST_F(TransactionTest, FailingRollbackReplacesTheBodysError) {
    auto c = checkout();
    sqlite3_set_authorizer(c->handle(), deny_rollback, nullptr);
    auto failed = immediate_transaction(*c, [](Connection& t) -> Result<void, StoreError> {
        TAMSEL_TRY(add(t, 1));
        return fail(StoreError::invalid("the body's own failure"));
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, StoreErrorCode::Query);
    EXPECT_EQ(failed.error().message, "not authorized");
    // The authorizer has to go first, or the rollback below would be refused as well. That
    // rollback then works on the transaction left open and brings the counter back to 0.
    sqlite3_set_authorizer(c->handle(), nullptr, nullptr);
    ASSERT_TRUE(c->rollback().has_value());
    EXPECT_EQ(*read_value(*c), 0);
}

// The child row points at parent 42, which does not exist. Both statements in the body succeed and
// the COMMIT fails, so the added 3 must be gone too.
TEST_F(TransactionTest, FailedCommitIsRolledBackAndReportedAsQuery) {
    auto c = checkout();
    ASSERT_EQ(exec_raw(*c, "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                           "CREATE TABLE child (parent_id INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED);"),
              "");
    auto failed = immediate_transaction(*c, [](Connection& t) -> Result<void, StoreError> {
        TAMSEL_TRY(add(t, 3));
        // Deferred: the statement succeeds and the violation surfaces at COMMIT.
        TAMSEL_TRY(t.execute_script("INSERT INTO child (parent_id) VALUES (42);"));
        return {};
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), StoreError::query("FOREIGN KEY constraint failed"));
    // SQLite leaves the transaction open after such a COMMIT, so this holds only because of the
    // rollback that follows it.
    EXPECT_FALSE(c->in_transaction());
    EXPECT_EQ(*read_value(*c), 0);
}

// Joins the two forced failures: the dangling child row breaks the COMMIT and the authorizer
// breaks the rollback after it. The message must name both, in that order.
TEST_F(TransactionTest, FailedCommitWithAFailedRollbackCarriesBothFailures) {
    auto c = checkout();
    ASSERT_EQ(exec_raw(*c, "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                           "CREATE TABLE child (parent_id INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED);"),
              "");
    sqlite3_set_authorizer(c->handle(), deny_rollback, nullptr);
    auto failed = immediate_transaction(*c, [](Connection& t) -> Result<void, StoreError> {
        TAMSEL_TRY(t.execute_script("INSERT INTO child (parent_id) VALUES (42);"));
        return {};
    });
    // Taken off before the checks, so that the connection goes back to the pool with no authorizer
    // refusing its ROLLBACK.
    sqlite3_set_authorizer(c->handle(), nullptr, nullptr);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), StoreError::query("commit failed: FOREIGN KEY constraint failed; the rollback that "
                                                "followed failed too: not authorized"));
    // The pool does not reuse a connection stuck in its transaction.
    EXPECT_TRUE(c->in_transaction());
}

// Adds 1 outside, 10 in a savepoint that fails and 100 in one that succeeds. The result 1 + 100 =
// 101 shows that just the 10 was undone.
TEST_F(TransactionTest, SavepointUndoesOnlyItsOwnWrites) {
    auto c = checkout();
    constexpr SavepointName bands{"bands"};
    auto result = immediate_transaction(*c, [&](Connection& t) -> Result<void, StoreError> {
        TAMSEL_TRY(add(t, 1));
        auto inner = savepoint(t, bands, [](Connection& s) -> Result<void, StoreError> {
            TAMSEL_TRY(add(s, 10));
            return fail(StoreError::query("band insert failed"));
        });
        // The failed savepoint is looked at but not passed on, so the outer transaction carries on
        // and commits.
        EXPECT_EQ(inner.error(), StoreError::query("band insert failed"));
        // Uses the same name again, after the failed savepoint has been rolled back.
        TAMSEL_TRY(savepoint(t, bands, [](Connection& s) { return add(s, 100); }));
        return {};
    });
    ASSERT_TRUE(result.has_value()) << to_string(result.error());
    EXPECT_EQ(*read_value(*c), 101);
}

// Four threads make 25 rounds each, and every round raises the counter by one in a separate read
// and write. The total is 100 only if no round read a value that another was about to replace.
TEST_F(TransactionTest, ConcurrentImmediateWritersSerialise) {
    constexpr int k_writers = 4;
    constexpr int k_rounds = 25;
    // Counted across threads and checked after the join; an `ASSERT` in a thread would leave only
    // that thread's function.
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < k_writers; ++w) {
        writers.emplace_back([&] {
            for (int i = 0; i < k_rounds; ++i) {
                auto c = pool->checkout();
                if (!c.has_value()) {
                    ++failures;
                    continue;
                }
                // Read, pause, write back: interleaved writers would lose updates.
                auto done = immediate_transaction(**c, [](Connection& t) -> Result<void, StoreError> {
                    std::int64_t v = TAMSEL_TRY(read_value(t));
                    // Invites a switch to another writer between the read and the write, where an
                    // update would be lost if the lock were taken only at the write.
                    std::this_thread::yield();
                    Statement s = Update(Counter::table).set({assign(Counter::value, SqlValue::big_int(v + 1))}).build();
                    TAMSEL_TRY(t.execute(s));
                    return {};
                });
                if (!done.has_value()) ++failures;
            }
        });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(value_now(), k_writers * k_rounds);
}

// One connection holds the write lock while another tries to begin. The short timeout keeps the
// wait to about 100 ms.
TEST_F(TransactionTest, WriterPastTheBusyTimeoutGetsQueryAndWritesNothing) {
    Pragmas pragmas;
    pragmas.busy_timeout_ms = 100;
    open(pragmas);
    auto holder = checkout();
    auto waiter = checkout();
    // Leaves the transaction open on purpose, so the lock stays held until the ROLLBACK further
    // down.
    ASSERT_EQ(exec_raw(*holder, "BEGIN IMMEDIATE; UPDATE counter SET value = 50;"), "");
    bool ran = false;
    auto refused = immediate_transaction(*waiter, [&](Connection& t) -> Result<void, StoreError> {
        ran = true;
        return add(t, 1);
    });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), StoreError::query("database is locked"));
    // The wait ends at BEGIN IMMEDIATE, so the body never starts and there is nothing to undo.
    EXPECT_FALSE(ran);
    EXPECT_FALSE(waiter->in_transaction());
    ASSERT_EQ(exec_raw(*holder, "ROLLBACK"), "");
    // The holder's 50 was rolled back and the waiter wrote nothing, which leaves the starting 0.
    EXPECT_EQ(*read_value(*waiter), 0);
}

// The inner block ends with a write still uncommitted, and its connection goes back to the pool in
// that state.
TEST_F(TransactionTest, ConnectionHandedBackInsideATransactionIsRolledBack) {
    {
        auto c = checkout();
        ASSERT_EQ(exec_raw(*c, "BEGIN IMMEDIATE; UPDATE counter SET value = 9;"), "");
    }
    // Each turn hands its connection back before the next checkout. None of them may come out
    // inside the old transaction.
    for (int i = 0; i < 4; ++i) {
        auto c = checkout();
        EXPECT_FALSE(c->in_transaction());
    }
    EXPECT_EQ(value_now(), 0);
}

TEST(Pool, CheckoutWaitsThenFailsWithPool) {
    TempFolder dir;
    PoolConfig config;
    config.path = dir.file("pool.sqlite3");
    // With a single connection, already held by `first`, the second checkout has nothing to get
    // and must run into the 500 ms limit.
    config.max_size = 1;
    config.checkout_wait = 500ms;
    auto pool = ConnectionPool::build(config);
    ASSERT_TRUE(pool.has_value()) << to_string(pool.error());
    auto first = (*pool)->checkout();
    ASSERT_TRUE(first.has_value());
    auto second = (*pool)->checkout();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), StoreError::pool("timed out waiting for connection"));
    EXPECT_EQ(to_string(second.error()), "no database connection available: timed out waiting for connection");

    // A waiter gets the connection as soon as it is handed back.
    std::thread giver([&, held = std::move(first).value()]() mutable {
        // The pause gives the main thread time to start waiting in its checkout. The connection is
        // then moved into a local whose scope ends at once, which hands it back well within the
        // 500 ms.
        std::this_thread::sleep_for(10ms);
        { auto drop = std::move(held); }
    });
    auto third = (*pool)->checkout();
    giver.join();
    EXPECT_TRUE(third.has_value());
}

// Holding three connections at once makes the pool grow to its maximum. After all are returned,
// three stay idle although `min_idle` asks for one, so returned connections are kept open.
TEST(Pool, OpensUpToMaxSizeAndKeepsTheIdleOnes) {
    TempFolder dir;
    PoolConfig config;
    config.path = dir.file("pool.sqlite3");
    config.max_size = 3;
    config.min_idle = 1;
    auto pool = ConnectionPool::build(config);
    ASSERT_TRUE(pool.has_value());
    EXPECT_GE((*pool)->state().idle, 1u);
    std::vector<PooledConnection> held;
    for (int i = 0; i < 3; ++i) {
        auto c = (*pool)->checkout();
        ASSERT_TRUE(c.has_value()) << to_string(c.error());
        held.push_back(std::move(c).value());
    }
    EXPECT_EQ((*pool)->state().connections, 3u);
    held.clear();
    EXPECT_EQ((*pool)->state().idle, 3u);
}

// The parent folder does not exist, so every attempt to open the file fails. The error must be
// SQLite's own reason and not a time-out.
TEST(Pool, FileThatCannotBeOpenedFailsWithItsConnectionError) {
    TempFolder dir;
    PoolConfig config;
    config.path = dir.file("missing-folder/pool.sqlite3");
    // A 10 ms pause within a 150 ms wait leaves room for many attempts, which the single library
    // message below depends on.
    config.checkout_wait = 150ms;
    config.retry_pause = 10ms;
    observe::CaptureSink events;
    auto pool = ConnectionPool::build(config);
    ASSERT_FALSE(pool.has_value());
    EXPECT_EQ(pool.error(), StoreError::connection("unable to open database file"));
    // Many attempts, one library message: the failure did not change.
    EXPECT_EQ(events.count("dep.log"), 1u);
}

TEST(Pool, AFailureThatWaitingCannotMendEndsTheBuildAtOnceWithTheSameError) {
    TempFolder dir;
    {
        // The block closes both streams, so their content is on disk before a pool opens the
        // paths. The first file is as long as a database page but lacks SQLite's header; the
        // second is a plain file that a path below treats as a folder.
        std::ofstream junk(dir.file("junk.sqlite3"), std::ios::binary);
        junk << std::string(4096, '\x7f');
        std::ofstream plain(dir.file("plain-file"), std::ios::binary);
        plain << "not a folder";
    }
    const struct Case {
        const char* name;
        std::string path;
        const char* error;
    } cases[] = {
        {"a file that is not a database", dir.file("junk.sqlite3"), "file is not a database"},
        {"a folder that cannot hold the file", dir.file("plain-file/pool.sqlite3"),
         "unable to open database file"},
        {"a folder nobody may write", "/proc/self/pool.sqlite3", "unable to open database file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoolConfig config;
        config.path = c.path;
        // A build that waited for the failure to pass would wait out the whole checkout wait; the
        // failure takes milliseconds, and the bound fails such a build.
        config.checkout_wait = 60s;
        // Far above the milliseconds a direct failure takes and far below the 60 s wait, so a slow
        // machine does not fail the test and a waiting build does.
        constexpr auto kBound = 10s;
        const auto started = std::chrono::steady_clock::now();
        auto pool = ConnectionPool::build(config);
        ASSERT_LT(std::chrono::steady_clock::now() - started, kBound) << "the build waited for the failure";
        ASSERT_FALSE(pool.has_value());
        // No time-out happened, and none is said.
        EXPECT_EQ(pool.error(), StoreError::connection(c.error));
    }
}

// A lock goes away when its holder finishes, so trying again makes sense. A full disk, a read-only
// database or a file of another kind stays as it is.
TEST(Pool, OnlyABusyOrLockedDatabasePassesOnItsOwn) {
    EXPECT_TRUE(is_passing_open_failure(StoreError::connection("database is locked")));
    EXPECT_TRUE(is_passing_open_failure(StoreError::connection("database table is locked")));
    EXPECT_FALSE(is_passing_open_failure(StoreError::connection("database or disk is full")));
    EXPECT_FALSE(is_passing_open_failure(StoreError::connection("attempt to write a readonly database")));
    EXPECT_FALSE(is_passing_open_failure(StoreError::connection("file is not a database")));
}

// Sorts failures by their message text. A full disk counts neither as damage here nor as a passing
// failure in the test above, so the two checks are not opposites of each other.
TEST(Pool, DamagedOrUnreadableFilesAreToldFromOtherFailures) {
    for (const char* text : {"file is not a database", "database disk image is malformed",
                             "unable to open database file", "disk I/O error", "access permission denied"})
        EXPECT_TRUE(is_damaged_or_unreadable_file(StoreError::connection(text))) << text;
    for (const char* text : {"database is locked", "database or disk is full",
                             "the database did not enter WAL journal mode (it is in `memory` mode)"})
        EXPECT_FALSE(is_damaged_or_unreadable_file(StoreError::connection(text))) << text;
}

}  // namespace
}  // namespace tamsel::sql
