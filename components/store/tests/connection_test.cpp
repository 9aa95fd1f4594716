/*
 * Runs the connection, the statement builders and the value conversions against a real migrated
 * SQLite file. The fixture migrates a file in a temporary folder, builds a pool on it and holds
 * one connection, which the tests reach through c(). Statements mostly come from the typed
 * builders; raw SQL is used to set up some rows. Expected errors are often compared whole, so a
 * change in SQLite's wording or the store's own messages shows up here.
 */
#include "store_sql.hpp"
#include "migrated_file.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/store/fragments.hpp"
#include "tamsel/sql/pool.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/sql/testing/database.hpp"
#include "tamsel/sql/values.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tamsel::store {
namespace {

using namespace db;
using sql::testing::exec_raw;
using store::testing::migrate_file;
using platform::testing::TempFolder;

// Has the length of a SHA-256 in hexadecimal, but is not the digest of any content used here.
const std::string k_hash(64, 'a');

class ConnectionTest : public ::testing::Test {
protected:
    // The file is migrated before the pool is built, because the pool is made directly here and
    // not through open_store, which would run the migrations.
    void SetUp() override {
        auto migrated = migrate_file(dir.file("tamsel.sqlite3"));
        ASSERT_TRUE(migrated.has_value()) << to_string(migrated.error());
        PoolConfig config;
        config.path = dir.file("tamsel.sqlite3");
        auto pool = ConnectionPool::build(config);
        ASSERT_TRUE(pool.has_value()) << to_string(pool.error());
        auto c = (*pool)->checkout();
        ASSERT_TRUE(c.has_value());
        pooled.emplace(std::move(c).value());
        // The local variable hides the field of the same name, hence this->. The fixture keeps its
        // own share of the pool for as long as the test runs.
        this->pool = *pool;
    }

    // SetUp must have filled pooled. If one of its assertions fails, GoogleTest does not run the
    // test body, so this is not reached with an empty optional.
    Connection& c() { return pooled->get(); }

    // The length is converted first, and a value that does not fit leaves the function there,
    // before an insert is built or run.
    Result<std::int64_t, StoreError> insert_asset(const std::string& sha, std::uint64_t byte_len) {
        std::int64_t len = TAMSEL_TRY(to_db_integer(byte_len));
        MediaAssetInsert asset{.sha256 = sha, .byte_len = len, .first_seen_at = 1};
        return c().execute(Insert(MediaAssets::table).values(insert_record(asset)).build());
    }

    // The outer result tells whether the query worked and the inner optional whether a row was
    // found. A missing hash is therefore a success holding nothing.
    Result<std::optional<std::int64_t>, StoreError> byte_len_of(const std::string& sha) {
        return c().first<std::int64_t>(Select({MediaAssets::byte_len})
                                            .from(MediaAssets::table)
                                            .where(eq(MediaAssets::sha256, SqlValue::text(sha)))
                                            .limit(1)
                                            .build(),
                                        [](const Row& row) { return row.int64(0); });
    }

    // The order of these fields matters, since they are destroyed in reverse: the connection is
    // given back first, then the pool is released, and the folder goes last, once the fixture no
    // longer holds the file open.
    TempFolder dir;
    std::shared_ptr<ConnectionPool> pool;
    std::optional<PooledConnection> pooled;
};

TEST_F(ConnectionTest, LargestDatabaseIntegerBindsAndOneMoreIsRefusedBeforeAnyStatement) {
    ASSERT_TRUE(insert_asset(k_hash, 9'223'372'036'854'775'807ULL).has_value());
    auto stored = byte_len_of(k_hash);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value(), std::numeric_limits<std::int64_t>::max());

    // This is 2^63, one more than the largest signed 64-bit integer. The lookup after it shows
    // that no row was written for the second hash.
    auto refused = insert_asset(std::string(64, 'b'), 9'223'372'036'854'775'808ULL);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), StoreError::invalid("9223372036854775808 does not fit a database integer"));
    auto absent = byte_len_of(std::string(64, 'b'));
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
}

TEST_F(ConnectionTest, QuotesAndQuestionMarksAreStoredUnchanged) {
    // Quotes, a question mark, a comment start and a semicolon would each change the meaning of a
    // statement if the text were pasted into it. As a bound value it has to come back byte for
    // byte, and the lookup by id binds the same text again.
    const std::string odd = "it's a '?' -- \"quoted\"; DROP TABLE media_assets;";
    ASSERT_TRUE(c().execute(Insert(ContentItems::table)
                                .values(insert_record(ContentItemInsert{odd, odd + "?", 1, 2}))
                                .build())
                    .has_value());
    auto back = c().first<std::string>(
        Select({ContentItems::page_url}).from(ContentItems::table).where(eq(ContentItems::content_item_id, SqlValue::text(odd))).limit(1).build(),
        [](const Row& row) { return row.text(0); });
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->value(), odd + "?");
}

TEST_F(ConnectionTest, EngineFailuresAreQueryWithSqlitesMessage) {
    ASSERT_TRUE(insert_asset(k_hash, 1).has_value());
    // The second insert repeats the same hash, and the engine's message is expected without any
    // added prefix.
    auto duplicate = insert_asset(k_hash, 1);
    ASSERT_FALSE(duplicate.has_value());
    EXPECT_EQ(duplicate.error(), StoreError::query("UNIQUE constraint failed: media_assets.sha256"));

    // exec_raw gives an empty string on success. The profile goes in first because the dataset row
    // names it, and the dataset gives the delete below a row to act on.
    ASSERT_EQ(exec_raw(c(), "INSERT INTO profiles (profile_id) VALUES ('p2');"
                            "INSERT INTO training_datasets VALUES ('d', 'p2', 'v1', 0, 0, 0, 0, '[]', 1);"),
              "");
    auto immutable = c().execute(Delete(TrainingDatasets::table).build());
    ASSERT_FALSE(immutable.has_value());
    EXPECT_EQ(immutable.error(), StoreError::query("training_datasets is immutable"));

    // No asset with this hash was inserted. SQLite leaves foreign keys unenforced by default and
    // sets them per connection, so the refusal also shows that pooled connections have them
    // switched on.
    auto orphan = c().execute(Insert(UrlObservations::table)
                                  .values(insert_record(UrlObservationInsert{std::string(64, 'f'), "m", "p", 1, 1, 1}))
                                  .build());
    ASSERT_FALSE(orphan.has_value());
    EXPECT_EQ(orphan.error(), StoreError::query("FOREIGN KEY constraint failed"));
}

TEST_F(ConnectionTest, ReadsOfOneRowAndOfManyRows) {
    // Each hash repeats one digit and the length is that digit's value, so ordering by hash must
    // give the lengths 1, 2, 3, 4.
    for (char ch : {'1', '2', '3', '4'}) ASSERT_TRUE(insert_asset(std::string(64, ch), ch - '0').has_value());
    Statement all = Select({MediaAssets::sha256, MediaAssets::byte_len})
                        .from(MediaAssets::table)
                        .order_by(MediaAssets::sha256)
                        .build();
    auto lens = c().collect<std::int64_t>(all, [](const Row& row) { return row.int64(1); });
    ASSERT_TRUE(lens.has_value());
    EXPECT_EQ(*lens, (std::vector<std::int64_t>{1, 2, 3, 4}));

    // Counts how often the row reader is called. It fails on the third row, so a count of 3 shows
    // that collect stops at the first failure and never reads the fourth row.
    int seen = 0;
    auto third_fails = c().collect<std::int64_t>(all, [&](const Row& row) -> Result<std::int64_t, StoreError> {
        ++seen;
        std::int64_t v = TAMSEL_TRY(row.int64(1));
        if (v == 3) return fail(StoreError::corrupt("negative integer -3"));
        return v;
    });
    ASSERT_FALSE(third_fails.has_value());
    EXPECT_EQ(third_fails.error(), StoreError::corrupt("negative integer -3"));
    EXPECT_EQ(seen, 3);

    auto none = byte_len_of(std::string(64, '9'));
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    // A NULL read into a field that must hold a value is a conversion failure.
    auto null_format = c().first<std::string>(
        Select({MediaAssets::format}).from(MediaAssets::table).limit(1).build(), [](const Row& row) { return row.text(0); });
    ASSERT_FALSE(null_format.has_value());
    EXPECT_EQ(null_format.error().code, StoreErrorCode::Query);
}

TEST_F(ConnectionTest, BlobsAndNullsRoundTrip) {
    // The URL row below carries mark_id 1, so a mark is put into the fresh table first.
    ASSERT_EQ(exec_raw(c(), "INSERT INTO safe_marks (sha256, set_at) VALUES ('" + k_hash + "', 1)"), "");
    std::vector<std::uint8_t> digest(32);
    // The values run from 0 to 217, so each fits a byte. The first byte is zero and many are above
    // 127, which would expose a read that stops at a NUL or treats the blob as text.
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(c().execute(Insert(SafeMarkUrls::table, InsertVerb::Replace)
                                .values(InsertRecord{entry(SafeMarkUrls::url_digest, SqlValue::blob(digest)),
                                                     entry(SafeMarkUrls::mark_id, SqlValue::big_int(1)),
                                                     entry(SafeMarkUrls::confirmed_at, SqlValue::big_int(5)),
                                                     entry(SafeMarkUrls::superseded_at, SqlValue::null())})
                                .build())
                    .has_value());
    struct Back {
        std::string digest;
        std::optional<std::int64_t> superseded;
    };
    auto back = c().first<Back>(Select({SafeMarkUrls::url_digest, SafeMarkUrls::superseded_at})
                                    .from(SafeMarkUrls::table)
                                    .where(eq(SafeMarkUrls::url_digest, SqlValue::blob(digest)))
                                    .limit(1)
                                    .build(),
                                [](const Row& row) -> Result<Back, StoreError> {
                                    return Back{TAMSEL_TRY(row.blob(0)), row.optional_int64(1)};
                                });
    ASSERT_TRUE(back.has_value());
    ASSERT_TRUE(back->has_value());
    // The blob is read back as a string of raw bytes, so the expected value is built from the
    // vector's range, zero byte included.
    EXPECT_EQ((*back)->digest, std::string(digest.begin(), digest.end()));
    EXPECT_FALSE((*back)->superseded.has_value());
}

TEST_F(ConnectionTest, FixedShapesArePreparedOnceAndDataShapedOnesNotKept) {
    ASSERT_TRUE(byte_len_of(k_hash).has_value());
    std::size_t after_first = c().cached_statements();
    // The five lookups differ only in the bound hash, so they share one statement text and the
    // count of cached statements must not grow.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(byte_len_of(std::to_string(i)).has_value());
    EXPECT_EQ(c().cached_statements(), after_first);

    Statement probe = Select::count().from(ManualOverrideBands::table).where(eq(ManualOverrideBands::band, SqlValue::integer(0))).build();
    // The probe has a shape not run before in this test, so it would raise the count if it were
    // kept. The mark makes the connection run it without caching it.
    probe.mark_unfit_for_reuse();
    ASSERT_TRUE(c().execute(probe).has_value());
    EXPECT_EQ(c().cached_statements(), after_first);
}

TEST_F(ConnectionTest, WrongNumberOfValuesOrStatementsIsQuery) {
    Statement missing;
    // param adds a placeholder with its value, while the question mark in the text adds one
    // without: two placeholders, one value.
    missing.sql("SELECT ").param(SqlValue::big_int(1)).sql(" + ?");
    auto refused = c().execute(missing);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), StoreError::query("the statement takes 2 parameters but 1 were given"));

    Statement two;
    // Two statements in one text are refused as a whole; execute does not run the first and drop
    // the second.
    two.sql("SELECT 1; SELECT 2");
    ASSERT_FALSE(c().execute(two).has_value());

    // An update that sets no columns has no valid SQL. build still returns a Statement, and the
    // failure appears only when it is executed.
    Statement unbuildable = Update(PolicyState::table).set({}).build();
    auto not_built = c().execute(unbuildable);
    ASSERT_FALSE(not_built.has_value());
    EXPECT_EQ(not_built.error().code, StoreErrorCode::Query);
}

}  // namespace
}  // namespace tamsel::store
