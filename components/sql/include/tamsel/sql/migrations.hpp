#pragma once
// The schema, built and extended by migrations compiled into the program. The schema changes only by
// appending a migration: an earlier one is never edited, so every file that has run migration N reaches
// the same schema by running the rest. Applied versions are recorded in `__schema_migrations`.

#include "tamsel/core/result.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/sql/error.hpp"
#include "tamsel/sql/sql.hpp"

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

// The compiled-in migrations, in version order.
std::span<const Migration> embedded_migrations();

// The name before its first underscore, hyphens removed: 14 zero-padded digits, compared as text.
std::string migration_version(std::string_view name);

// The compiled-in versions, ascending.
std::vector<std::string> embedded_migration_versions();

// Creates `__schema_migrations` when missing and answers every version recorded in it, ascending;
// failure is MIGRATION with the engine's text.
Result<std::vector<std::string>, StoreError> applied_migration_versions(Connection& connection);

// Applies, in version order, every compiled-in migration that the file has not recorded: each in its own
// "BEGIN IMMEDIATE" transaction that first reads the applied versions again (so a migration another
// process has just committed is not run twice), runs the forward script, records the version and
// commits. Answers the versions applied; the first failure is rolled back and returned as MIGRATION
// "Failed to run <name> with: <message>".
Result<std::vector<std::string>, StoreError> run_pending_migrations(Connection& connection);

// The id of the one profile.
inline constexpr std::string_view k_default_profile_id = "local-default";
inline std::string_view default_profile_id() { return k_default_profile_id; }

}  // namespace tamsel::sql
