/*
 * Brings a database up to the given migrations. The versions recorded in a bookkeeping table are
 * read, migrations without a record are sorted by version, and each runs in an immediate
 * transaction of its own that also records it. Script and record thus commit or vanish together,
 * so a failed run can be repeated from where it stopped. Versions are compared as strings and need
 * equal widths: "9" would run after "10".
 */
#include "tamsel/sql/migrations.hpp"

#include "tamsel/sql/transaction.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tamsel::sql {

namespace {

Result<void, StoreError> ensure_bookkeeping_table(Connection& connection) {
    return connection.execute_script(R"sql(
CREATE TABLE IF NOT EXISTS __schema_migrations (
    version VARCHAR(50) PRIMARY KEY NOT NULL,
    run_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP
);
)sql");
}

Result<std::vector<std::string>, StoreError> read_versions(Connection& connection) {
    Statement select = Select({SchemaMigrations::version})
                           .from(SchemaMigrations::table)
                           .order_by(SchemaMigrations::version, Order::Desc)
                           .build();
    auto versions =
        TAMSEL_TRY(connection.collect<std::string>(select, [](const Row& row) { return row.text(0); }));
    // The query answers in descending order, while the binary searches over this list need
    // ascending std::string order.
    std::sort(versions.begin(), versions.end());
    return versions;
}

StoreError as_migration(StoreError error) { return StoreError::migration(std::move(error.message)); }

// Answers true when the script ran here, false when the version was found already recorded. The
// script runs inside the frame, so it must not begin or commit a transaction itself.
Result<bool, StoreError> apply_one(Connection& connection, const Migration& migration, const std::string& version,
                                   const detail::MigrationHooks& hooks) {
    return immediate_transaction(connection, [&](Connection& c) -> Result<bool, StoreError> {
        // Another process may have applied it since the versions were read: the write lock is ours now,
        // so what the table says here holds until the commit.
        auto applied = TAMSEL_TRY(read_versions(c));
        if (std::binary_search(applied.begin(), applied.end(), version)) return false;
        TAMSEL_TRY(c.execute_script(migration.forward));
        if (hooks.after_forward_script) hooks.after_forward_script(migration);
        Statement record = Insert(SchemaMigrations::table)
                               .values({entry(SchemaMigrations::version, SqlValue::text(version))})
                               .build();
        auto inserted = c.execute(record);
        if (!inserted.has_value()) return fail(std::move(inserted).error());
        return true;
    });
}

}  // namespace

// "2024-01-05-120000_add_users" gives "20240105120000". Without an underscore find answers npos,
// and the whole name is used, less its dashes.
std::string migration_version(std::string_view name) {
    std::string_view head = name.substr(0, name.find('_'));
    std::string version;
    for (char c : head) {
        if (c != '-') version.push_back(c);
    }
    return version;
}

std::vector<std::string> migration_versions(std::span<const Migration> migrations) {
    std::vector<std::string> versions;
    for (const Migration& m : migrations) versions.push_back(migration_version(m.name));
    std::sort(versions.begin(), versions.end());
    return versions;
}

// Creates the table when it is missing, so a new database answers an empty list, but this lookup
// may write to the file.
Result<std::vector<std::string>, StoreError> applied_migration_versions(Connection& connection) {
    auto created = ensure_bookkeeping_table(connection);
    if (!created.has_value()) return fail(as_migration(std::move(created).error()));
    auto versions = read_versions(connection);
    if (!versions.has_value()) return fail(as_migration(std::move(versions).error()));
    return versions;
}

Result<std::vector<std::string>, StoreError> run_pending_migrations(Connection& connection,
                                                                    std::span<const Migration> migrations) {
    return detail::run_pending_migrations(connection, migrations, {});
}

namespace detail {

Result<std::vector<std::string>, StoreError> run_pending_migrations(Connection& connection,
                                                                    std::span<const Migration> migrations,
                                                                    const MigrationHooks& hooks) {
    auto applied = TAMSEL_TRY(applied_migration_versions(connection));
    std::vector<std::pair<std::string, const Migration*>> pending;
    for (const Migration& m : migrations) {
        std::string version = migration_version(m.name);
        if (!std::binary_search(applied.begin(), applied.end(), version)) pending.emplace_back(version, &m);
    }
    // The order of the caller's list does not matter; the version alone decides what runs first.
    std::sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<std::string> done;
    for (const auto& [version, migration] : pending) {
        auto ran = apply_one(connection, *migration, version, hooks);
        // The first failure ends the run. Migrations committed before it stay applied, though the
        // error does not list them, and the next call skips them.
        if (!ran.has_value()) {
            return fail(StoreError::migration(
                fmt::format("Failed to run {} with: {}", migration->name, ran.error().message)));
        }
        // A version applied meanwhile by another process is left out, as is the second of two
        // migrations sharing a version.
        if (*ran) done.push_back(version);
    }
    return done;
}

}  // namespace detail

}  // namespace tamsel::sql
