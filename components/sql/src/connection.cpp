/*
 * Runs SQL on one SQLite handle. Each parameterised call takes a compiled statement with the
 * caller's values bound, steps it to its end, its first row or a failure, and gives it back when
 * its holder is destroyed. Rows reach the caller through a visitor that reads columns by index.
 * Statements marked reusable stay compiled in a cache, up to a limit, until the connection closes.
 * The handle is opened without SQLite's mutex and nothing here locks, so one thread at a time may
 * use a connection.
 */
#include "tamsel/sql/connection.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <utility>

namespace tamsel::sql {

int Row::size() const { return sqlite3_column_count(m_statement); }

// Must be asked before the value is fetched: once SQLite has converted a column for reading, the
// type it reports is no longer defined.
bool Row::is_null(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }

namespace {

StoreError null_column(sqlite3_stmt* statement, int column) {
    const char* name = sqlite3_column_name(statement, column);
    return StoreError::query(fmt::format("column {} ({}) is NULL where a value is required", column,
                                         name ? name : "unnamed"));
}

std::string column_bytes(sqlite3_stmt* statement, int column, bool as_blob) {
    const void* data = as_blob ? sqlite3_column_blob(statement, column)
                               : static_cast<const void*>(sqlite3_column_text(statement, column));
    // Asked after the pointer is fetched: reading as text may convert the value, and the length
    // must be that of the converted form. The integer 120 read as text gives 3 bytes.
    int size = sqlite3_column_bytes(statement, column);
    // SQLite answers a zero-length blob with a null pointer, so null means empty here; the callers
    // have already ruled out NULL.
    if (data == nullptr || size <= 0) return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

Result<std::string, StoreError> Row::text(int column) const {
    if (is_null(column)) return fail(null_column(m_statement, column));
    return column_bytes(m_statement, column, false);
}

std::optional<std::string> Row::optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return column_bytes(m_statement, column, false);
}

Result<std::int64_t, StoreError> Row::int64(int column) const {
    if (is_null(column)) return fail(null_column(m_statement, column));
    return static_cast<std::int64_t>(sqlite3_column_int64(m_statement, column));
}

std::optional<std::int64_t> Row::optional_int64(int column) const {
    if (is_null(column)) return std::nullopt;
    return static_cast<std::int64_t>(sqlite3_column_int64(m_statement, column));
}

Result<std::string, StoreError> Row::blob(int column) const {
    if (is_null(column)) return fail(null_column(m_statement, column));
    return column_bytes(m_statement, column, true);
}

// A statement ready to step: either one of the cache's (reset and unbound when done) or one prepared
// for this use alone (finalized when done).
class Connection::Prepared {
public:
    Prepared(sqlite3_stmt* statement, CachedStatement* cached) : m_statement(statement), m_cached(cached) {}
    // The source is left with a null statement, so its destructor returns at once and the
    // statement is released a single time.
    Prepared(Prepared&& other) noexcept
        : m_statement(std::exchange(other.m_statement, nullptr)), m_cached(std::exchange(other.m_cached, nullptr)) {}
    Prepared& operator=(Prepared&&) = delete;
    ~Prepared() {
        if (m_statement == nullptr) return;
        if (m_cached != nullptr) {
            sqlite3_reset(m_statement);
            // Text and blob bindings point into the caller's Statement without a copy, so they
            // must not outlive this use.
            sqlite3_clear_bindings(m_statement);
            m_cached->in_use = false;
        } else {
            sqlite3_finalize(m_statement);
        }
    }

    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement;
    // Points into the connection's cache, so the entry must stay in place while in use; null means
    // this object finalizes the statement itself.
    CachedStatement* m_cached;
};

Result<std::unique_ptr<Connection>, StoreError> Connection::open(const std::string& path) {
    // c_str() is read up to the first NUL, so without this check a different, shorter path would
    // be opened.
    if (path.find('\0') != std::string::npos) {
        return fail(StoreError::connection("the database path holds a NUL character"));
    }
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still leaves a handle. It holds the message, which must be copied
        // before the close, and it needs closing all the same.
        std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return fail(StoreError::connection(std::move(message)));
    }
    sqlite3_extended_result_codes(db, 1);
    return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
    // sqlite3_close refuses while statements remain unfinalized, which would leave the handle
    // open.
    for (auto& [text, cached] : m_cache) sqlite3_finalize(cached.statement);
    sqlite3_close(m_db);
}

StoreError Connection::engine_error() const { return StoreError::query(sqlite3_errmsg(m_db)); }

// Statements run in turn up to the first failure; those already run keep their effect unless an
// enclosing transaction is rolled back.
Result<void, StoreError> Connection::execute_script(SqlText script) {
    char* message = nullptr;
    int rc = sqlite3_exec(m_db, script.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string detail = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return fail(StoreError::query(std::move(detail)));
    }
    return {};
}

Result<Connection::Prepared, StoreError> Connection::prepare(const Statement& statement) {
    if (auto reason = statement.build_error()) {
        return fail(StoreError::query(fmt::format("the statement cannot be built: {}", *reason)));
    }
    const std::string& text = statement.text();
    CachedStatement* cached = nullptr;
    sqlite3_stmt* raw = nullptr;
    if (statement.reusable()) {
        auto it = m_cache.find(text);
        // An entry in use is passed over: a visitor that runs the same text again must not disturb
        // the statement its outer loop is still stepping.
        if (it != m_cache.end() && !it->second.in_use) {
            cached = &it->second;
            raw = cached->statement;
        }
    }
    if (raw == nullptr) {
        // Kept only when the text has no entry yet and the cache has room; otherwise this copy
        // serves one use and is finalized.
        bool keep = statement.reusable() && !m_cache.contains(text) && m_cache.size() < k_statement_cache_limit;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v3(m_db, text.data(), static_cast<int>(text.size()),
                                    keep ? SQLITE_PREPARE_PERSISTENT : 0, &raw, &tail);
        if (rc != SQLITE_OK) return fail(engine_error());
        // Empty text or a lone comment compiles without error to a null statement.
        if (raw == nullptr) return fail(StoreError::query("the statement text holds no statement"));
        // SQLite compiles only the first statement: in "SELECT 1; SELECT 2" the tail starts at
        // byte 9 of 18, so the text is refused rather than half run.
        if (tail != nullptr && tail != text.data() + text.size()) {
            sqlite3_finalize(raw);
            return fail(StoreError::query("the statement text holds more than one statement"));
        }
        if (keep) cached = &m_cache.emplace(text, CachedStatement{raw, false}).first->second;
    }
    if (cached != nullptr) cached->in_use = true;
    // From here the holder does the release: a wrong parameter count or a failed bind still resets
    // or finalizes the statement on return.
    Prepared prepared(raw, cached);

    const auto& params = statement.params();
    int expected = sqlite3_bind_parameter_count(raw);
    // SQLite would treat unbound parameters as NULL, so a mismatch stops here, before any step.
    if (static_cast<std::size_t>(expected) != params.size()) {
        return fail(StoreError::query(
            fmt::format("the statement takes {} parameters but {} were given", expected, params.size())));
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        const SqlValue& value = params[i];
        int index = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        switch (value.type) {
            case SqlValue::Type::Null: rc = sqlite3_bind_null(raw, index); break;
            case SqlValue::Type::Text:
                // The values live in the statement, which outlives the run.
                rc = sqlite3_bind_text64(raw, index, value.bytes.data(), value.bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            case SqlValue::Type::BigInt: rc = sqlite3_bind_int64(raw, index, value.number); break;
            case SqlValue::Type::Integer: rc = sqlite3_bind_int(raw, index, static_cast<int>(value.number)); break;
            case SqlValue::Type::Blob:
                // Binding a null pointer would store NULL, so an empty blob is bound as zero bytes
                // without a pointer.
                rc = value.bytes.empty() ? sqlite3_bind_zeroblob(raw, index, 0)
                                         : sqlite3_bind_blob64(raw, index, value.bytes.data(), value.bytes.size(),
                                                               SQLITE_STATIC);
                break;
        }
        if (rc != SQLITE_OK) return fail(engine_error());
    }
    return prepared;
}

Result<std::int64_t, StoreError> Connection::execute(const Statement& statement) {
    Prepared prepared = TAMSEL_TRY(prepare(statement));
    for (;;) {
        int rc = sqlite3_step(prepared.get());
        // Rows, such as those of a RETURNING clause, are passed over so that the statement runs to
        // its end.
        if (rc == SQLITE_ROW) continue;
        if (rc == SQLITE_DONE) break;
        return fail(engine_error());
    }
    // SQLite counts only INSERT, UPDATE and DELETE; after another statement this is still the
    // count of the last such write.
    return static_cast<std::int64_t>(sqlite3_changes64(m_db));
}

Result<void, StoreError> Connection::for_each_row(const Statement& statement, RowVisitor visitor) {
    Prepared prepared = TAMSEL_TRY(prepare(statement));
    Row row(prepared.get());
    for (;;) {
        int rc = sqlite3_step(prepared.get());
        if (rc == SQLITE_DONE) return {};
        if (rc != SQLITE_ROW) return fail(engine_error());
        // A visitor's error ends the loop and is returned as it is; the remaining rows are not
        // read.
        TAMSEL_TRY(visitor(row));
    }
}

// Steps once, so further rows are not fetched; false means there was no row and the visitor was
// not called.
Result<bool, StoreError> Connection::for_first_row(const Statement& statement, RowVisitor visitor) {
    Prepared prepared = TAMSEL_TRY(prepare(statement));
    Row row(prepared.get());
    int rc = sqlite3_step(prepared.get());
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) return fail(engine_error());
    TAMSEL_TRY(visitor(row));
    return true;
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(m_db) == 0; }

Result<void, StoreError> Connection::rollback() {
    // Some failures, such as a full disk, can make SQLite roll back by itself; a ROLLBACK sent
    // after that would fail.
    if (!in_transaction()) return {};
    return execute_script("ROLLBACK");
}

}  // namespace tamsel::sql
