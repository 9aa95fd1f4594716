#pragma once
// The pool of SQLite connections over one database file. Connections are opened ahead of need by the
// pool's own worker threads, each given the same settings before it is first handed out, kept for the
// life of the pool (never retired for age or idleness) and checked with "SELECT 1" at every checkout.
// The pool may be used from any thread.

#include "tamsel/core/result.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/sql/error.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tamsel::sql {

enum class JournalMode : std::uint8_t { Wal = 0, Delete = 1 };

// "WAL" or "DELETE", as written into the settings batch.
std::string_view journal_mode_word(JournalMode mode);

// The settings applied to every new connection.
struct Pragmas {
    std::uint64_t busy_timeout_ms = 5000;  // whole milliseconds, nanoseconds truncated
    JournalMode journal_mode = JournalMode::Wal;

    bool operator==(const Pragmas&) const = default;
};

// The four settings statements, one per line, sent to SQLite as one batch.
std::string pragma_batch(const Pragmas& pragmas);

// Runs the settings batch on a new connection. With WAL asked for, a file that does not enter WAL
// (SQLite answers with the mode it kept) refuses the connection.
Result<void, StoreError> apply_pragmas(Connection& connection, const Pragmas& pragmas);

struct PoolConfig {
    std::string path;
    std::uint32_t max_size = 4;
    std::uint32_t min_idle = 1;  // lowered to max_size when larger
    Pragmas pragmas;
    std::chrono::milliseconds checkout_wait{30'000};
    // Pause before the workers try again after a connection failed to open.
    std::chrono::milliseconds retry_pause{100};
    std::uint32_t workers = 3;
};

class ConnectionPool;

// A connection taken from the pool; it goes back when this handle is dropped. A connection handed back
// inside a transaction it cannot leave is closed instead of reused.
class PooledConnection {
public:
    PooledConnection(PooledConnection&& other) noexcept;
    PooledConnection& operator=(PooledConnection&& other) noexcept;
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;
    ~PooledConnection();

    Connection& operator*() const { return *m_connection; }
    Connection* operator->() const { return m_connection.get(); }
    Connection& get() const { return *m_connection; }

private:
    friend class ConnectionPool;
    PooledConnection(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> connection)
        : m_pool(std::move(pool)), m_connection(std::move(connection)) {}
    void give_back();

    std::shared_ptr<ConnectionPool> m_pool;
    std::unique_ptr<Connection> m_connection;
};

// A failure to open or set up a connection that passes on its own: the database is busy or locked.
[[nodiscard]] bool is_passing_open_failure(const StoreError& error);
// A failure to open or set up a connection that says the file is damaged or cannot be read (not a
// database, malformed, cannot be opened, an I/O or permission error).
[[nodiscard]] bool is_damaged_or_unreadable_file(const StoreError& error);

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
public:
    // Builds the pool and waits until it holds its idle connections, or the checkout wait has passed
    // (POOL "timed out waiting for connection", with ": " and the last connection error when there is one).
    // A connection failure other than a busy or locked database ends the wait at once, with that
    // failure (CONNECTION).
    static Result<std::shared_ptr<ConnectionPool>, StoreError> build(PoolConfig config);

    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // A checked connection, or POOL after the checkout wait.
    Result<PooledConnection, StoreError> checkout();

    struct State {
        std::uint32_t connections = 0;  // open, idle or checked out
        std::uint32_t idle = 0;
    };
    State state() const;

    const PoolConfig& config() const { return m_config; }

private:
    friend class PooledConnection;
    explicit ConnectionPool(PoolConfig config);

    void start_workers();
    void worker_loop();
    // Asks the workers for new connections while fewer are open or opening than needed; the lock is held.
    void request_connections();
    void give_back(std::unique_ptr<Connection> connection);
    StoreError timeout_error() const;

    PoolConfig m_config;
    mutable std::mutex m_mutex;
    std::condition_variable m_available;  // an idle connection appeared
    std::condition_variable m_work;       // the workers have something to open, or must stop
    std::deque<std::unique_ptr<Connection>> m_idle;
    std::uint32_t m_open = 0;       // connections that exist (idle or checked out)
    std::uint32_t m_opening = 0;    // opens a worker is running now
    std::uint32_t m_requested = 0;  // opens waiting for a worker
    std::uint32_t m_waiters = 0;
    std::optional<std::string> m_last_error;
    std::optional<std::string> m_first_failure;  // a failure that ended the build
    bool m_built = false;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

}  // namespace tamsel::sql
