#pragma once
// A real store in a temporary folder for the tests of what the user teaches it (blocks, marks,
// feedback, preferences): a clock the test sets, ids that count up, and a dump of every table those
// operations touch, so that a test can say which tables one call changed and how.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store_sql.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/fake_ids.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/store/store.hpp"
#include "tamsel/store/url_forms.hpp"

namespace tamsel::store::testing {

using Cells = std::vector<std::optional<std::string>>;
using Rows = std::vector<Cells>;
using Tables = std::map<std::string, Rows>;

class TaughtStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto pool = open_store(m_folder.file(k_database_file_name), StoreOptions{});
        ASSERT_TRUE(pool.has_value()) << to_string(pool.error());
        clock = std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1'700'000'000));
        store.emplace(std::move(*pool), clock, std::make_shared<platform::testing::SequentialIds>());
    }

    void TearDown() override {
        m_connection.reset();
        store.reset();
    }

    Connection& connection() {
        if (!m_connection) {
            auto taken = store->checkout_connection();
            EXPECT_TRUE(taken.has_value());
            m_connection.emplace(std::move(*taken));
        }
        return **m_connection;
    }

    // Runs a statement that the test builds; fails the test on an error.
    void run(const Statement& statement) {
        auto done = connection().execute(statement);
        ASSERT_TRUE(done.has_value()) << to_string(done.error());
    }

    void record_asset(std::string_view sha256, std::int64_t byte_len = 1000) {
        run(Insert(db::MediaAssets::table)
                .values({entry(db::MediaAssets::sha256, SqlValue::text(sha256)),
                         entry(db::MediaAssets::byte_len, SqlValue::big_int(byte_len)),
                         entry(db::MediaAssets::first_seen_at, SqlValue::big_int(1))})
                .build());
    }

    // Every row of a table, in the order of its first column, each cell as text (NULL as nothing).
    Rows rows_of(Table table) {
        Statement statement;
        statement.sql("SELECT * FROM ").table(table).sql(" ORDER BY 1");
        Rows rows;
        auto visit = [&](const Row& row) -> Result<void, StoreError> {
            Cells cells;
            for (int i = 0; i < row.size(); ++i) cells.push_back(row.optional_text(i));
            rows.push_back(std::move(cells));
            return {};
        };
        auto read = connection().for_each_row(statement, visit);
        EXPECT_TRUE(read.has_value());
        return rows;
    }

    Tables state() {
        Tables tables;
        tables["decision_epoch"] = rows_of(db::DecisionEpoch::table);
        tables["feedback_events"] = rows_of(db::FeedbackEvents::table);
        tables["manual_override_bands"] = rows_of(db::ManualOverrideBands::table);
        tables["manual_overrides"] = rows_of(db::ManualOverrides::table);
        tables["media_assets"] = rows_of(db::MediaAssets::table);
        tables["model_activations"] = rows_of(db::ModelActivations::table);
        tables["policy_changes"] = rows_of(db::PolicyChanges::table);
        tables["policy_state"] = rows_of(db::PolicyState::table);
        tables["preference_feature_counters"] = rows_of(db::PreferenceFeatureCounters::table);
        tables["preference_models"] = rows_of(db::PreferenceModels::table);
        tables["preference_state"] = rows_of(db::PreferenceState::table);
        tables["safe_mark_urls"] = rows_of(db::SafeMarkUrls::table);
        tables["safe_marks"] = rows_of(db::SafeMarks::table);
        tables["training_datasets"] = rows_of(db::TrainingDatasets::table);
        return tables;
    }

    static std::set<std::string> changed_tables(const Tables& before, const Tables& after) {
        std::set<std::string> changed;
        for (const auto& [name, rows] : after) {
            auto old = before.find(name);
            if (old == before.end() || old->second != rows) changed.insert(name);
        }
        return changed;
    }

    std::shared_ptr<platform::testing::FakeClock> clock;
    std::optional<Store> store;

private:
    platform::testing::TempFolder m_folder;
    std::optional<PooledConnection> m_connection;
};

}  // namespace tamsel::store::testing
