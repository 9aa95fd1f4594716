#pragma once
// A temporary folder per test, and small helpers to look into a database file directly.

#include "store_sql.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/store/store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace tamsel::store {

// Failures print as their display text.
inline void PrintTo(const StoreError& error, std::ostream* out) { *out << fmt_store_error(error); }

}  // namespace tamsel::store

namespace tamsel::store::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamsel-store-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (made == nullptr) std::abort();
        m_path = made;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(std::string_view name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// A plain connection for looking into a file (no pool, foreign keys on like the store's own).
inline std::unique_ptr<Connection> raw_connection(const std::string& path) {
    auto opened = Connection::open(path);
    EXPECT_TRUE(opened.has_value()) << (opened.has_value() ? "" : opened.error().message);
    auto c = std::move(opened).value();
    EXPECT_TRUE(c->execute_script("PRAGMA foreign_keys = ON;").has_value());
    return c;
}

inline std::int64_t count_of(Connection& c, const Statement& statement) {
    auto n = c.first<std::int64_t>(statement, [](const Row& row) { return row.int64(0); });
    EXPECT_TRUE(n.has_value()) << (n.has_value() ? "" : n.error().message);
    return n.has_value() && n->has_value() ? **n : -1;
}

// Runs SQL text of the test's own making straight through SQLite; answers the error text, empty on success.
inline std::string exec_raw(Connection& c, const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(c.handle(), sql.c_str(), nullptr, nullptr, &message);
    std::string out = rc == SQLITE_OK ? "" : (message != nullptr ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return out;
}

class FixedClock final : public Clock {
public:
    explicit FixedClock(std::uint64_t now) : m_now(now) {}
    std::uint64_t now_unix_seconds() override { return m_now; }
    void set(std::uint64_t now) { m_now = now; }

private:
    std::uint64_t m_now;
};

}  // namespace tamsel::store::testing
