#pragma once
// The store handle and its opening. `open_store` builds the connection pool over the database file,
// checks the file's schema version against the migrations compiled into this build and applies the
// pending ones; a `Store` is then made from the pool with a clock and an id source. Every operation
// of the store takes one connection from it (after checking its own arguments).
//
//     auto pool = TAMSEL_TRY(open_store(data_dir + "/tamsel.sqlite3", StoreOptions{}));
//     Store store(std::move(pool), platform::system_clock(), platform::random_id_source());

#include "tamsel/core/result.hpp"
#include "tamsel/platform/clock.hpp"
#include "tamsel/platform/ids.hpp"
#include "tamsel/sql/pool.hpp"
#include "tamsel/store/engine.hpp"
#include "tamsel/store/error.hpp"

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tamsel::store {

// The connection settings that the open options choose.
using sql::JournalMode;
using sql::Pragmas;

// The file name of the database in the data folder.
inline constexpr std::string_view k_database_file_name = "tamsel.sqlite3";

// What a caller asks of the open. The defaults are what the service and the connection report pass.
struct StoreOptions {
    std::chrono::nanoseconds busy_timeout = std::chrono::seconds(5);
    std::uint32_t max_size = 4;  // at least 1
    std::uint32_t min_idle = 1;
    JournalMode journal_mode = JournalMode::Wal;
    bool skip_migrations = false;  // check the schema version, apply nothing
    // The configuration folder, under which the events show the database as "{config}/...";
    // empty: the database's own folder stands as "{config}".
    std::filesystem::path shown_root{};

    bool operator==(const StoreOptions&) const = default;
};

// The settings every connection gets from these options.
Pragmas pragmas_for(const StoreOptions& options);

// Opens the database at a UTF-8 path and brings it to the current schema. Failures are reported as
// events (db.open_failed, or db.migration_failed for QUERY, MIGRATION and SCHEMA_TOO_NEW) before they
// are returned; nothing is kept after a failed open.
Result<std::shared_ptr<ConnectionPool>, StoreError> open_store(std::string_view path, const StoreOptions& options);

// The handle every store operation takes; cheap to copy, shared by the service's parts.
class Store {
public:
    // The clock gives the store's times (whole Unix seconds, 0 for any time before 1970); the id source
    // its generated ids (decision, event, session, dataset and model ids).
    Store(std::shared_ptr<ConnectionPool> pool, std::shared_ptr<platform::Clock> clock,
          std::shared_ptr<platform::IdSource> ids);

    // A checked connection from the pool, or POOL after the 30-second wait.
    Result<PooledConnection, StoreError> checkout_connection() const;

    // The clock read once and capped at the largest database integer, as a writing operation stores it.
    std::int64_t now() const;
    std::string next_id() const { return m_ids->next_id(); }

    platform::Clock& clock() const { return *m_clock; }
    platform::IdSource& ids() const { return *m_ids; }
    ConnectionPool& pool() const { return *m_pool; }
    // The database file, for the path value of events.
    const std::string& path() const { return m_pool->config().path; }

private:
    std::shared_ptr<ConnectionPool> m_pool;
    std::shared_ptr<platform::Clock> m_clock;
    std::shared_ptr<platform::IdSource> m_ids;
};

// A free function form of Store::checkout_connection, as every operation begins with it.
inline Result<PooledConnection, StoreError> checkout_connection(const Store& store) {
    return store.checkout_connection();
}

}  // namespace tamsel::store
