// The schema names, insert records and assignment lists are kept by hand beside the migrations. This
// reads them as they stand in the sources, so that a name added or changed later is checked without
// anyone listing it here, and holds every table, column and bound type against `pragma_table_info` of
// a freshly migrated file.

#include "store_sql.hpp"
#include "migrated_file.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/sql/sql.hpp"
#include "tamsel/sql/testing/database.hpp"
#include "tamsel_build_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace tamsel::store {
namespace {

using store::testing::migrate_file;
using sql::testing::raw_connection;
using platform::testing::TempFolder;

std::string source(const std::string& relative) {
    std::ifstream in(std::string(TAMSEL_STORE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in.good()) << relative;
    return {std::istreambuf_iterator<char>(in), {}};
}

// One struct of schema_names.hpp: its table and its columns, each with the table text it carries.
struct MirroredTable {
    std::string table;
    std::vector<std::pair<std::string, std::string>> columns;  // (table text, column)
};

std::map<std::string, MirroredTable> parse_schema_names(const std::string& text) {
    std::map<std::string, MirroredTable> structs;
    static const std::regex k_struct(R"re(\nstruct (\w+) \{([\s\S]*?)\n\};)re");
    static const std::regex k_table(R"re(Table table\{"(\w+)"\})re");
    static const std::regex k_column(R"re(Column \w+\{"(\w+)", "(\w+)"\})re");
    for (std::sregex_iterator s(text.begin(), text.end(), k_struct), end; s != end; ++s) {
        const std::string body = (*s)[2];
        MirroredTable mirrored;
        std::smatch table;
        if (std::regex_search(body, table, k_table)) mirrored.table = table[1];
        for (std::sregex_iterator c(body.begin(), body.end(), k_column); c != end; ++c) {
            mirrored.columns.emplace_back((*c)[1], (*c)[2]);
        }
        structs[(*s)[1]] = std::move(mirrored);
    }
    return structs;
}

// A column of a record or list as its source names it, with the type its value is bound as.
struct RecordColumn {
    std::string function;  // such as "insert_record(const MediaAssetInsert& r)"
    std::string schema_struct;
    std::string column;
    std::string bound_as;  // "text", "big_int", "integer", "blob", ... or "increment"
};

// Every function of insert_records.cpp or set_lists.cpp names its table once (`using T = db::X;`) and
// its columns as `T::column`, one entry or assignment per line.
std::vector<RecordColumn> parse_records(const std::string& text) {
    std::vector<RecordColumn> found;
    static const std::regex k_function(R"re(\n(?:InsertRecord|SetList) (\w+\([^)]*\)) \{([\s\S]*?)\n\})re");
    static const std::regex k_using(R"re(using T = db::(\w+);)re");
    static const std::regex k_entry(R"re((\w+)\(T::(\w+),\s*(?:[^\n]*?SqlValue::(\w+)\()?)re");
    for (std::sregex_iterator f(text.begin(), text.end(), k_function), end; f != end; ++f) {
        const std::string body = (*f)[2];
        std::smatch table;
        EXPECT_TRUE(std::regex_search(body, table, k_using)) << (*f)[1] << " names no table";
        for (std::sregex_iterator e(body.begin(), body.end(), k_entry); e != end; ++e) {
            std::string how = (*e)[1];
            std::string bound = how == "increment" ? "increment" : std::string((*e)[3]);
            found.push_back({(*f)[1], table[1], (*e)[2], bound});
        }
        EXPECT_EQ(body.find("db::", static_cast<std::size_t>(table.position(0) + table.length(0))), std::string::npos)
            << (*f)[1] << " names a second table";
    }
    return found;
}

// The column affinity SQLite gives a declared type.
enum class Affinity { Integer, Text, Blob, Real, Numeric };

Affinity affinity_of(std::string declared) {
    std::transform(declared.begin(), declared.end(), declared.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    auto has = [&](const char* part) { return declared.find(part) != std::string::npos; };
    if (has("INT")) return Affinity::Integer;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::Text;
    if (has("BLOB") || declared.empty()) return Affinity::Blob;
    if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::Real;
    return Affinity::Numeric;
}

// Whether a value bound this way is stored as it was bound: a text in a numeric column would be
// turned into a number when it looks like one, an integer in a text column into its digits.
bool keeps_its_type(const std::string& bound_as, Affinity affinity) {
    if (bound_as == "text" || bound_as == "nullable_text") return affinity == Affinity::Text || affinity == Affinity::Blob;
    if (bound_as == "blob") return affinity == Affinity::Blob;
    if (bound_as == "null") return true;
    // big_int, integer, flag, their nullable forms and increments
    return affinity == Affinity::Integer || affinity == Affinity::Numeric || affinity == Affinity::Blob;
}

class SchemaMirror : public ::testing::Test {
protected:
    void SetUp() override {
        auto migrated = migrate_file(dir.file("tamsel.sqlite3"));
        ASSERT_TRUE(migrated.has_value()) << to_string(migrated.error());
        connection = raw_connection(dir.file("tamsel.sqlite3"));
        structs = parse_schema_names(source("include/tamsel/store/schema_names.hpp"));
    }

    // Column name to declared type, empty when the file has no such table.
    std::map<std::string, std::string> columns_of(const std::string& table) {
        auto found = cache.find(table);
        if (found != cache.end()) return found->second;
        Statement s;
        s.sql("SELECT name, type FROM pragma_table_info(").param(SqlValue::text(table)).sql(")");
        std::map<std::string, std::string> columns;
        auto visit = [&](const Row& row) -> Result<void, StoreError> {
            std::string name = TAMSEL_TRY(row.text(0));
            columns[name] = TAMSEL_TRY(row.text(1));
            return {};
        };
        auto read = connection->for_each_row(s, visit);
        EXPECT_TRUE(read.has_value()) << to_string(read.error());
        cache[table] = columns;
        return columns;
    }

    TempFolder dir;
    std::unique_ptr<Connection> connection;
    std::map<std::string, MirroredTable> structs;
    std::map<std::string, std::map<std::string, std::string>> cache;
};

TEST_F(SchemaMirror, EveryTableAndColumnNameIsInTheMigratedFile) {
    // The reading itself works: the header has its structs and they have columns.
    ASSERT_GT(structs.size(), 20u);
    ASSERT_EQ(structs.count("MediaAssets"), 1u);
    EXPECT_EQ(structs["MediaAssets"].table, "media_assets");
    for (const auto& [name, mirrored] : structs) {
        SCOPED_TRACE("db::" + name);
        ASSERT_FALSE(mirrored.table.empty()) << "no table name";
        EXPECT_FALSE(mirrored.columns.empty());
        auto columns = columns_of(mirrored.table);
        EXPECT_FALSE(columns.empty()) << "no table " << mirrored.table << " in the migrated file";
        for (const auto& [table, column] : mirrored.columns) {
            EXPECT_EQ(table, mirrored.table) << column << " carries another table's name";
            EXPECT_EQ(columns.count(column), 1u) << "no column " << mirrored.table << "." << column;
        }
    }
}

TEST_F(SchemaMirror, EveryRecordAndListColumnIsInItsTableAndBoundAsItIsStored) {
    for (const char* file : {"src/insert_records.cpp", "src/set_lists.cpp"}) {
        SCOPED_TRACE(file);
        std::vector<RecordColumn> used = parse_records(source(file));
        ASSERT_GT(used.size(), 20u);  // the parser found the records
        std::set<std::string> functions;
        for (const RecordColumn& c : used) {
            SCOPED_TRACE(c.function + ": " + c.column);
            functions.insert(c.function);
            ASSERT_EQ(structs.count(c.schema_struct), 1u) << "no db::" << c.schema_struct;
            const MirroredTable& mirrored = structs[c.schema_struct];
            auto columns = columns_of(mirrored.table);
            auto declared = columns.find(c.column);
            ASSERT_NE(declared, columns.end()) << "no column " << mirrored.table << "." << c.column;
            ASSERT_FALSE(c.bound_as.empty()) << "no bound type read";
            EXPECT_TRUE(keeps_its_type(c.bound_as, affinity_of(declared->second)))
                << "bound as " << c.bound_as << " into a column declared " << declared->second;
        }
        EXPECT_GT(functions.size(), 5u);
    }
}

}  // namespace
}  // namespace tamsel::store
