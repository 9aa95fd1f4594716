/*
 * Turns an override subject into a three-part text key and uses that key to look up, insert,
 * delete and re-attribute rows in the overrides table. Near-duplicate subjects also get one band
 * row per byte of their hash, so a probe can fetch the stored hashes that share a byte with it and
 * then measure the real bit distance. Adding and removing append a policy change under the same
 * key, while a repeated add or the removal of an absent key changes nothing. Matching walks the
 * subjects in the caller's order and stops at the first hit.
 */
#include "tamsel/store/overrides.hpp"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <type_traits>

#include "stored_values.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/store/epoch.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/store/store.hpp"
#include "tamsel/sql/transaction.hpp"
#include "tamsel/sql/values.hpp"

namespace tamsel::store {
namespace {

using Overrides = db::ManualOverrides;
using Bands = db::ManualOverrideBands;

// Eight bands of eight bits cover bits 0 to 63. Insertion and probing must split the hash alike,
// so a new split would no longer fit band rows already stored.
constexpr int k_band_count = 8;
constexpr SavepointName k_bands_savepoint{"override_bands"};

// The key columns are compared together, so one media URL overridden on two pages gives two
// distinct rows. Kinds without a page carry an empty page, which is written and compared as text
// just like a filled one.
Predicate key_predicate(const OverrideKey& key) {
    return eq(Overrides::subject_kind, SqlValue::text(key.kind)) &&
           eq(Overrides::subject_value, SqlValue::text(key.value)) &&
           eq(Overrides::subject_page, SqlValue::text(key.page));
}

// Band 0 is the lowest byte. For a hash ending in hex A1B2, band 0 gives 0xB2 (178) and band 1
// gives 0xA1 (161).
std::int32_t band_value(domain::PerceptualHash hash, int band) {
    return static_cast<std::int32_t>((hash.value >> (8 * band)) & 0xFF);
}

// Statement O8: the stored near-duplicate values that share at least one band with the probe.
Statement band_probe(domain::PerceptualHash hash) {
    // The band number is tested along with its value, because the same byte at another position is
    // not a match.
    auto pair = [&](int band) {
        return eq(Bands::band, SqlValue::integer(band)) &&
               eq(Bands::band_value, SqlValue::integer(band_value(hash, band)));
    };
    Predicate any = pair(0);
    for (int band = 1; band < k_band_count; ++band) any = any || pair(band);
    // A stored hash that shares several bands joins once per shared band; distinct reduces these
    // to one row.
    return Select({Overrides::subject_value})
        .distinct()
        .from(Bands::table)
        .inner_join(Overrides::table, columns_equal(Bands::override_id, Overrides::override_id))
        .where(std::move(any))
        .build();
}

Result<void, StoreError> insert_override_bands(Connection& connection, std::int64_t override_id,
                                               domain::PerceptualHash hash) {
    // The savepoint groups the inserts, since an override with some bands missing could be
    // overlooked by a probe that agrees with it in just those bands.
    return savepoint(connection, k_bands_savepoint, [&](Connection& c) -> Result<void, StoreError> {
        for (int band = 0; band < k_band_count; ++band) {
            TAMSEL_TRY(
                c.execute(Insert(Bands::table)
                              .values({entry(Bands::override_id, SqlValue::big_int(override_id)),
                                       entry(Bands::band, SqlValue::integer(band)),
                                       entry(Bands::band_value, SqlValue::integer(band_value(hash, band)))})
                              .build()));
        }
        return {};
    });
}

Result<std::optional<std::int64_t>, StoreError> find_override_id_by_key(Connection& connection,
                                                                        const OverrideKey& key) {
    return connection.first<std::int64_t>(
        Select({Overrides::override_id}).from(Overrides::table).where(key_predicate(key)).limit(1).build(),
        [](const Row& row) { return row.int64(0); });
}

}  // namespace

// Lookups and writes both build their key here, so a change to the text form of any kind would
// stop existing rows from being found. It fails when a URL has no storable form.
Result<OverrideKey, StoreError> override_subject_key(const OverrideSubject& subject) {
    std::string kind(core::word(subject.kind()));
    return std::visit(
        [&](const auto& s) -> Result<OverrideKey, StoreError> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, domain::ExactMedia>) {
                return OverrideKey{std::move(kind), domain::sha256_to_hex(s.digest), {}};
            } else if constexpr (std::is_same_v<S, domain::MediaUrl>) {
                return OverrideKey{std::move(kind), TAMSEL_TRY(storable_url(s.url)), {}};
            } else if constexpr (std::is_same_v<S, domain::ContentItem>) {
                return OverrideKey{std::move(kind), s.id, {}};
            } else if constexpr (std::is_same_v<S, domain::ImageOnPage>) {
                // Both URLs are converted before the key is built, and a failure of either fails
                // the whole key.
                auto media = TAMSEL_TRY(storable_url(s.media_url));
                auto page = TAMSEL_TRY(storable_url(s.page_url));
                return OverrideKey{std::move(kind), std::move(media), std::move(page)};
            } else {
                // This branch takes whatever alternative is left, so a new subject type needs its
                // own branch above.
                return OverrideKey{std::move(kind), domain::perceptual_hash_to_hex(s.hash), {}};
            }
        },
        subject.value);
}

// Finds the closest stored hash within max_distance, or nothing. The band probe is a prefilter
// that relies on a small distance: 7 differing bits can touch at most 7 of the 8 bands, so one
// still agrees, whereas 8 bits spread over all bands would go unseen.
Result<std::optional<domain::PerceptualHash>, StoreError> nearest_near_duplicate(Connection& connection,
                                                                                 domain::PerceptualHash hash,
                                                                                 unsigned max_distance) {
    if (max_distance > k_near_duplicate_index_bits) {
        return fail(StoreError::invalid(
            fmt::format("the near-duplicate index supports at most {} bits", k_near_duplicate_index_bits)));
    }
    std::optional<domain::PerceptualHash> best;
    int best_distance = 0;
    auto visit = [&](const Row& row) -> Result<void, StoreError> {
        auto text = TAMSEL_TRY(row.text(0));
        auto candidate = domain::perceptual_hash_from_hex(text);
        // An unreadable stored hash fails the whole search rather than being skipped.
        if (!candidate) return fail(StoreError::corrupt("stored perceptual hash is invalid"));
        // XOR leaves a 1 at each differing bit: 1011 against 0001 gives 1010, a distance of 2.
        int distance = std::popcount(candidate->value ^ hash.value);
        // The strict comparison keeps the first row visited on a tie, and the query sets no order,
        // so callers should not depend on which of two equally near hashes comes back.
        if (distance <= static_cast<int>(max_distance) && (!best || distance < best_distance)) {
            best = *candidate;
            best_distance = distance;
        }
        return {};
    };
    TAMSEL_TRY(connection.for_each_row(band_probe(hash), visit));
    return best;
}

Result<std::optional<std::int64_t>, StoreError> find_override_id(Connection& connection,
                                                                 const OverrideSubject& subject) {
    auto key = TAMSEL_TRY(override_subject_key(subject));
    return find_override_id_by_key(connection, key);
}

// One connection serves the whole loop. An empty list yields no match, though a failed checkout is
// still reported as an error.
Result<std::optional<OverrideSubject>, std::string> matching_manual_override(
    Store& store, std::span<const OverrideSubject> subjects) {
    auto connection = store.checkout_connection();
    if (!connection) return fail(to_string(connection.error()));
    Connection& c = **connection;

    for (const OverrideSubject& subject : subjects) {
        // The lambda catches early returns from TAMSEL_TRY, so the error code can be examined
        // below before deciding whether to go on.
        auto hit = [&]() -> Result<std::optional<OverrideSubject>, StoreError> {
            if (const auto* near = std::get_if<domain::NearDuplicate>(&subject.value)) {
                auto stored = TAMSEL_TRY(nearest_near_duplicate(c, near->hash, k_near_duplicate_match_bits));
                if (!stored) return std::optional<OverrideSubject>();
                // The stored hash is returned, not the probed one, because lookups such as
                // override_source_event need the exact key of the row.
                return std::optional<OverrideSubject>(OverrideSubject{domain::NearDuplicate{*stored}});
            }
            if (!TAMSEL_TRY(find_override_id(c, subject))) return std::optional<OverrideSubject>();
            return std::optional<OverrideSubject>(subject);
        }();
        if (!hit) {
            // A subject that cannot be keyed (a URL too long to store) is simply not blocked.
            if (hit.error().code == StoreErrorCode::Invalid) continue;
            return fail(to_string(hit.error()));
        }
        if (*hit) return std::move(*hit);
    }
    return std::optional<OverrideSubject>();
}

// Returns false if the exact key exists, leaving its source event and revision as they were. A
// near-duplicate hash one bit away from a stored one counts as new. The change record, row and
// bands are separate writes, so a caller that needs all or none must hold a transaction around the
// call.
Result<bool, StoreError> add_manual_override(Connection& connection, const OverrideSubject& subject,
                                             std::optional<std::string_view> source_event_id,
                                             std::int64_t now) {
    auto key = TAMSEL_TRY(override_subject_key(subject));
    if (TAMSEL_TRY(find_override_id_by_key(connection, key))) return false;

    // The change is appended first because the new row stores the revision it returns.
    auto revision =
        TAMSEL_TRY(append_policy_change(connection, key, PolicyChangeKind::Block, source_event_id, now));
    // The generated id is read back because the band rows refer to it.
    auto override_id = TAMSEL_TRY(connection.first<std::int64_t>(
        Insert(Overrides::table)
            .values({entry(Overrides::subject_kind, SqlValue::text(key.kind)),
                     entry(Overrides::subject_value, SqlValue::text(key.value)),
                     entry(Overrides::subject_page, SqlValue::text(key.page)),
                     entry(Overrides::set_at, SqlValue::big_int(now)),
                     entry(Overrides::revision, SqlValue::big_int(static_cast<std::int64_t>(revision))),
                     entry(Overrides::source_event_id, SqlValue::nullable_text(source_event_id))})
            .returning({Overrides::override_id})
            .build(),
        [](const Row& row) { return row.int64(0); }));
    if (!override_id) return fail(StoreError::query(std::string(k_record_not_found)));

    if (const auto* near = std::get_if<domain::NearDuplicate>(&subject.value)) {
        TAMSEL_TRY(insert_override_bands(connection, *override_id, near->hash));
    }
    return true;
}

// Removal goes by exact key, also for near duplicates: a hash that is merely close returns false
// and records no change.
Result<bool, StoreError> remove_manual_override(Connection& connection, const OverrideSubject& subject,
                                                std::optional<std::string_view> source_event_id,
                                                std::int64_t now) {
    auto key = TAMSEL_TRY(override_subject_key(subject));
    auto override_id = TAMSEL_TRY(find_override_id_by_key(connection, key));
    if (!override_id) return false;

    // The bands go first and explicitly, although the foreign key would cascade.
    TAMSEL_TRY(connection.execute(
        Delete(Bands::table).where(eq(Bands::override_id, SqlValue::big_int(*override_id))).build()));
    TAMSEL_TRY(connection.execute(
        Delete(Overrides::table).where(eq(Overrides::override_id, SqlValue::big_int(*override_id))).build()));
    // The key was computed before the deletes, so the change can still name the subject once its
    // row is gone.
    TAMSEL_TRY(append_policy_change(connection, key, PolicyChangeKind::Remove, source_event_id, now));
    return true;
}

Result<std::optional<std::string>, StoreError> override_source_event(Connection& connection,
                                                                     const OverrideSubject& subject) {
    auto key = TAMSEL_TRY(override_subject_key(subject));
    // The optionals are nested: the outer one is empty when no row exists, the inner one when the
    // column is NULL. Callers see both cases as no source event.
    auto source = TAMSEL_TRY(connection.first<std::optional<std::string>>(
        Select({Overrides::source_event_id})
            .from(Overrides::table)
            .where(key_predicate(key))
            .limit(1)
            .build(),
        [](const Row& row) -> Result<std::optional<std::string>, StoreError> {
            return row.optional_text(0);
        }));
    if (!source) return std::optional<std::string>();
    return std::move(*source);
}

// Changes the source event alone; the row keeps its revision and no policy change is appended.
// False means that no row has this key.
Result<bool, StoreError> repoint_manual_override(Connection& connection, const OverrideSubject& subject,
                                                 std::string_view source_event_id) {
    auto key = TAMSEL_TRY(override_subject_key(subject));
    auto changed = TAMSEL_TRY(
        connection.execute(Update(Overrides::table)
                               .set({assign(Overrides::source_event_id, SqlValue::text(source_event_id))})
                               .where(key_predicate(key))
                               .build()));
    return changed > 0;
}

// Lists the page-bound overrides of one media URL, in no set order. An unstorable URL is an error
// here, not an empty list.
Result<std::vector<OverrideSubject>, StoreError> image_on_page_subjects_for_media_url(
    Connection& connection, std::string_view media_url) {
    auto stored = TAMSEL_TRY(storable_url(media_url));
    return connection.collect<OverrideSubject>(
        Select({Overrides::subject_page})
            .from(Overrides::table)
            .where(eq(Overrides::subject_kind,
                      SqlValue::text(core::word(domain::SubjectKind::ImageOnPage))) &&
                   eq(Overrides::subject_value, SqlValue::text(stored)))
            .build(),
        [&](const Row& row) -> Result<OverrideSubject, StoreError> {
            // The media URL is handed back as the caller spelled it, while the page comes back in
            // its stored form.
            return OverrideSubject{domain::ImageOnPage{std::string(media_url), TAMSEL_TRY(row.text(0))}};
        });
}

}  // namespace tamsel::store
