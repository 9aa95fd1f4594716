#pragma once
// For the tests of any component over the database: failures printed as their display text and a plain
// connection to look into a file.

#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/sql/pool.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace tamsel::sql {

// Beside the error's type, where GoogleTest looks for it.
inline void PrintTo(const StoreError& error, std::ostream* out) { *out << to_string(error); }

}  // namespace tamsel::sql

namespace tamsel::sql::testing {

// A plain connection for looking into a file (no pool, foreign keys on like the pool's own).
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

}  // namespace tamsel::sql::testing
