#pragma once
// One SQLite connection with its cache of prepared statements. Statements run with their values
// bound by position; rows are read one at a time and handed to a converter, and the first failure,
// SQLite's or the converter's, ends the read.

#include "tamsel/core/result.hpp"
#include "tamsel/sql/error.hpp"
#include "tamsel/sql/sql.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tamsel::sql {

// One row of a running statement. A column is read by its position in the select list; reading a NULL
// into a field that is not optional is a conversion failure (QUERY).
class Row {
public:
    explicit Row(sqlite3_stmt* statement) : m_statement(statement) {}

    int size() const;
    bool is_null(int column) const;
    Result<std::string, StoreError> text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    Result<std::int64_t, StoreError> int64(int column) const;
    std::optional<std::int64_t> optional_int64(int column) const;
    Result<std::string, StoreError> blob(int column) const;  // the bytes as they are stored

private:
    sqlite3_stmt* m_statement;
};

// Calls a converter of rows without owning it (the converters are lambdas that live on the caller's stack).
class RowVisitor {
public:
    template <class F>
    RowVisitor(F& f)  // NOLINT(google-explicit-constructor): built only by the templates below
        : m_object(&f), m_call([](void* object, const Row& row) -> Result<void, StoreError> {
              return (*static_cast<F*>(object))(row);
          }) {}

    Result<void, StoreError> operator()(const Row& row) const { return m_call(m_object, row); }

private:
    void* m_object;
    Result<void, StoreError> (*m_call)(void*, const Row&);
};

class Connection {
public:
    // Opens (creating when missing) the database file at a UTF-8 path; failure is CONNECTION.
    static Result<std::unique_ptr<Connection>, StoreError> open(const std::string& path);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a batch of statements fixed at compile time (migration scripts, transaction control).
    Result<void, StoreError> execute_script(SqlText script);

    // Runs one statement to completion and answers the number of rows it changed.
    Result<std::int64_t, StoreError> execute(const Statement& statement);

    // Runs one statement and hands each row to the visitor; the first failure ends the read.
    Result<void, StoreError> for_each_row(const Statement& statement, RowVisitor visitor);
    // The same for the first row only; answers whether there was one.
    Result<bool, StoreError> for_first_row(const Statement& statement, RowVisitor visitor);

    // Every row converted, in order; the first failing row ends the read and no list is returned.
    template <class T, class F>
    Result<std::vector<T>, StoreError> collect(const Statement& statement, F&& convert) {
        std::vector<T> rows;
        auto visit = [&](const Row& row) -> Result<void, StoreError> {
            rows.push_back(TAMSEL_TRY(convert(row)));
            return {};
        };
        TAMSEL_TRY(for_each_row(statement, visit));
        return rows;
    }

    // The first row converted, or nothing when the statement returned no row.
    template <class T, class F>
    Result<std::optional<T>, StoreError> first(const Statement& statement, F&& convert) {
        std::optional<T> found;
        auto visit = [&](const Row& row) -> Result<void, StoreError> {
            found.emplace(TAMSEL_TRY(convert(row)));
            return {};
        };
        TAMSEL_TRY(for_first_row(statement, visit));
        return found;
    }

    // Whether an explicit transaction is open on this connection.
    bool in_transaction() const;

    // "ROLLBACK" when a transaction is open; nothing otherwise.
    Result<void, StoreError> rollback();

    std::size_t cached_statements() const { return m_cache.size(); }
    sqlite3* handle() const { return m_db; }

    // The most statements kept prepared; shapes beyond it are prepared for one use.
    static constexpr std::size_t k_statement_cache_limit = 128;

private:
    explicit Connection(sqlite3* db) : m_db(db) {}

    struct CachedStatement {
        sqlite3_stmt* statement = nullptr;
        bool in_use = false;
    };
    class Prepared;
    Result<Prepared, StoreError> prepare(const Statement& statement);
    StoreError engine_error() const;

    sqlite3* m_db;
    std::unordered_map<std::string, CachedStatement> m_cache;
};

}  // namespace tamsel::sql
