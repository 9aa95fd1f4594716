/*
 * Records that an image is marked safe, links the mark to the URL it was seen at, and lifts manual
 * overrides that stood against it, all in one transaction. The mark is found by the hash of the
 * image bytes, so a repeated call reuses it. Three flags track whether anything changed, and only
 * then do the block generations advance. The decision epoch is read last, so the outcome reflects
 * that advance.
 */
#include "safe_mark_links.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/store/media.hpp"
#include "tamsel/store/safe_marks.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/store/store.hpp"
#include "tamsel/sql/transaction.hpp"
#include "tamsel/store/url_forms.hpp"

namespace tamsel::store {

using namespace marks;

Result<SafeMarkOutcome, StoreError> add_safe_mark(Store& store, const SafeMarkInput& mark) {
    const std::int64_t now = store.now();
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return immediate_transaction(*connection, [&](Connection& c) -> Result<SafeMarkOutcome, StoreError> {
        TAMSEL_TRY(upsert_media_asset(c, MediaAsset{mark.sha256, mark.byte_len, {}, {}, {}}, now));

        bool created = false;
        auto mark_id = TAMSEL_TRY(safe_mark_id_for_sha256(c, mark.sha256));
        // An existing mark keeps its stored perceptual hash and set_at; the values in this call
        // are used only for a new one.
        if (!mark_id) {
            auto phash = mark.perceptual_hash
                             ? SqlValue::text(domain::perceptual_hash_to_hex(*mark.perceptual_hash))
                             : SqlValue::null();
            mark_id = TAMSEL_TRY(
                c.first<std::int64_t>(Insert(Marks::table)
                                          .values({entry(Marks::sha256, SqlValue::text(domain::sha256_to_hex(mark.sha256))),
                                                   entry(Marks::phash, std::move(phash)),
                                                   entry(Marks::set_at, SqlValue::big_int(now))})
                                          .returning({Marks::mark_id})
                                          .build(),
                                      [](const Row& row) { return row.int64(0); }));
            if (!mark_id) return fail(StoreError::query(std::string(k_record_not_found)));
            created = true;
        }

        bool newly_linked = false;
        if (mark.media_url) {
            // A URL that gives no digest is skipped without an error, and the mark still stands
            // for the image bytes.
            if (auto url_digest = media_url_digest(*mark.media_url)) {
                // Must be counted before the REPLACE, since afterwards a live link would always be
                // found. A count of 1 means this call only renews confirmed_at; 0 means the link
                // was absent, superseded or held by another mark.
                auto live = TAMSEL_TRY(c.first<std::int64_t>(
                    Select::count().from(Links::table).where(live_link_of(*url_digest, *mark_id)).build(),
                    [](const Row& row) { return row.int64(0); }));
                // REPLACE takes the digest over from another mark or from a superseded link.
                TAMSEL_TRY(c.execute(Insert(Links::table, InsertVerb::Replace)
                                         .values({entry(Links::url_digest, digest_value(*url_digest)),
                                                  entry(Links::mark_id, SqlValue::big_int(*mark_id)),
                                                  entry(Links::confirmed_at, SqlValue::big_int(now)),
                                                  entry(Links::superseded_at, SqlValue::null())})
                                         .build()));
                newly_linked = live.value_or(0) == 0;
            }
        }

        bool lifted = TAMSEL_TRY(lift_block_overrides_for_mark(c, mark, now));
        if (created || newly_linked || lifted) TAMSEL_TRY(advance_block_generations(c));
        return SafeMarkOutcome{TAMSEL_TRY(current_decision_epoch(c)), created};
    });
}

}  // namespace tamsel::store
