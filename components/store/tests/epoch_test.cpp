/*
 * Checks the decision epoch, a single row with a lineage, a regime text and several counters, and
 * the append-only log of policy changes. Changes go through the store functions, while the
 * fixture's own connection reads the rows and takes snapshots of the tables. Comparing a snapshot
 * from before a call with one from after it shows that the call touched nothing else, or nothing
 * at all. The tests also cover threads that race for the same change and rows that are damaged or
 * gone.
 */
#include "tamsel/store/epoch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "tamsel/store/overrides.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/transaction.hpp"
#include "taught_state_fixture.hpp"

namespace tamsel::store {
namespace {

using testing::Cells;
using testing::Rows;
using testing::Tables;
using testing::TaughtStateTest;

class EpochTest : public TaughtStateTest {
protected:
    // Reads the row afresh at each call. A failed read is reported as a test failure and an empty
    // row is returned, so the caller can go on without dereferencing an error.
    EpochRow row() {
        auto read = read_decision_epoch(connection());
        EXPECT_TRUE(read.has_value());
        return read.has_value() ? *read : EpochRow{};
    }
};

TEST_F(EpochTest, FreshDatabaseStartsEveryCounterAtOne) {
    EpochRow fresh = row();
    EXPECT_EQ(fresh.epoch.counter, 1u);
    EXPECT_EQ(fresh.epoch.blocks_counter, 1u);
    EXPECT_EQ(fresh.epoch.undecided_counter, 1u);
    EXPECT_EQ(fresh.epoch.marks_counter, 1u);
    EXPECT_EQ(fresh.regime, "");
    ASSERT_EQ(fresh.epoch.lineage.size(), 32u);
    EXPECT_EQ(fresh.epoch.lineage.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(EpochTest, FirstRegimeIsRememberedAndEveryLaterChangeAdvancesOnce) {
    const std::string lineage = row().epoch.lineage;

    // The stored regime is still empty, so there is nothing to differ from: the text is saved and
    // the counter stays at 1.
    auto first = adopt_epoch_regime(*store, "regime=a");
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->advanced);
    EXPECT_EQ(first->epoch.counter, 1u);
    EXPECT_EQ(row().regime, "regime=a");

    Tables before = state();
    auto same = adopt_epoch_regime(*store, "regime=a");
    ASSERT_TRUE(same.has_value());
    EXPECT_FALSE(same->advanced);
    EXPECT_EQ(same->epoch, first->epoch);
    // Adopting the regime already in force leaves the tables as they were.
    EXPECT_EQ(state(), before);

    auto second = adopt_epoch_regime(*store, "regime=b");
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->advanced);
    EXPECT_EQ(second->epoch.counter, 2u);
    // The snapshot dates from before the change to regime=b, so the set names what that one
    // advance touched.
    EXPECT_EQ(changed_tables(before, state()), std::set<std::string>{"decision_epoch"});

    auto third = adopt_epoch_regime(*store, "regime=c");
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->epoch.counter, 3u);

    DecisionEpoch last = row().epoch;
    EXPECT_EQ(last.lineage, lineage);
    EXPECT_EQ(last.blocks_counter, 1u);
    EXPECT_EQ(last.undecided_counter, 1u);
    EXPECT_EQ(last.marks_counter, 1u);
}

TEST_F(EpochTest, UndecidedGenerationFollowsChangesOfTheChoiceOnly) {
    struct Step {
        bool shown;
        std::uint64_t expected;
    };
    // The counter starts at 1 and moves only when the choice differs from the last one: showing
    // gives 2, repeating it keeps 2, hiding gives 3. The first step already counts as a change.
    for (Step step : {Step{true, 2}, Step{true, 2}, Step{false, 3}, Step{false, 3}, Step{true, 4}}) {
        auto epoch = count_undecided_in_epoch(*store, step.shown);
        ASSERT_TRUE(epoch.has_value());
        EXPECT_EQ(epoch->undecided_counter, step.expected) << "shown " << step.shown;
        EXPECT_EQ(epoch->counter, 1u);
        EXPECT_EQ(epoch->blocks_counter, 1u);
    }
}

TEST_F(EpochTest, ConcurrentAdoptionsOfOneNewRegimeAdvanceTheCounterOnce) {
    ASSERT_TRUE(adopt_epoch_regime(*store, "regime=old").has_value());
    constexpr int k_threads = 4;
    // Sized before the threads start, so each one writes its own element and no lock is needed. -1
    // marks a failed adoption, which would leave the two counts below short of four.
    std::vector<int> advanced(k_threads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < k_threads; ++i) {
        threads.emplace_back([&, i] {
            auto adopted = adopt_epoch_regime(*store, "regime=new");
            advanced[i] = adopted.has_value() ? int(adopted->advanced) : -1;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(std::count(advanced.begin(), advanced.end(), 1), 1);
    EXPECT_EQ(std::count(advanced.begin(), advanced.end(), 0), k_threads - 1);
    // regime=old was the first regime and left the counter at 1; the four racing threads together
    // add one.
    EXPECT_EQ(row().epoch.counter, 2u);
}

TEST_F(EpochTest, NegativeStoredCounterIsCorruptAndTheAdvanceRollsBack) {
    // Only a row written with the checks off can hold one.
    ASSERT_TRUE(connection().execute_script("PRAGMA ignore_check_constraints = ON").has_value());
    // The damaged counter is not the one the call below advances. The call still fails, because
    // the whole epoch is read back, and its own advance must then be undone.
    run(Update(db::DecisionEpoch::table)
            .set({assign(db::DecisionEpoch::marks_counter, SqlValue::big_int(-5))})
            .build());
    Tables before = state();

    auto epoch = count_undecided_in_epoch(*store, true);
    ASSERT_FALSE(epoch.has_value());
    EXPECT_EQ(epoch.error(), StoreError::corrupt("negative integer -5"));
    EXPECT_EQ(state(), before);
}

TEST_F(EpochTest, AMissingRowIsAQueryFailure) {
    // The row is not created anew when it is missing; both functions report a query error.
    run(Delete(db::DecisionEpoch::table).build());
    auto adopted = adopt_epoch_regime(*store, "regime=a");
    ASSERT_FALSE(adopted.has_value());
    EXPECT_EQ(adopted.error(), StoreError::query(std::string(k_record_not_found)));
    auto counted = count_undecided_in_epoch(*store, true);
    ASSERT_FALSE(counted.has_value());
    EXPECT_EQ(counted.error().code, StoreErrorCode::Query);
}

TEST_F(EpochTest, PolicyChangesCountFromOneAndTheLogRefusesEdits) {
    OverrideKey key{"content_item", "post-1", ""};
    for (std::uint64_t expected : {1u, 2u}) {
        // The append runs on the connection of an immediate transaction, which takes the write
        // lock at its start, so no other writer can come between finding the next revision and
        // storing it.
        auto revision = immediate_transaction(connection(), [&](Connection& c) {
            return append_policy_change(c, key, PolicyChangeKind::Block, std::nullopt, 5);
        });
        ASSERT_TRUE(revision.has_value());
        EXPECT_EQ(*revision, expected);
    }
    auto policy = read_policy_revision(connection());
    ASSERT_TRUE(policy.has_value());
    EXPECT_EQ(*policy, 2u);
    ASSERT_EQ(rows_of(db::PolicyChanges::table).size(), 2u);
    EXPECT_EQ(rows_of(db::PolicyChanges::table)[0],
              (Cells{"1", "block", "content_item", "post-1", "", "5", std::nullopt}));

    // The delete goes past the store functions, so it is the database itself that refuses it.
    auto edit = connection().execute(Delete(db::PolicyChanges::table).build());
    ASSERT_FALSE(edit.has_value());
    EXPECT_EQ(edit.error().code, StoreErrorCode::Query);
    EXPECT_NE(edit.error().message.find("policy_changes is append-only"), std::string::npos);
}

}  // namespace
}  // namespace tamsel::store
