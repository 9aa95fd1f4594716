#pragma once
// A temporary folder per test, and small helpers to look into a database file directly.

#include "store_sql.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/sql/testing/database.hpp"
#include "tamsel/store/store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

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

using sql::testing::count_of;
using sql::testing::exec_raw;
using sql::testing::raw_connection;

class FixedClock final : public Clock {
public:
    explicit FixedClock(std::uint64_t now) : m_now(now) {}
    std::uint64_t now_unix_seconds() override { return m_now; }
    void set(std::uint64_t now) { m_now = now; }

private:
    std::uint64_t m_now;
};

}  // namespace tamsel::store::testing
