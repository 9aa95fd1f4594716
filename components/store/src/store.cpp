/*
 * Opens the database pool for a path, checks its schema against the migrations built into the
 * program, and hands out connections and the current time. The public open_store passes default
 * timings to the overload in detail, which runs open_sequence and reports a failure as an event
 * before returning it unchanged. Inside open_sequence the order matters: the path is checked
 * before a pool exists, and unknown migrations are refused before pending ones run. A Store shares
 * ownership of its pool, clock and id source.
 */
#include "tamsel/store/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "open_store.hpp"
#include "store_events.hpp"
#include "store_sql.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/sql/pool.hpp"
#include "tamsel/sql/values.hpp"
#include "tamsel/store/migrations.hpp"

namespace tamsel::store {

// Dividing nanoseconds by a million drops any part of a millisecond: 1,999,999 gives 1 and 999,999
// gives 0. Zero and negative timeouts become 0 before the cast, which would turn a negative count
// into a huge unsigned one.
Pragmas pragmas_for(const StoreOptions& options) {
    auto nanos = options.busy_timeout.count();
    std::uint64_t ms = nanos <= 0 ? 0 : static_cast<std::uint64_t>(nanos) / 1'000'000U;
    return {ms, options.journal_mode};
}

namespace detail {

namespace {

Result<std::shared_ptr<ConnectionPool>, StoreError> open_sequence(std::string_view path, const StoreOptions& options,
                                                                  const OpenTimings& timings) {
    // The message carries the path with its bad bytes replaced, so the error text itself stays
    // valid UTF-8.
    if (!core::is_valid_utf8(path)) {
        return fail(StoreError::invalid("database path is not valid UTF-8: " + core::replace_invalid_utf8(path)));
    }
    // SQLite takes the path as a terminated string: a NUL inside would open another file.
    if (path.find('\0') != std::string_view::npos) {
        return fail(StoreError::invalid("database path holds a NUL character"));
    }
    PoolConfig config;
    config.path = std::string(path);
    config.max_size = options.max_size;
    config.min_idle = options.min_idle;
    config.pragmas = pragmas_for(options);
    config.checkout_wait = timings.checkout_wait;
    config.retry_pause = timings.retry_pause;
    auto built = ConnectionPool::build(std::move(config));
    if (!built.has_value()) {
        StoreError error = std::move(built).error();
        // The engine's text alone does not say which file; the path is shown as records show it.
        if (error.code == StoreErrorCode::Connection) {
            const std::string shown = events::store_path(path, options.shown_root).display;
            error.message =
                sql::is_damaged_or_unreadable_file(error)
                    ? fmt::format("the store file {} is damaged or unreadable: {}", shown, error.message)
                    : fmt::format("the store file {} could not be opened: {}", shown, error.message);
        }
        return fail(std::move(error));
    }
    auto pool = std::move(built).value();

    // The connection goes back to the pool before the pool is handed out or dropped.
    {
        PooledConnection connection = TAMSEL_TRY(pool->checkout());
        std::vector<std::string> known = embedded_migration_versions();
        std::vector<std::string> applied = TAMSEL_TRY(applied_migration_versions(*connection));
        const std::string newest_known = known.empty() ? std::string() : known.back();
        for (const std::string& version : applied) {
            // The binary search relies on known being sorted ascending, which also makes its last
            // entry the newest. With known 1, 2, 3 and applied 1, 2, 4, version 4 is refused
            // before any migration touches the file.
            if (!std::binary_search(known.begin(), known.end(), version)) {
                return fail(StoreError::schema_too_new(version, newest_known));
            }
        }
        if (!options.skip_migrations) {
            TAMSEL_TRY(run_pending_migrations(*connection));
        } else if (applied != known) {
            // Without migrations the two lists must match exactly. Known 1, 2, 3 with applied 1, 2
            // fails, naming 2 as the last applied and 3 as the newest known.
            return fail(StoreError::schema_behind(applied.empty() ? std::string() : applied.back(), newest_known));
        }
    }
    return pool;
}

}  // namespace

Result<std::shared_ptr<ConnectionPool>, StoreError> open_store(std::string_view path, const StoreOptions& options,
                                                               const OpenTimings& timings) {
    auto opened = open_sequence(path, options, timings);
    if (!opened.has_value()) events::report_open_failure(path, options.shown_root, opened.error());
    return opened;
}

}  // namespace detail

Result<std::shared_ptr<ConnectionPool>, StoreError> open_store(std::string_view path, const StoreOptions& options) {
    return detail::open_store(path, options, {});
}

Store::Store(std::shared_ptr<ConnectionPool> pool, std::shared_ptr<platform::Clock> clock,
             std::shared_ptr<platform::IdSource> ids)
    : m_pool(std::move(pool)), m_clock(std::move(clock)), m_ids(std::move(ids)) {}

Result<PooledConnection, StoreError> Store::checkout_connection() const { return m_pool->checkout(); }

std::int64_t Store::now() const {
    // Whole seconds; a time before 1970 counts as 0.
    const std::int64_t unix_ms = m_clock->unix_ms();
    return capped_now(unix_ms < 0 ? 0 : static_cast<std::uint64_t>(unix_ms / 1000));
}

}  // namespace tamsel::store
