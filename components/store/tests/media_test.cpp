/*
 * Checks how images and the URLs they were seen at are recorded, by calling the store's functions
 * and then reading the rows back with raw SQL. The tests move the fixture's clock by hand, so
 * stored times can be compared exactly. A sighting refers to an asset, so a test that wants one
 * stored records the asset first. Rows that the store's functions would not write are made with
 * raw SQL and then read through the normal lookup.
 */
#include <gtest/gtest.h>

#include <string>

#include "decision_store_fixture.hpp"
#include "tamsel/domain/format.hpp"
#include "tamsel/store/media.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/values.hpp"

namespace tamsel::store {
namespace {

using decision_testing::asset_of;

class MediaRecording : public decision_testing::DecisionStoreTest {};

TEST_F(MediaRecording, AnAssetGainsItsFormatOnceAndKeepsItsFirstSighting) {
    MediaAsset asset = asset_of("pixels");
    ASSERT_TRUE(record_media_asset(*store, asset));
    clock->set_unix_time(std::chrono::seconds(1'700'000'100));
    ASSERT_TRUE(record_media_asset(*store, asset));
    // The second recording comes 100 seconds later, yet first_seen_at stays at the first one. The
    // ifnull is needed because joining NULL with || would make the whole cell NULL.
    EXPECT_EQ(cell("SELECT ifnull(format, 'NULL') || ' ' || first_seen_at FROM media_assets"), "NULL 1700000000");

    // The row has no format yet, so a later recording of the same hash may fill in the format and
    // size.
    asset.format = "png";
    asset.width = 10;
    asset.height = 20;
    ASSERT_TRUE(record_media_asset(*store, asset));
    EXPECT_EQ(cell("SELECT format || ' ' || width || ' ' || height FROM media_assets"), "png 10 20");

    // Once a format is stored, a differing one is neither an error nor an update: jpeg and width
    // 30 are dropped.
    asset.format = "jpeg";
    asset.width = 30;
    ASSERT_TRUE(record_media_asset(*store, asset));
    EXPECT_EQ(cell("SELECT format || ' ' || width || ' ' || height FROM media_assets"), "png 10 20");

    // Unlike a new format, a new length for a known hash is a conflict: "pixels" has 6 bytes, the
    // copy claims 7, and the stored row stays as it was.
    MediaAsset longer = asset;
    longer.byte_len += 1;
    const auto conflict = record_media_asset(*store, longer);
    ASSERT_FALSE(conflict.has_value());
    EXPECT_EQ(conflict.error().code, StoreErrorCode::Conflict);
    EXPECT_EQ(conflict.error().message, fmt::format("media {} is recorded with 6 bytes, not 7", asset.sha256));
    EXPECT_EQ(cell("SELECT byte_len FROM media_assets"), "6");

    // 2^63 is one more than the largest signed 64-bit integer, so it is refused before the length
    // can be compared with the stored 6.
    const auto huge = record_media_asset(*store, MediaAsset{asset.sha256, std::uint64_t{1} << 63, {}, {}, {}});
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().message, "9223372036854775808 does not fit a database integer");
}

// The store's time is the clock's whole seconds; an instant before 1970 is stored as 0.
TEST_F(MediaRecording, TheStoreTimeIsWholeUnixSecondsAndNeverBefore1970) {
    struct Row {
        const char* name;
        std::int64_t unix_ms;
        const char* stored;
    };
    constexpr Row rows[] = {
        {"the milliseconds are dropped", 1'700'000'000'999, "1700000000"},
        {"the epoch", 0, "0"},
        {"just before 1970", -1, "0"},
        {"a day before 1970", -86'400'000, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clock->set_unix_time(std::chrono::milliseconds(row.unix_ms));
        // Each row's name also makes its asset, so every case gets a hash of its own and no
        // first_seen_at is kept from an earlier case.
        const MediaAsset asset = asset_of(row.name);
        ASSERT_TRUE(record_media_asset(*store, asset));
        EXPECT_EQ(cell("SELECT first_seen_at FROM media_assets WHERE sha256 = '" + domain::sha256_to_hex(asset.sha256) + "'"), row.stored);
    }
}

TEST_F(MediaRecording, SightingsCountUpPerImageUrlAndPage) {
    const MediaAsset asset = asset_of("pixels");
    ASSERT_TRUE(record_media_asset(*store, asset));
    for (std::uint64_t i = 0; i < 3; ++i) {
        // Three passes give counts 1, 2 and 3. The last time moves from 1700000000 to 1700000002
        // while the first time stays.
        clock->set_unix_time(std::chrono::seconds(1'700'000'000 + i));
        const auto observation = record_url_observation(*store, asset, "https://img.example/a.png", "https://one.example/");
        ASSERT_TRUE(observation.has_value()) << to_string(observation.error());
        EXPECT_EQ(observation->observation_count, i + 1);
        EXPECT_EQ(observation->first_observed_at, 1'700'000'000U);
        EXPECT_EQ(observation->last_observed_at, 1'700'000'000U + i);
    }
    // The same image URL on a second page starts its own row. The other image URL must stay out of
    // the lookup below.
    ASSERT_TRUE(record_url_observation(*store, asset, "https://img.example/a.png", "https://two.example/"));
    ASSERT_TRUE(record_url_observation(*store, asset, "https://img.example/other.png", "https://two.example/"));

    const auto observations = observations_for_media_url(*store, "https://img.example/a.png");
    ASSERT_TRUE(observations.has_value()) << to_string(observations.error());
    ASSERT_EQ(observations->size(), 2U);
    EXPECT_EQ((*observations)[0].page_url, "https://one.example/");
    EXPECT_EQ((*observations)[0].observation_count, 3U);
    EXPECT_EQ((*observations)[1].page_url, "https://two.example/");
    // A URL that was never seen gives an empty list, not an error.
    EXPECT_TRUE(observations_for_media_url(*store, "https://img.example/none.png")->empty());
}

TEST_F(MediaRecording, RefusesSightingsItCannotStore) {
    const MediaAsset unknown = asset_of("never recorded");
    // Nothing recorded this asset, so the sighting has no asset row to refer to and comes back as
    // a Query error.
    const auto orphan = record_url_observation(*store, unknown, "https://img.example/a.png", "https://one.example/");
    ASSERT_FALSE(orphan.has_value());
    EXPECT_EQ(orphan.error().code, StoreErrorCode::Query);

    // The prefix is 20 bytes, so the URL has 2120. The limit holds for lookups too: an overlong
    // URL is an error, not an empty result.
    const std::string long_url = "https://img.example/" + std::string(2100, 'a');
    const auto too_long = observations_for_media_url(*store, long_url);
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error().message, "URL is 2120 bytes; the limit is 2048");
    EXPECT_EQ(rows_in("url_observations"), 0);
}

TEST_F(MediaRecording, DamagedObservationRowsAreReported) {
    const MediaAsset asset = asset_of("pixels");
    ASSERT_TRUE(record_media_asset(*store, asset));
    ASSERT_TRUE(record_url_observation(*store, asset, "https://img.example/a.png", "https://one.example/"));
    // A negative time is read as 0 and the row is still returned, whereas the negative count
    // further down fails the whole lookup.
    ASSERT_EQ(testing::exec_raw(*raw, "UPDATE url_observations SET first_observed_at = -7"), "");
    auto observations = observations_for_media_url(*store, "https://img.example/a.png");
    ASSERT_TRUE(observations.has_value());
    EXPECT_EQ(observations->front().first_observed_at, 0U);

    ASSERT_EQ(testing::exec_raw(*raw, "PRAGMA ignore_check_constraints = ON; UPDATE url_observations SET observation_count = -2"),
              "");
    observations = observations_for_media_url(*store, "https://img.example/a.png");
    ASSERT_FALSE(observations.has_value());
    EXPECT_EQ(observations.error().code, StoreErrorCode::Corrupt);
    EXPECT_EQ(observations.error().message, "negative integer -2");
}

}  // namespace
}  // namespace tamsel::store
