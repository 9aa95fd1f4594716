#pragma once
// The migration runner with a seam for tests that must stop a process half-way through a migration.

#include "tamsel/sql/migrations.hpp"

#include <functional>

namespace tamsel::sql::detail {

struct MigrationHooks {
    // Called inside a migration's transaction after its forward script ran, before its version is recorded.
    std::function<void(const Migration&)> after_forward_script;
};

Result<std::vector<std::string>, StoreError> run_pending_migrations(Connection& connection,
                                                                    const MigrationHooks& hooks);

}  // namespace tamsel::sql::detail
