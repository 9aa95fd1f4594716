#pragma once
// Brings a file to the store's current schema the way the store's open does it, for the tests of the
// schema and of the engine over it.

#include "tamsel/sql/connection.hpp"
#include "tamsel/sql/pool.hpp"
#include "tamsel/store/migrations.hpp"

#include <string>
#include <vector>

namespace tamsel::store::testing {

// Brings the file at `path` to the current schema on a connection with the default settings, as the
// store's open does on its first pooled connection.
inline Result<std::vector<std::string>, sql::StoreError> migrate_file(const std::string& path) {
    auto c = TAMSEL_TRY(sql::Connection::open(path));
    TAMSEL_TRY(sql::apply_pragmas(*c, sql::Pragmas{}));
    return run_pending_migrations(*c);
}

}  // namespace tamsel::store::testing
