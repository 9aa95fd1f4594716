#pragma once
// A real store in a temporary folder for the decision tests, with a clock the test sets and ids
// that count up, and a plain connection to look at the rows.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "decision_fixtures.hpp"
#include "store_test_support.hpp"
#include "tamsel/store/decisions.hpp"
#include "store_sql.hpp"
#include "tamsel/store/schema_names.hpp"

namespace tamsel::store::decision_testing {

inline MediaAsset asset_of(std::string_view image) {
    return MediaAsset{domain::sha256_of(image), image.size(), std::nullopt, std::nullopt, std::nullopt};
}

class DecisionStoreTest : public ::testing::Test {
protected:
    platform::testing::TempFolder m_folder;

    void SetUp() override {
        auto pool = open_store(m_folder.file("tamsel.sqlite3"), StoreOptions{});
        ASSERT_TRUE(pool.has_value()) << to_string(pool.error());
        clock = std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1'700'000'000));
        store.emplace(std::move(*pool), clock, std::make_shared<platform::testing::SequentialIds>());
        raw = testing::raw_connection(m_folder.file("tamsel.sqlite3"));
    }

    void TearDown() override {
        raw.reset();
        store.reset();
    }

    // COUNT(*) of a table, straight from the file.
    std::int64_t rows_in(const std::string& table) { return std::stoll(cell("SELECT COUNT(*) FROM " + table)); }

    // One text or integer cell, rendered as text ("NULL" for NULL).
    std::string cell(const std::string& sql) {
        std::string out = "(no row)";
        char* message = nullptr;
        sqlite3_exec(
            raw->handle(), sql.c_str(),
            [](void* target, int, char** values, char**) {
                *static_cast<std::string*>(target) = values[0] != nullptr ? values[0] : "NULL";
                return 0;
            },
            &out, &message);
        if (message != nullptr) {
            out = message;
            sqlite3_free(message);
        }
        return out;
    }

    std::shared_ptr<platform::testing::FakeClock> clock;
    std::optional<Store> store;
    std::unique_ptr<Connection> raw;

};

}  // namespace tamsel::store::decision_testing
