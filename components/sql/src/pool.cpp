#include "tamsel/sql/pool.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "tamsel/core/ascii.hpp"
#include "tamsel/observe/events.hpp"

namespace tamsel::sql {

std::string_view journal_mode_word(JournalMode mode) { return mode == JournalMode::Wal ? "WAL" : "DELETE"; }

std::string pragma_batch(const Pragmas& pragmas) {
    return fmt::format(
        "PRAGMA busy_timeout = {};\n"
        "PRAGMA journal_mode = {};\n"
        "PRAGMA synchronous = NORMAL;\n"
        "PRAGMA foreign_keys = ON;",
        pragmas.busy_timeout_ms, journal_mode_word(pragmas.journal_mode));
}

namespace {

int capture_journal_mode(void* out, int columns, char** values, char** names) {
    for (int i = 0; i < columns; ++i) {
        if (names[i] != nullptr && std::string_view(names[i]) == "journal_mode" && values[i] != nullptr) {
            *static_cast<std::string*>(out) = values[i];
        }
    }
    return 0;
}

}  // namespace

Result<void, StoreError> apply_pragmas(Connection& connection, const Pragmas& pragmas) {
    // The batch is made from the store's own numbers and words: PRAGMA takes no parameters.
    std::string batch = pragma_batch(pragmas);
    std::string mode;
    char* message = nullptr;
    int rc = sqlite3_exec(connection.handle(), batch.c_str(), capture_journal_mode, &mode, &message);
    if (rc != SQLITE_OK) {
        std::string detail = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return fail(StoreError::connection(std::move(detail)));
    }
    std::string wanted = core::ascii_lowered(journal_mode_word(pragmas.journal_mode));
    if (core::ascii_lowered(mode) != wanted) {
        return fail(StoreError::connection(fmt::format(
            "the database did not enter {} journal mode (it is in `{}` mode)", journal_mode_word(pragmas.journal_mode),
            mode)));
    }
    return {};
}

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : m_pool(std::move(other.m_pool)), m_connection(std::move(other.m_connection)) {}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
    if (this != &other) {
        give_back();
        m_pool = std::move(other.m_pool);
        m_connection = std::move(other.m_connection);
    }
    return *this;
}

PooledConnection::~PooledConnection() { give_back(); }

void PooledConnection::give_back() {
    if (m_pool && m_connection) m_pool->give_back(std::move(m_connection));
    m_pool.reset();
}

ConnectionPool::ConnectionPool(PoolConfig config) : m_config(std::move(config)) {
    m_config.min_idle = std::min(m_config.min_idle, m_config.max_size);
    m_config.workers = std::max<std::uint32_t>(1, m_config.workers);
}

bool is_damaged_or_unreadable_file(const StoreError& error) {
    // SQLite's texts for SQLITE_NOTADB, SQLITE_CORRUPT, SQLITE_CANTOPEN, SQLITE_IOERR and SQLITE_PERM.
    static constexpr std::array<std::string_view, 5> k_texts = {
        "file is not a database", "database disk image is malformed", "unable to open database file",
        "disk I/O error", "access permission denied"};
    return std::any_of(k_texts.begin(), k_texts.end(),
                       [&](std::string_view text) { return error.message.find(text) != std::string::npos; });
}

bool is_passing_open_failure(const StoreError& error) {
    // SQLite's texts for SQLITE_BUSY and SQLITE_LOCKED: another connection holds the file for now.
    const std::string& text = error.message;
    return text.find("database is locked") != std::string::npos ||
           text.find("database table is locked") != std::string::npos;
}

Result<std::shared_ptr<ConnectionPool>, StoreError> ConnectionPool::build(PoolConfig config) {
    if (config.max_size == 0) return fail(StoreError::pool("a pool of no connections cannot serve"));
    std::shared_ptr<ConnectionPool> pool(new ConnectionPool(std::move(config)));
    pool->start_workers();
    auto deadline = std::chrono::steady_clock::now() + pool->m_config.checkout_wait;
    std::unique_lock lock(pool->m_mutex);
    pool->request_connections();
    bool ready = pool->m_available.wait_until(lock, deadline, [&] {
        return pool->m_idle.size() >= pool->m_config.min_idle || pool->m_first_failure.has_value();
    });
    if (!ready || pool->m_idle.size() < pool->m_config.min_idle) {
        // A failure that ended the wait is said as it is: no time-out happened.
        StoreError error =
            pool->m_first_failure ? StoreError::connection(*pool->m_first_failure) : pool->timeout_error();
        lock.unlock();
        return fail(std::move(error));
    }
    pool->m_built = true;
    return pool;
}

ConnectionPool::~ConnectionPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    for (auto& worker : m_workers) worker.join();
}

void ConnectionPool::start_workers() {
    for (std::uint32_t i = 0; i < m_config.workers; ++i) m_workers.emplace_back([this] { worker_loop(); });
}

void ConnectionPool::request_connections() {
    auto idle = static_cast<std::uint32_t>(m_idle.size());
    std::uint32_t wanted_idle = std::max(m_config.min_idle, m_waiters);
    std::uint32_t coming = m_opening + m_requested;
    if (wanted_idle <= idle + coming) return;
    std::uint32_t room = m_config.max_size - std::min(m_config.max_size, m_open + coming);
    std::uint32_t more = std::min(wanted_idle - idle - coming, room);
    if (more == 0) return;
    m_requested += more;
    m_work.notify_all();
}

void ConnectionPool::worker_loop() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_requested == 0) {
            m_work.wait(lock);
            continue;
        }
        --m_requested;
        ++m_opening;
        lock.unlock();

        std::unique_ptr<Connection> connection;
        std::optional<StoreError> failure;
        auto opened = Connection::open(m_config.path);
        if (opened.has_value()) {
            connection = std::move(opened).value();
            auto set = apply_pragmas(*connection, m_config.pragmas);
            if (!set.has_value()) {
                failure = std::move(set).error();
                connection.reset();
            }
        } else {
            failure = std::move(opened).error();
        }

        lock.lock();
        --m_opening;
        if (connection) {
            ++m_open;
            m_last_error.reset();
            m_idle.push_back(std::move(connection));
            m_available.notify_one();
            continue;
        }
        // The same failure again and again (a file that stays locked) is reported once.
        if (m_last_error != failure->message) {
            m_last_error = failure->message;
            lock.unlock();
            // It reaches the log as a library message.
            observe::emit_dep_log(failure->message);
            lock.lock();
        }
        // While the pool is built, a failure that waiting cannot mend (a read-only folder, a file that
        // is not a database, a full disk) ends the build at once.
        if (!m_built && !is_passing_open_failure(*failure)) {
            m_first_failure = failure->message;
            m_available.notify_all();
        }
        // Try again after a pause, for as long as a connection is still wanted.
        m_work.wait_for(lock, m_config.retry_pause, [this] { return m_stopping; });
        if (!m_stopping) request_connections();
    }
}

StoreError ConnectionPool::timeout_error() const {
    std::string text = "timed out waiting for connection";
    if (m_last_error) text += ": " + *m_last_error;
    return StoreError::pool(std::move(text));
}

Result<PooledConnection, StoreError> ConnectionPool::checkout() {
    auto deadline = std::chrono::steady_clock::now() + m_config.checkout_wait;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_idle.empty()) {
            // The connection returned last: under WAL, one that did not make the latest write
            // must reread its pages, so reusing the warmest keeps the page cache useful.
            std::unique_ptr<Connection> connection = std::move(m_idle.back());
            m_idle.pop_back();
            request_connections();
            lock.unlock();
            Statement check;
            check.sql("SELECT 1");
            if (connection->execute(check).has_value()) {
                return PooledConnection(shared_from_this(), std::move(connection));
            }
            connection.reset();
            lock.lock();
            --m_open;
            continue;
        }
        ++m_waiters;
        request_connections();
        std::cv_status status = m_available.wait_until(lock, deadline);
        --m_waiters;
        if (status == std::cv_status::timeout && m_idle.empty()) return fail(timeout_error());
    }
}

void ConnectionPool::give_back(std::unique_ptr<Connection> connection) {
    // A connection left inside a transaction would hold the write lock for everyone; it is only reused
    // once it is out of it.
    if (connection->in_transaction()) (void)connection->rollback();
    std::lock_guard lock(m_mutex);
    if (connection->in_transaction() || m_stopping) {
        connection.reset();
        --m_open;
        request_connections();
        return;
    }
    m_idle.push_back(std::move(connection));
    m_available.notify_one();
}

ConnectionPool::State ConnectionPool::state() const {
    std::lock_guard lock(m_mutex);
    return {m_open, static_cast<std::uint32_t>(m_idle.size())};
}

}  // namespace tamsel::sql
