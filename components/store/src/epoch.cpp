/*
 * Reads and advances the decision epoch, a row of counters with a regime string beside it, and
 * keeps the policy revision with its log of changes. Reads check every counter on the way out of
 * its signed column, and advances are increments done in SQL. Functions that take a Connection run
 * as steps of whatever transaction the caller holds, while those that take a Store check out their
 * own connection. Of these, the two that compare before they write do both steps inside one
 * immediate transaction.
 */
#include "tamsel/store/epoch.hpp"

#include <fmt/format.h>

#include "store_sql.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/store/overrides.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/store/store.hpp"
#include "tamsel/sql/transaction.hpp"

namespace tamsel::store {
namespace {

using Epoch = db::DecisionEpoch;

// Columns are signed and counters unsigned, so a bare cast would turn a stored -1 into
// 18446744073709551615; it is reported as corrupt instead.
Result<std::uint64_t, StoreError> unsigned_counter(std::int64_t value) {
    if (value < 0) return fail(StoreError::corrupt(fmt::format("negative integer {}", value)));
    return static_cast<std::uint64_t>(value);
}

// The column order is a contract with `read_decision_epoch`, which reads by index: a column added
// or moved here must move there too.
Statement epoch_row_select() {
    return Select({Epoch::lineage, Epoch::counter, Epoch::regime, Epoch::blocks_counter,
                   Epoch::undecided_counter, Epoch::marks_counter})
        .from(Epoch::table)
        .limit(1)
        .build();
}

// There is no WHERE clause, so the table is taken to hold one row, just as the readers take one
// with LIMIT 1.
Result<void, StoreError> run_update(Connection& connection, SetList list) {
    TAMSEL_TRY(connection.execute(Update(Epoch::table).set(std::move(list)).build()));
    return {};
}

}  // namespace

Result<EpochRow, StoreError> read_decision_epoch(Connection& connection) {
    struct Raw {
        std::string lineage;
        std::string regime;
        std::int64_t counters[4] = {};
    };
    auto raw =
        TAMSEL_TRY(connection.first<Raw>(epoch_row_select(), [](const Row& row) -> Result<Raw, StoreError> {
            Raw r;
            r.lineage = TAMSEL_TRY(row.text(0));
            r.counters[0] = TAMSEL_TRY(row.int64(1));
            // The regime sits at index 2, between the first counter and the other three, so
            // `counters[1]` comes from column 3 and not 2.
            r.regime = TAMSEL_TRY(row.text(2));
            r.counters[1] = TAMSEL_TRY(row.int64(3));
            r.counters[2] = TAMSEL_TRY(row.int64(4));
            r.counters[3] = TAMSEL_TRY(row.int64(5));
            return r;
        }));
    // An absent row is an error rather than an epoch of zeros, which a caller could mistake for a
    // real one.
    if (!raw) return fail(StoreError::query(std::string(k_record_not_found)));

    EpochRow out;
    out.epoch.lineage = std::move(raw->lineage);
    out.regime = std::move(raw->regime);
    // A single negative counter fails the whole read; no partly filled row is returned.
    out.epoch.counter = TAMSEL_TRY(unsigned_counter(raw->counters[0]));
    out.epoch.blocks_counter = TAMSEL_TRY(unsigned_counter(raw->counters[1]));
    out.epoch.undecided_counter = TAMSEL_TRY(unsigned_counter(raw->counters[2]));
    out.epoch.marks_counter = TAMSEL_TRY(unsigned_counter(raw->counters[3]));
    return out;
}

Result<DecisionEpoch, StoreError> current_decision_epoch(Connection& connection) {
    auto row = TAMSEL_TRY(read_decision_epoch(connection));
    return std::move(row.epoch);
}

Result<void, StoreError> advance_block_generation(Connection& connection) {
    return run_update(connection, {increment(Epoch::blocks_counter, 1)});
}

// Both counters move in one UPDATE, so no reader can see one advanced without the other.
Result<void, StoreError> advance_block_generations(Connection& connection) {
    return run_update(connection,
                      {increment(Epoch::blocks_counter, 1), increment(Epoch::undecided_counter, 1)});
}

Result<void, StoreError> advance_marks_generation(Connection& connection) {
    return run_update(connection, {increment(Epoch::marks_counter, 1)});
}

// The flag in the result says whether the counter advanced. With regime "a" and counter 7 stored,
// adopting "a" returns 7 and false, while adopting "b" stores "b" and returns 8 and true. With an
// empty regime stored, adopting "b" stores it and returns 7 and false.
Result<RegimeAdoption, StoreError> adopt_epoch_regime(Store& store, std::string_view regime) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    // The comparison and the write share a transaction, so two callers that bring the same new
    // regime advance the counter once between them.
    return immediate_transaction(*connection, [&](Connection& c) -> Result<RegimeAdoption, StoreError> {
        auto row = TAMSEL_TRY(read_decision_epoch(c));
        if (row.regime == regime) return RegimeAdoption{std::move(row.epoch), false};
        if (row.regime.empty()) {
            // The first regime ever seen is only remembered: nothing cached could be stale yet.
            TAMSEL_TRY(run_update(c, {assign(Epoch::regime, SqlValue::text(regime))}));
            // The epoch read before the update is still right here, because only the regime
            // changed.
            return RegimeAdoption{std::move(row.epoch), false};
        }
        TAMSEL_TRY(
            run_update(c, {increment(Epoch::counter, 1), assign(Epoch::regime, SqlValue::text(regime))}));
        // `row.epoch` still holds the counter from before the increment, so the epoch is read
        // again.
        return RegimeAdoption{TAMSEL_TRY(current_decision_epoch(c)), true};
    });
}

// Advances the undecided counter only when the stored flag flips. From a stored 0, a call with
// true adds 1 and stores the flag; a second call with true writes nothing and returns the same
// epoch.
Result<DecisionEpoch, StoreError> count_undecided_in_epoch(Store& store, bool shown) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return immediate_transaction(*connection, [&](Connection& c) -> Result<DecisionEpoch, StoreError> {
        auto stored = TAMSEL_TRY(
            c.first<std::int64_t>(Select({Epoch::undecided_shown}).from(Epoch::table).limit(1).build(),
                                  [](const Row& row) { return row.int64(0); }));
        if (!stored) return fail(StoreError::query(std::string(k_record_not_found)));
        if ((*stored != 0) != shown) {
            TAMSEL_TRY(run_update(c, {increment(Epoch::undecided_counter, 1),
                                      assign(Epoch::undecided_shown, SqlValue::flag(shown))}));
        }
        return current_decision_epoch(c);
    });
}

Result<DecisionEpoch, StoreError> read_decision_epoch(Store& store) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return current_decision_epoch(*connection);
}

Result<std::uint64_t, StoreError> read_policy_revision(Connection& connection) {
    auto revision = TAMSEL_TRY(connection.first<std::int64_t>(
        Select({db::PolicyState::revision}).from(db::PolicyState::table).limit(1).build(),
        [](const Row& row) { return row.int64(0); }));
    if (!revision) return fail(StoreError::query(std::string(k_record_not_found)));
    return unsigned_counter(*revision);
}

// Call this inside the transaction that makes the change itself, so that revision, log entry and
// change stand or fall together. From revision 41 the row becomes 42, the log entry carries 42,
// and 42 is returned.
Result<std::uint64_t, StoreError> append_policy_change(Connection& connection, const OverrideKey& key,
                                                       PolicyChangeKind kind,
                                                       std::optional<std::string_view> source_event_id,
                                                       std::int64_t changed_at) {
    Statement bump = Update(db::PolicyState::table).set({increment(db::PolicyState::revision, 1)}).build();
    // RETURNING hands back the value this very UPDATE wrote, so no other writer's bump can slip in
    // between the increment and a separate read.
    bump.sql(" RETURNING ").column(db::PolicyState::revision, ColumnForm::Bare);
    auto revision =
        TAMSEL_TRY(connection.first<std::int64_t>(bump, [](const Row& row) { return row.int64(0); }));
    if (!revision) return fail(StoreError::query(std::string(k_record_not_found)));

    using Changes = db::PolicyChanges;
    TAMSEL_TRY(connection.execute(
        Insert(Changes::table)
            .values({entry(Changes::revision, SqlValue::big_int(*revision)),
                     entry(Changes::kind, SqlValue::text(core::word(kind))),
                     entry(Changes::subject_kind, SqlValue::text(key.kind)),
                     entry(Changes::subject_value, SqlValue::text(key.value)),
                     entry(Changes::subject_page, SqlValue::text(key.page)),
                     entry(Changes::changed_at, SqlValue::big_int(changed_at)),
                     entry(Changes::source_event_id, SqlValue::nullable_text(source_event_id))})
            .build()));
    return unsigned_counter(*revision);
}

}  // namespace tamsel::store
