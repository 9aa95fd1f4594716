#pragma once
// The transaction frame of every writing operation, and the one nested frame (a savepoint).
//
//     auto id = TAMSEL_TRY(immediate_transaction(connection, [&](Connection& c) -> Result<std::string, StoreError> {
//         ... statements on c ...
//     }));
//
// "BEGIN IMMEDIATE" takes SQLite's write lock at once (waiting up to the busy timeout), so writers
// serialise at the start and never fail half-way on a lock.

#include "tamsel/core/result.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/sql/error.hpp"
#include "tamsel/sql/sql.hpp"

#include <string>
#include <type_traits>
#include <utility>

namespace tamsel::sql {

namespace detail {

Result<void, StoreError> begin_immediate(Connection& connection);
// COMMIT; on failure ROLLBACK, and the error carries the rollback's failure too when that fails.
Result<void, StoreError> commit_or_roll_back(Connection& connection);
Result<void, StoreError> begin_savepoint(Connection& connection, SavepointName name);
Result<void, StoreError> release_savepoint(Connection& connection, SavepointName name);
Result<void, StoreError> roll_back_to_savepoint(Connection& connection, SavepointName name);

}  // namespace detail

// Runs body(connection) between "BEGIN IMMEDIATE" and "COMMIT". A failing body is rolled back and its
// error returned unchanged, unless the rollback fails, whose failure (QUERY) is then returned. The
// body's result is handed back only once COMMIT has succeeded. A connection already inside a
// transaction is refused (QUERY) and nothing runs.
template <class F>
auto immediate_transaction(Connection& connection, F&& body) -> std::invoke_result_t<F, Connection&> {
    TAMSEL_TRY(detail::begin_immediate(connection));
    auto result = std::forward<F>(body)(connection);
    if (!result.has_value()) {
        auto rolled_back = connection.rollback();
        if (!rolled_back.has_value()) return fail(std::move(rolled_back).error());
        return result;
    }
    TAMSEL_TRY(detail::commit_or_roll_back(connection));
    return result;
}

// Runs body(connection) inside SAVEPOINT name, within the caller's transaction: released when the body
// succeeds, rolled back to (and released) when it fails, the body's error then returned.
template <class F>
auto savepoint(Connection& connection, SavepointName name, F&& body) -> std::invoke_result_t<F, Connection&> {
    TAMSEL_TRY(detail::begin_savepoint(connection, name));
    auto result = std::forward<F>(body)(connection);
    if (!result.has_value()) {
        auto undone = detail::roll_back_to_savepoint(connection, name);
        if (!undone.has_value()) return fail(std::move(undone).error());
        return result;
    }
    TAMSEL_TRY(detail::release_savepoint(connection, name));
    return result;
}

}  // namespace tamsel::sql
