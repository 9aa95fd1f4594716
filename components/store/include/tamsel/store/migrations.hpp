#pragma once
// The store's schema: the migrations compiled into the program, in version order, that the SQL
// engine's runner applies. Append only: a change to the schema is a new migration at the end.

#include "tamsel/core/result.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/sql/error.hpp"
#include "tamsel/sql/migrations.hpp"

#include <span>
#include <string>
#include <vector>

namespace tamsel::store {

// The compiled-in migrations, in version order.
std::span<const sql::Migration> embedded_migrations();

// The compiled-in versions, ascending.
inline std::vector<std::string> embedded_migration_versions() {
    return sql::migration_versions(embedded_migrations());
}

// Applies every compiled-in migration the file has not recorded (see sql::run_pending_migrations).
inline Result<std::vector<std::string>, sql::StoreError> run_pending_migrations(sql::Connection& connection) {
    return sql::run_pending_migrations(connection, embedded_migrations());
}

}  // namespace tamsel::store
