/*
 * Looks up, confirms, links, supersedes and removes safe marks. A mark is keyed by the hash of the
 * image bytes, and its links tie URL digests to it, so an image can be found by content or by
 * address. Functions that take a Connection run inside the caller's work, while those that change
 * links through a Store open their own transaction. Superseding a link or removing a mark advances
 * the marks generation, but only when something really changed.
 */
#include "tamsel/store/safe_marks.hpp"

#include <fmt/format.h>

#include "safe_mark_links.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/store/overrides.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/store/store.hpp"
#include "tamsel/sql/transaction.hpp"
#include "tamsel/domain/subject_url.hpp"
#include "tamsel/store/url_forms.hpp"
#include "stored_values.hpp"

namespace tamsel::store {

using namespace marks;

namespace {

Result<std::optional<std::int64_t>, StoreError> mark_id_for_url_digest(
    Connection& connection, const domain::Sha256Digest& url_digest) {
    // A superseded link still names its mark.
    return connection.first<std::int64_t>(Select({Links::mark_id})
                                              .from(Links::table)
                                              .where(eq(Links::url_digest, digest_value(url_digest)))
                                              .limit(1)
                                              .build(),
                                          [](const Row& row) { return row.int64(0); });
}

// Removes the links before the mark, so at no step does a link name a mark that is gone. Links of
// the mark to other URLs, live or superseded, go as well.
Result<void, StoreError> delete_mark(Connection& connection, std::int64_t mark_id) {
    TAMSEL_TRY(connection.execute(
        Delete(Links::table).where(eq(Links::mark_id, SqlValue::big_int(mark_id))).build()));
    TAMSEL_TRY(connection.execute(
        Delete(Marks::table).where(eq(Marks::mark_id, SqlValue::big_int(mark_id))).build()));
    return {};
}

}  // namespace

// The image hash is compared as hex text, unlike URL digests, which are bound as raw bytes.
// Searching with the other form would not match the stored value.
Result<std::optional<std::int64_t>, StoreError> safe_mark_id_for_sha256(Connection& connection,
                                                                        const domain::Sha256Digest& sha256) {
    return connection.first<std::int64_t>(Select({Marks::mark_id})
                                              .from(Marks::table)
                                              .where(eq(Marks::sha256, SqlValue::text(domain::sha256_to_hex(sha256))))
                                              .limit(1)
                                              .build(),
                                          [](const Row& row) { return row.int64(0); });
}

// Gathers the subjects under which the image may be overridden: its exact bytes, its appearances
// on pages, and its media URL. An image found on two pages gives four subjects, 1 + 2 + 1. If the
// URL is absent or can't be normalized, only the bytes are tried. Returns true if at least one
// override was removed.
Result<bool, StoreError> lift_block_overrides_for_mark(Connection& connection, const SafeMarkInput& mark,
                                                       std::int64_t now) {
    std::vector<OverrideSubject> subjects;
    subjects.push_back({domain::ExactMedia{mark.sha256}});
    if (mark.media_url) {
        if (auto media = domain::normalize_media_url(*mark.media_url)) {
            auto on_pages = TAMSEL_TRY(image_on_page_subjects_for_media_url(connection, *media));
            subjects.insert(subjects.end(), on_pages.begin(), on_pages.end());
            subjects.push_back({domain::MediaUrl{*media}});
        }
    }
    bool removed = false;
    for (const OverrideSubject& subject : subjects) {
        // The loop goes on after a hit, because several subjects can each hold an override.
        if (TAMSEL_TRY(remove_manual_override(connection, subject, std::nullopt, now))) removed = true;
    }
    return removed;
}

// Finds marks through the image bytes and through the URL, since the URL may be linked to a mark
// for different bytes. The deletes and the generation change run on the caller's connection, so
// the caller's transaction decides whether they apply together.
Result<bool, StoreError> remove_safe_marks_of_hidden_image(Connection& connection,
                                                           const domain::Sha256Digest& sha256,
                                                           std::string_view media_url) {
    std::vector<std::int64_t> marks;
    if (auto by_bytes = TAMSEL_TRY(safe_mark_id_for_sha256(connection, sha256))) marks.push_back(*by_bytes);
    if (auto url_digest = media_url_digest(media_url)) {
        auto by_url = TAMSEL_TRY(mark_id_for_url_digest(connection, *url_digest));
        // Both lookups can return the same mark. With 7 from the bytes and 7 from the URL the list
        // stays at one entry; with 7 and 9 both marks are deleted.
        if (by_url && (marks.empty() || marks.front() != *by_url)) marks.push_back(*by_url);
    }
    for (std::int64_t mark_id : marks) TAMSEL_TRY(delete_mark(connection, mark_id));
    if (marks.empty()) return false;
    TAMSEL_TRY(advance_marks_generation(connection));
    return true;
}

// Renews confirmed_at on a live link between exactly this image and this URL. It returns false
// when the image has no mark, or when the link is missing, superseded or held by another mark; it
// never creates one.
Result<bool, StoreError> confirm_safe_mark_url(Store& store, const domain::Sha256Digest& sha256,
                                               const domain::Sha256Digest& url_digest) {
    const std::int64_t now = store.now();
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return immediate_transaction(*connection, [&](Connection& c) -> Result<bool, StoreError> {
        auto mark_id = TAMSEL_TRY(safe_mark_id_for_sha256(c, sha256));
        if (!mark_id) return false;
        auto changed = TAMSEL_TRY(c.execute(Update(Links::table)
                                                .set({assign(Links::confirmed_at, SqlValue::big_int(now))})
                                                .where(live_link_of(url_digest, *mark_id))
                                                .build()));
        return changed > 0;
    });
}

// Adds a further URL to an existing mark and never creates the mark. Unlike add_safe_mark, it
// leaves a conflicting link as it is, so a digest held by another mark isn't taken over and a
// superseded link isn't revived; both return false.
Result<bool, StoreError> add_safe_mark_url(Store& store, const domain::Sha256Digest& sha256,
                                           const domain::Sha256Digest& url_digest) {
    const std::int64_t now = store.now();
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return immediate_transaction(*connection, [&](Connection& c) -> Result<bool, StoreError> {
        auto mark_id = TAMSEL_TRY(safe_mark_id_for_sha256(c, sha256));
        if (!mark_id) return false;
        auto inserted = TAMSEL_TRY(c.execute(Insert(Links::table)
                                                 .values({entry(Links::url_digest, digest_value(url_digest)),
                                                          entry(Links::mark_id, SqlValue::big_int(*mark_id)),
                                                          entry(Links::confirmed_at, SqlValue::big_int(now))})
                                                 .on_conflict()
                                                 .do_nothing()
                                                 .build()));
        return inserted > 0;
    });
}

// Stamps the link instead of deleting it, so mark_id_for_url_digest can still find the mark from
// this URL. The mark itself stays. A second call finds no live link, keeps the first time and
// returns false.
Result<bool, StoreError> supersede_safe_mark_url(Store& store, const domain::Sha256Digest& url_digest) {
    const std::int64_t now = store.now();
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return immediate_transaction(*connection, [&](Connection& c) -> Result<bool, StoreError> {
        auto changed = TAMSEL_TRY(c.execute(
            Update(Links::table)
                .set({assign(Links::superseded_at, SqlValue::big_int(now))})
                .where(eq(Links::url_digest, digest_value(url_digest)) && is_null(Links::superseded_at))
                .build()));
        if (changed == 0) return false;
        TAMSEL_TRY(advance_marks_generation(c));
        return true;
    });
}

Result<bool, StoreError> media_has_safe_mark(Store& store, const domain::Sha256Digest& sha256) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    auto mark_id = TAMSEL_TRY(safe_mark_id_for_sha256(*connection, sha256));
    return mark_id.has_value();
}

// Only a live link counts here, so a superseded URL gives an empty result even though its mark
// still exists.
Result<std::optional<UrlMark>, StoreError> safe_mark_for_url_digest(Store& store,
                                                                    const domain::Sha256Digest& url_digest) {
    auto connection = TAMSEL_TRY(store.checkout_connection());
    return connection->first<UrlMark>(
        Select({Marks::sha256, Links::confirmed_at})
            .from(Links::table)
            .inner_join(Marks::table, columns_equal(Links::mark_id, Marks::mark_id))
            .where(eq(Links::url_digest, digest_value(url_digest)) && is_null(Links::superseded_at))
            .limit(1)
            .build(),
        [](const Row& row) -> Result<UrlMark, StoreError> {
            const domain::Sha256Digest sha256 =
                TAMSEL_TRY(digest_from_column(TAMSEL_TRY(row.text(0)), "stored mark hash is invalid"));
            auto confirmed_at = TAMSEL_TRY(row.int64(1));
            // Checked before the cast, which would turn -1 into 18446744073709551615 and make the
            // link look confirmed far in the future.
            if (confirmed_at < 0)
                return fail(StoreError::corrupt(fmt::format("negative integer {}", confirmed_at)));
            return UrlMark{sha256, static_cast<std::uint64_t>(confirmed_at)};
        });
}

}  // namespace tamsel::store
