#pragma once
// The migration runner: a schema is built and extended by a list of migrations its owner compiles
// into the program. A schema changes only by appending a migration: an earlier one is never edited,
// so every file that has run migration N reaches the same schema by running the rest. Applied versions
// are recorded in `__schema_migrations`.

#include "tamsel/core/result.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/sql/error.hpp"
#include "tamsel/sql/sql.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::sql {

struct Migration {
    std::string_view name;     // such as "00000000000001_profiles"
    SqlText forward;           // the script the migration runs
    SqlText reverse;           // the script that would undo it; never run by the program
    bool in_transaction = true;
};

// The runner's own bookkeeping table.
struct SchemaMigrations {
    static constexpr Table table{"__schema_migrations"};
    static constexpr Column version{"__schema_migrations", "version"};
    static constexpr Column run_on{"__schema_migrations", "run_on"};
};

// The name before its first underscore, hyphens removed: 14 zero-padded digits, compared as text.
std::string migration_version(std::string_view name);

// The versions of `migrations`, ascending.
std::vector<std::string> migration_versions(std::span<const Migration> migrations);

// Creates `__schema_migrations` when missing and answers every version recorded in it, ascending;
// failure is MIGRATION with the engine's text.
Result<std::vector<std::string>, StoreError> applied_migration_versions(Connection& connection);

// Applies, in version order, every migration of `migrations` that the file has not recorded: each in its own
// "BEGIN IMMEDIATE" transaction that first reads the applied versions again (so a migration another
// process has just committed is not run twice), runs the forward script, records the version and
// commits. Answers the versions applied; the first failure is rolled back and returned as MIGRATION
// "Failed to run <name> with: <message>".
Result<std::vector<std::string>, StoreError> run_pending_migrations(Connection& connection,
                                                                    std::span<const Migration> migrations);

namespace detail {

// A seam for tests that must stop a process half-way through a migration.
struct MigrationHooks {
    // Called inside a migration's transaction after its forward script ran, before its version is recorded.
    std::function<void(const Migration&)> after_forward_script;
};

Result<std::vector<std::string>, StoreError> run_pending_migrations(Connection& connection,
                                                                    std::span<const Migration> migrations,
                                                                    const MigrationHooks& hooks);

}  // namespace detail

}  // namespace tamsel::sql
