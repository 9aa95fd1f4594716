// Media assets, URL sightings and decision reuse counts.

#include "tamsel/store/media.hpp"

#include <fmt/format.h>

#include "stored_values.hpp"
#include "store_sql.hpp"
#include "tamsel/store/fragments.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/sql/transaction.hpp"
#include "tamsel/sql/values.hpp"
#include "tamsel/domain/media.hpp"
#include "url_observation_row.hpp"

namespace tamsel::store {
namespace {

using db::DecisionReuse;
using db::MediaAssets;
using db::UrlObservations;

// The part of a stored asset that decides what `upsert_media_asset` does next: the length to
// compare, and whether a format is already known.
struct StoredAsset {
    std::int64_t byte_len = 0;
    bool has_format = false;
};

// Widens to the signed 64-bit type of the column. Each 32-bit value fits, so 4294967295 stays
// positive, and an unknown dimension stays unknown and does not become 0.
std::optional<std::int64_t> dimension(std::optional<std::uint32_t> value) {
    if (!value) return std::nullopt;
    return std::int64_t{*value};
}

// The error text for a digest column that does not parse.
constexpr std::string_view k_corrupt_media_hash = "stored media hash is invalid";

}  // namespace

// The order is a contract with `url_observation_from_row`, which reads by position: the digest is
// 0 and the count is 5. Queries that use that decoder must select exactly this list.
const std::vector<Column>& url_observation_columns() {
    static const std::vector<Column> columns{UrlObservations::media_sha256,      UrlObservations::media_url,
                                             UrlObservations::page_url,          UrlObservations::first_observed_at,
                                             UrlObservations::last_observed_at, UrlObservations::observation_count};
    return columns;
}

// Any column that cannot be read or converted fails the whole row, so a caller never sees a partly
// filled observation.
Result<UrlObservation, StoreError> url_observation_from_row(const Row& row) {
    UrlObservation observation;
    observation.media_sha256 = TAMSEL_TRY(digest_from_column(TAMSEL_TRY(row.text(0)), k_corrupt_media_hash));
    observation.media_url = TAMSEL_TRY(row.text(1));
    observation.page_url = TAMSEL_TRY(row.text(2));
    const std::int64_t first = TAMSEL_TRY(row.int64(3));
    const std::int64_t last = TAMSEL_TRY(row.int64(4));
    observation.observation_count = TAMSEL_TRY(unsigned_from_column(TAMSEL_TRY(row.int64(5))));
    observation.first_observed_at = time_from_column(first);
    observation.last_observed_at = time_from_column(last);
    return observation;
}

// Inserts an unknown image, or checks and completes a known one. It reads first and then writes
// according to what it read, so it has to run inside a write transaction, as `record_media_asset`
// arranges; otherwise another connection could add the same image between the two steps.
// `first_seen_at` is set by the insert and keeps the time of the first recording.
Result<void, StoreError> upsert_media_asset(Connection& connection, const MediaAsset& asset, std::int64_t now) {
    const std::int64_t byte_len = TAMSEL_TRY(to_db_integer(asset.byte_len));
    const std::string sha256 = domain::sha256_to_hex(asset.sha256);

    const Statement select = Select({MediaAssets::sha256, MediaAssets::byte_len, MediaAssets::format, MediaAssets::width,
                                     MediaAssets::height})
                                 .from(MediaAssets::table)
                                 .where(eq(MediaAssets::sha256, SqlValue::text(sha256)))
                                 .limit(1)
                                 .build();
    // Positions follow the select above: 1 is the length and 2 is the format, for which only
    // presence matters.
    const auto stored = TAMSEL_TRY(connection.first<StoredAsset>(select, [](const Row& row) -> Result<StoredAsset, StoreError> {
        return StoredAsset{TAMSEL_TRY(row.int64(1)), !row.is_null(2)};
    }));

    if (!stored) {
        // Filled by position, so the order must match the fields of the struct; `byte_len` and
        // `now` have the same type, and swapping them would still compile.
        const MediaAssetInsert row{sha256, byte_len, asset.format, dimension(asset.width), dimension(asset.height), now};
        TAMSEL_TRY(connection.execute(Insert(MediaAssets::table).values(insert_record(row)).build()));
        return {};
    }
    // The digest identifies the bytes, so one digest cannot belong to two lengths. With 1000 bytes
    // on record and 1200 given, the call reports a conflict and leaves the row as it was.
    if (stored->byte_len != byte_len) {
        return fail(StoreError::conflict(
            fmt::format("media {} is recorded with {} bytes, not {}", sha256, stored->byte_len, asset.byte_len)));
    }
    // A stored format is never replaced; a row that has one keeps its dimensions.
    if (!stored->has_format && asset.format) {
        // Reached only when the row has no format and the caller brings one. Dimensions that
        // arrive without a format are not written to an existing row.
        const Statement update = Update(MediaAssets::table)
                                     .set(set_list(MediaAssetUpdate{asset.format, dimension(asset.width), dimension(asset.height)}))
                                     .where(eq(MediaAssets::sha256, SqlValue::text(sha256)))
                                     .build();
        TAMSEL_TRY(connection.execute(update));
    }
    return {};
}

// Records a sighting and returns the row as it now stands. The digest and both URLs together
// identify a sighting, so the same image on a second page is a new row. The image must already be
// in `media_assets`, which the digest column refers to.
Result<UrlObservation, StoreError> upsert_url_observation(Connection& connection,
                                                          const domain::Sha256Digest& media_sha256,
                                                          std::string_view media_url, std::string_view page_url,
                                                          std::int64_t now) {
    const std::string sha256 = domain::sha256_to_hex(media_sha256);
    const std::string stored_media_url = TAMSEL_TRY(storable_url(media_url));
    const std::string stored_page_url = TAMSEL_TRY(storable_url(page_url));

    // The conflict columns have to be exactly those of the table's UNIQUE constraint, or SQLite
    // rejects the statement. A first sighting starts with both times equal to `now` and a count of
    // 1; a repeat updates the existing row, which keeps its `observation_id`.
    const Statement insert =
        Insert(UrlObservations::table)
            .values(insert_record(UrlObservationInsert{sha256, stored_media_url, stored_page_url, now, now, 1}))
            .on_conflict({UrlObservations::media_sha256, UrlObservations::media_url, UrlObservations::page_url})
            .do_update(set_list(UrlObservationUpdate{now, 1}))
            .build();
    TAMSEL_TRY(connection.execute(insert));

    // Reads the row back, because after a repeat the first time and the count are known only to
    // the database. It must search with the stored form of the URLs; the form the caller passed in
    // may not match what was written.
    const Statement select = Select(url_observation_columns())
                                 .from(UrlObservations::table)
                                 .where(eq(UrlObservations::media_sha256, SqlValue::text(sha256)) &&
                                        eq(UrlObservations::media_url, SqlValue::text(stored_media_url)) &&
                                        eq(UrlObservations::page_url, SqlValue::text(stored_page_url)))
                                 .limit(1)
                                 .build();
    auto row = TAMSEL_TRY(connection.first<UrlObservation>(select, url_observation_from_row));
    // The row was written just above, so not finding it is reported as a query error and not as an
    // empty result.
    if (!row) return fail(StoreError::query(std::string(k_record_not_found)));
    return std::move(*row);
}

// The length is checked before a connection is taken, so an asset that cannot be stored fails
// without waiting for one. The immediate transaction takes SQLite's write lock at its start, which
// keeps the read and the write in `upsert_media_asset` together.
Result<void, StoreError> record_media_asset(const Store& store, const MediaAsset& asset) {
    TAMSEL_TRY(to_db_integer(asset.byte_len));
    const std::int64_t now = store.now();
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return immediate_transaction(*connection, [&](Connection& c) { return upsert_media_asset(c, asset, now); });
}

// Uses only the digest of `asset` and does not record the asset itself, so `record_media_asset`
// has to come first for a new image.
Result<UrlObservation, StoreError> record_url_observation(const Store& store, const MediaAsset& asset,
                                                          std::string_view media_url, std::string_view page_url) {
    // The results are dropped on purpose: these calls only reject a bad URL before a connection is
    // taken. The converted text is made again inside the transaction.
    TAMSEL_TRY(storable_url(media_url));
    TAMSEL_TRY(storable_url(page_url));
    const std::int64_t now = store.now();
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return immediate_transaction(*connection, [&](Connection& c) {
        return upsert_url_observation(c, asset.sha256, media_url, page_url, now);
    });
}

// Counts one more use of an earlier decision and records where the image was seen this time. Both
// writes share one transaction and one `now`, so the count and the sighting are committed together
// and carry the same time. The decision must exist, as the counter row refers to it.
Result<void, StoreError> record_decision_reuse(const Store& store, std::string_view decision_id,
                                               const domain::Sha256Digest& media_sha256, std::string_view media_url,
                                               std::string_view page_url) {
    const std::int64_t now = store.now();
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return immediate_transaction(*connection, [&](Connection& c) -> Result<void, StoreError> {
        // The first reuse inserts a row with 1 hit; later ones meet the primary key on
        // `decision_id` and take the update branch.
        const Statement insert = Insert(DecisionReuse::table)
                                     .values(insert_record(DecisionReuseInsert{std::string(decision_id), 1, now}))
                                     .on_conflict({DecisionReuse::decision_id})
                                     .do_update(set_list(DecisionReuseUpdate{1, now}))
                                     .build();
        TAMSEL_TRY(c.execute(insert));
        TAMSEL_TRY(upsert_url_observation(c, media_sha256, media_url, page_url, now));
        return {};
    });
}

// The URL is put into its stored form before the search, so it is compared with the same form that
// was written. Results come in the order in which the sightings were first recorded; a repeated
// sighting keeps its place, since its `observation_id` does not change. One media URL can give
// several rows, for different pages or for different images served there over time.
Result<std::vector<UrlObservation>, StoreError> observations_for_media_url(const Store& store,
                                                                           std::string_view media_url) {
    const std::string stored_url = TAMSEL_TRY(storable_url(media_url));
    auto connection = TAMSEL_TRY(store.checkout_connection());
    const Statement select = Select(url_observation_columns())
                                 .from(UrlObservations::table)
                                 .where(eq(UrlObservations::media_url, SqlValue::text(stored_url)))
                                 .order_by(UrlObservations::observation_id, Order::Asc)
                                 .build();
    return connection->collect<UrlObservation>(select, url_observation_from_row);
}

}  // namespace tamsel::store
