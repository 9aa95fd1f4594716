/*
 * Sends the statements that open, commit and undo transactions and savepoints, and passes their
 * failures on as `StoreError`.
 */
#include "tamsel/sql/transaction.hpp"

#include <fmt/format.h>

namespace tamsel::sql::detail {

Result<void, StoreError> begin_immediate(Connection& connection) {
    // SQLite does not nest BEGIN, so this is refused before any statement runs.
    if (connection.in_transaction()) {
        return fail(StoreError::query("cannot begin a transaction: the connection is already inside one"));
    }
    // IMMEDIATE takes the write lock now, so a busy database fails here and not at a later write.
    return connection.execute_script("BEGIN IMMEDIATE");
}

Result<void, StoreError> commit_or_roll_back(Connection& connection) {
    auto committed = connection.execute_script("COMMIT");
    if (committed.has_value()) return {};
    StoreError commit_error = std::move(committed).error();
    // A COMMIT can fail and leave the transaction open, for example on a deferred foreign key, so
    // it has to be ended here.
    auto rolled_back = connection.rollback();
    if (!rolled_back.has_value()) {
        return fail(StoreError::query(fmt::format("commit failed: {}; the rollback that followed failed too: {}",
                                                  commit_error.message, rolled_back.error().message)));
    }
    return fail(std::move(commit_error));
}

namespace {

// Savepoint names are compile-time identifiers; the statement is built like every other one.
Result<void, StoreError> run(Connection& connection, SqlText verb, SavepointName name) {
    Statement statement;
    // Names cannot be bound as parameters, hence the quoted identifier.
    statement.sql(verb).identifier(name.name);
    auto done = connection.execute(statement);
    if (!done.has_value()) return fail(std::move(done).error());
    return {};
}

}  // namespace

Result<void, StoreError> begin_savepoint(Connection& connection, SavepointName name) {
    return run(connection, "SAVEPOINT ", name);
}

Result<void, StoreError> release_savepoint(Connection& connection, SavepointName name) {
    return run(connection, "RELEASE ", name);
}

Result<void, StoreError> roll_back_to_savepoint(Connection& connection, SavepointName name) {
    // ROLLBACK TO undoes the writes but keeps the savepoint open; the RELEASE removes it.
    TAMSEL_TRY(run(connection, "ROLLBACK TO ", name));
    return run(connection, "RELEASE ", name);
}

}  // namespace tamsel::sql::detail
