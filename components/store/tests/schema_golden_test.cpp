// The text of every table, index and trigger a freshly migrated file holds, as SQLite keeps it in
// sqlite_master, held against a golden copy: a migration edited in place, or a script changed while
// it moves, shows here as a changed byte.

#include "migrated_file.hpp"
#include "store_sql.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/sql/testing/database.hpp"
#include "tamsel_build_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tamsel::store {
namespace {

using platform::testing::TempFolder;

std::string golden() {
    std::ifstream in(std::string(TAMSEL_STORE_SOURCE_DIR) + "/tests/data/schema.golden", std::ios::binary);
    EXPECT_TRUE(in.good());
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SchemaGolden, MigratedSchemaTextIsUnchanged) {
    TempFolder dir;
    const std::string path = dir.file("tamsel.sqlite3");
    auto migrated = testing::migrate_file(path);
    ASSERT_TRUE(migrated.has_value()) << to_string(migrated.error());
    auto c = sql::testing::raw_connection(path);
    Statement s;
    s.sql("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    std::string dumped;
    auto visit = [&](const Row& row) -> Result<void, StoreError> {
        for (int i = 0; i < 4; ++i) {
            dumped += row.optional_text(i).value_or("NULL");
            dumped += i < 3 ? "|" : ";\n";
        }
        return Result<void, StoreError>{};
    };
    auto read = c->for_each_row(s, visit);
    ASSERT_TRUE(read.has_value()) << to_string(read.error());
    EXPECT_EQ(dumped, golden());
}

}  // namespace
}  // namespace tamsel::store
