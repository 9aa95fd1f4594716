#pragma once
// A store over a fresh database file in a temporary folder, with a clock the test sets and ids that
// count up, for the tests of the sessions, DNS verdicts and site switches and the reliability suite.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "store_test_support.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::store::testing {

class ScratchStore {
public:
    explicit ScratchStore(StoreOptions options = {}) : m_path(m_dir.file("tamsel.sqlite3")) {
        auto pool = open_store(m_path, options);
        if (!pool.has_value()) {
            ADD_FAILURE() << to_string(pool.error());
            std::abort();
        }
        m_clock = std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1'700'000'000));
        m_store = std::make_unique<Store>(std::move(pool).value(), m_clock,
                                          std::make_shared<platform::testing::SequentialIds>());
    }

    const Store& store() const { return *m_store; }
    platform::testing::FakeClock& clock() { return *m_clock; }
    const std::string& path() const { return m_path; }
    // A connection of the test's own, outside the pool, to look into the file or to plant rows.
    std::unique_ptr<Connection> raw() const { return raw_connection(m_path); }

private:
    platform::testing::TempFolder m_dir;
    std::string m_path;
    std::shared_ptr<platform::testing::FakeClock> m_clock;
    std::unique_ptr<Store> m_store;
};

}  // namespace tamsel::store::testing
