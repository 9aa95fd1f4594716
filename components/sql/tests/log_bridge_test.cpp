#include "tamsel/sql/log_bridge.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tamsel/observe/bridge.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/sql/connection.hpp"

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

}  // namespace
}  // namespace tamsel::sql
