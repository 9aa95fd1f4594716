#include "tamsel/sql/log_bridge.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tamsel/observe/bridge.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/sql/migrations.hpp"

namespace tamsel::sql {
namespace {

// SQLite's own complaint about a statement that cannot be prepared reaches the records as a
// library message of "sqlite" at error level; an installed run keeps no messages of it.
TEST(SqliteLogBridge, SqlitesMessagesBecomeLibraryRecords) {
    // Each test runs in a process of its own; SQLite takes a log callback only while it is not
    // initialised, as at the start of a program.
    ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
    ASSERT_TRUE(install_log_bridge());

    platform::testing::TempFolder dir;
    auto connection = Connection::open(dir.file("log.sqlite3"));
    ASSERT_TRUE(connection.has_value());

    observe::CaptureSink events;
    observe::set_bridge_development(true);
    EXPECT_FALSE((*connection)->execute_script("SELECT * FROM missing_table;").has_value());
    const auto record = events.last("dep.log");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->origin, "sqlite");
    EXPECT_EQ(record->level, observe::Level::error);
    EXPECT_NE(record->fields.at("message").as_text().find("missing_table"), std::string::npos);

    events.clear();
    observe::set_bridge_development(false);
    EXPECT_FALSE((*connection)->execute_script("SELECT * FROM missing_table;").has_value());
    EXPECT_EQ(events.count("dep.log"), 0U);
}

// Migrations change the schema under statements that the connection keeps prepared: SQLite logs each
// statement it prepares again (code 17) and then runs it. That is a notice, not an error, so a first
// start leaves no error in its records.
TEST(SqliteLogBridge, StatementsPreparedAgainAfterASchemaChangeAreNoErrors) {
    ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
    ASSERT_TRUE(install_log_bridge());

    platform::testing::TempFolder dir;
    auto connection = Connection::open(dir.file("fresh.sqlite3"));
    ASSERT_TRUE(connection.has_value());
    const Migration migrations[] = {
        {"00000000000001_first", "CREATE TABLE first (id INTEGER PRIMARY KEY);", "DROP TABLE first;"},
        {"00000000000002_second", "CREATE TABLE second (id INTEGER PRIMARY KEY);", "DROP TABLE second;"},
        {"00000000000003_third", "ALTER TABLE first ADD COLUMN name TEXT;", ""},
    };

    observe::CaptureSink events;
    observe::set_bridge_development(true);
    const auto applied = run_pending_migrations(**connection, migrations);
    observe::set_bridge_development(false);
    ASSERT_TRUE(applied.has_value()) << applied.error().message;
    EXPECT_EQ(applied->size(), 3U);

    std::size_t prepared_again = 0;
    for (const observe::Record& record : events.records()) {
        if (record.event != "dep.log") continue;
        const std::string& message = record.fields.at("message").as_text();
        EXPECT_NE(record.level, observe::Level::error) << message;
        if (message.starts_with("(17) ")) {
            ++prepared_again;
            EXPECT_EQ(record.level, observe::Level::info) << message;
        }
    }
    EXPECT_GT(prepared_again, 0U) << "the migrations changed no schema under a kept statement";
}

}  // namespace
}  // namespace tamsel::sql
