/*
 * Moves feedback events between the C++ structs and rows of the `feedback_events` table. Reads of
 * whole events share one column list and one row decoder, so a lookup by id, a lookup by
 * idempotency key and a full profile listing decode a row the same way. Writing goes the other
 * way: a subject is first put through `stored_feedback_subject`, then `insert_feedback_event_row`
 * turns its parts into text and inserts them. An undo is a row of its own that points at the event
 * it reverses, so whether a hide still stands is found by searching for such a row, not by a flag
 * on the hide. The functions that query take the caller's connection and open no transaction
 * themselves.
 */
#include "feedback_rows.hpp"

#include <fmt/format.h>

#include <array>

#include "stored_values.hpp"
#include "store_sql.hpp"
#include "tamsel/sql/connection.hpp"
#include "tamsel/store/context_json.hpp"
#include "tamsel/store/decision_json.hpp"
#include "tamsel/store/fragments.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/sql/values.hpp"

namespace tamsel::store {
namespace {

using Events = db::FeedbackEvents;

// The row read, in this order; `seq` is never read.
const std::vector<Column>& event_columns() {
    // Built once on first use and then shared, so the returned reference stays valid for the whole
    // run.
    static const std::vector<Column> columns{
        Events::event_id,        Events::profile_id,    Events::idempotency_key, Events::kind,
        Events::media_sha256,    Events::media_url,     Events::page_url,        Events::content_item_id,
        Events::perceptual_hash, Events::context_json,  Events::hosts_json,      Events::trace_json,
        Events::reason,          Events::features_json, Events::undoes_event_id, Events::created_at,
    };
    return columns;
}

// Positions in the list above, counted from zero: `k_kind` is 3 because `Events::kind` is the
// fourth column selected. A column added, removed or moved in one of the two must be changed at
// the same place in the other, or the decoder reads a neighbouring column.
enum EventColumn : int {
    k_event_id,
    k_profile_id,
    k_idempotency_key,
    k_kind,
    k_media_sha256,
    k_media_url,
    k_page_url,
    k_content_item_id,
    k_perceptual_hash,
    k_context_json,
    k_hosts_json,
    k_trace_json,
    k_reason,
    k_features_json,
    k_undoes_event_id,
    k_created_at,
};

// Turns a JSON parse failure into a corrupt-store error, since the text came from the database and
// not from a caller. A good document is moved out of the by-value parameter and not copied.
template <class T>
Result<T, StoreError> stored_document(Result<T, json::Error> read) {
    if (!read) {
        return fail(StoreError::corrupt(
            fmt::format("unreadable stored JSON: {}", document_error_text(read.error()))));
    }
    return std::move(*read);
}

// Backs the lookups by a unique key. No matching row is an empty optional and not an error; a row
// that is found but cannot be decoded is an error.
Result<std::optional<FeedbackEvent>, StoreError> first_event(Connection& connection, Predicate where) {
    return connection.first<FeedbackEvent>(
        Select(event_columns()).from(Events::table).where(std::move(where)).limit(1).build(),
        feedback_event_from_row);
}

}  // namespace

// Works on a copy and leaves the caller's subject alone. The first URL that cannot be stored ends
// the call with its error, so no half-converted subject gets out.
Result<FeedbackSubject, StoreError> stored_feedback_subject(const FeedbackSubject& subject) {
    FeedbackSubject stored = subject;
    stored.media_url = TAMSEL_TRY(storable_url(subject.media_url));
    stored.page_url = TAMSEL_TRY(storable_url(subject.page_url));
    return stored;
}

// Expects a row selected with `event_columns()`, because it reads by position. In the nested tries
// the inner one fetches the column and the outer one parses its text; the first failure ends the
// decoding, so a caller never receives a partly filled event.
Result<FeedbackEvent, StoreError> feedback_event_from_row(const Row& row) {
    FeedbackEvent event;
    event.subject.features =
        TAMSEL_TRY(stored_document(parse_features_json(TAMSEL_TRY(row.text(k_features_json)))));
    event.kind = TAMSEL_TRY(word_from_column<FeedbackKind>(TAMSEL_TRY(row.text(k_kind))));

    event.subject.media_sha256 =
        TAMSEL_TRY(digest_from_column(TAMSEL_TRY(row.text(k_media_sha256)), "stored media hash is invalid"));

    // NULL means the event has no perceptual hash and leaves the field unset. Text that is present
    // but does not parse is corruption, so it is reported and not treated as a missing hash.
    if (auto text = row.optional_text(k_perceptual_hash)) {
        auto hash = domain::perceptual_hash_from_hex(*text);
        if (!hash) return fail(StoreError::corrupt("stored perceptual hash is invalid"));
        event.subject.perceptual_hash = *hash;
    }

    event.subject.context =
        TAMSEL_TRY(stored_document(parse_context_json(TAMSEL_TRY(row.text(k_context_json)))));
    event.subject.hosts = TAMSEL_TRY(stored_document(parse_hosts_json(TAMSEL_TRY(row.text(k_hosts_json)))));
    // The trace and the reason may both be NULL in the table, and then stay unset. Once present
    // they are held to the same checks as the required columns.
    if (auto trace = row.optional_text(k_trace_json))
        event.subject.trace = TAMSEL_TRY(stored_document(parse_trace_json(*trace)));
    if (auto reason = row.optional_text(k_reason))
        event.reason = TAMSEL_TRY(word_from_column<FeedbackReason>(*reason));

    event.event_id = TAMSEL_TRY(row.text(k_event_id));
    event.profile_id = TAMSEL_TRY(row.text(k_profile_id));
    event.idempotency_key = TAMSEL_TRY(row.text(k_idempotency_key));
    event.subject.media_url = TAMSEL_TRY(row.text(k_media_url));
    event.subject.page_url = TAMSEL_TRY(row.text(k_page_url));
    event.subject.content_item_id = row.optional_text(k_content_item_id);
    event.undoes_event_id = row.optional_text(k_undoes_event_id);
    const std::int64_t created_at = TAMSEL_TRY(row.int64(k_created_at));
    // The column is signed and the field is not. A direct cast would turn -5 into
    // 18446744073709551611, a time far in the future, so a negative value becomes 0.
    event.created_at = created_at < 0 ? 0 : static_cast<std::uint64_t>(created_at);
    return event;
}

Result<std::optional<FeedbackEvent>, StoreError> feedback_event_by_id(Connection& connection,
                                                                      std::string_view event_id) {
    return first_event(connection, eq(Events::event_id, SqlValue::text(event_id)));
}

// The key is only unique within a profile, so both parts are needed: two profiles may use the same
// key for different events.
Result<std::optional<FeedbackEvent>, StoreError> feedback_event_by_idempotency_key(
    Connection& connection, std::string_view profile_id, std::string_view key) {
    return first_event(connection, eq(Events::profile_id, SqlValue::text(profile_id)) &&
                                       eq(Events::idempotency_key, SqlValue::text(key)));
}

// Searches for the row whose `undoes_event_id` names the given event. That column is UNIQUE in the
// schema, so an event has at most one undo and there is no choice to make between several.
Result<std::optional<std::string>, StoreError> undo_of_feedback_event(Connection& connection,
                                                                      std::string_view event_id) {
    return connection.first<std::string>(Select({Events::event_id})
                                             .from(Events::table)
                                             .where(eq(Events::undoes_event_id, SqlValue::text(event_id)))
                                             .limit(1)
                                             .build(),
                                         [](const Row& row) { return row.text(0); });
}

// `seq` gives the order of recording even where two events carry the same `created_at`. One
// undecodable row fails the whole listing.
Result<std::vector<FeedbackEvent>, StoreError> feedback_events_of_profile(Connection& connection,
                                                                          std::string_view profile_id) {
    return connection.collect<FeedbackEvent>(Select(event_columns())
                                                 .from(Events::table)
                                                 .where(eq(Events::profile_id, SqlValue::text(profile_id)))
                                                 .order_by(Events::seq, Order::Asc)
                                                 .build(),
                                             feedback_event_from_row);
}

// Converts everything first and runs the insert last, so a hosts list or trace that fails to
// serialise leaves the table untouched. The table itself enforces the pairing of fields:
// `undoes_event_id` must be set exactly when the kind is `undo`, and a reason is accepted only on
// a `block`.
Result<void, StoreError> insert_feedback_event_row(Connection& connection, const FeedbackEvent& event) {
    const FeedbackSubject& subject = event.subject;
    FeedbackEventInsert row;
    row.event_id = event.event_id;
    row.profile_id = event.profile_id;
    row.idempotency_key = event.idempotency_key;
    row.kind = core::word(event.kind);
    row.media_sha256 = domain::sha256_to_hex(subject.media_sha256);
    row.media_url = subject.media_url;
    row.page_url = subject.page_url;
    row.content_item_id = subject.content_item_id;
    // Left unset when there is no hash, which the decoder reads back as an absent one.
    if (subject.perceptual_hash)
        row.perceptual_hash = domain::perceptual_hash_to_hex(*subject.perceptual_hash);
    row.context_json = context_json_text(subject.context);
    row.hosts_json = TAMSEL_TRY(hosts_json_text(subject.hosts));
    // An absent trace stays unset in the row; it is not written as an empty document.
    if (subject.trace) {
        std::string text;
        TAMSEL_TRY(serialize_trace(*subject.trace, text));
        row.trace_json = std::move(text);
    }
    if (event.reason) row.reason = core::word(*event.reason);
    row.features_json = features_json_text(subject.features);
    row.undoes_event_id = event.undoes_event_id;
    row.created_at = static_cast<std::int64_t>(event.created_at);
    TAMSEL_TRY(connection.execute(Insert(Events::table).values(insert_record(row)).build()));
    return {};
}

// The one change the table's update trigger lets through: a `block` row may gain or change its
// reason, while the same update on a `fine` or `undo` row is aborted by the database. An id that
// matches no row changes nothing, and the number of changed rows is not looked at here.
Result<void, StoreError> update_feedback_reason(Connection& connection, std::string_view event_id,
                                                FeedbackReason reason) {
    TAMSEL_TRY(connection.execute(
        Update(Events::table)
            .set({assign(Events::reason, SqlValue::text(core::word(reason)))})
            .where(eq(Events::event_id, SqlValue::text(event_id)))
            .build()));
    return {};
}

// Finds the position of `hide` in the log, collects the later blocks of the same profile and the
// same bytes, then drops those that have an undo. With `hide` at seq 7, blocks of the picture at
// 5, 9 and 12, and an undo of 12 at 13, the result holds only 9: 5 is too early and 12 no longer
// stands.
Result<std::vector<StandingBlock>, StoreError> later_hides_of_picture(Connection& connection,
                                                                      const FeedbackEvent& hide) {
    auto seq = TAMSEL_TRY(
        connection.first<std::int64_t>(Select({Events::seq})
                                           .from(Events::table)
                                           .where(eq(Events::event_id, SqlValue::text(hide.event_id)))
                                           .limit(1)
                                           .build(),
                                       [](const Row& row) { return row.int64(0); }));
    // A hide that is not in the table has no place in the order, so nothing can be later than it;
    // the answer is an empty list and not an error.
    if (!seq) return std::vector<StandingBlock>();

    // Only what the block subjects are made of.
    auto later = TAMSEL_TRY(connection.collect<StandingBlock>(
        Select({Events::event_id, Events::media_url, Events::page_url, Events::content_item_id,
                Events::perceptual_hash})
            .from(Events::table)
            .where(eq(Events::profile_id, SqlValue::text(hide.profile_id)) &&
                   eq(Events::kind, SqlValue::text(core::word(FeedbackKind::Block))) &&
                   eq(Events::media_sha256, SqlValue::text(domain::sha256_to_hex(hide.subject.media_sha256))) &&
                   ge(Events::seq, SqlValue::big_int(*seq + 1)))
            .order_by(Events::seq, Order::Asc)
            .build(),
        [&](const Row& row) -> Result<StandingBlock, StoreError> {
            // The numbers below are positions in the short select above, not `EventColumn` values.
            // The digest is taken from `hide` because the filter has already required it to be
            // equal.
            FeedbackSubject subject;
            subject.media_sha256 = hide.subject.media_sha256;
            subject.media_url = TAMSEL_TRY(row.text(1));
            subject.page_url = TAMSEL_TRY(row.text(2));
            subject.content_item_id = row.optional_text(3);
            if (auto text = row.optional_text(4)) {
                auto hash = domain::perceptual_hash_from_hex(*text);
                if (!hash) return fail(StoreError::corrupt("stored perceptual hash is invalid"));
                subject.perceptual_hash = *hash;
            }
            return StandingBlock{TAMSEL_TRY(row.text(0)),
                                 override_subjects_of_event(FeedbackKind::Block, subject)};
        }));

    std::vector<StandingBlock> standing;
    for (StandingBlock& block : later) {
        // One further query for each later hide, run after the rows have been collected. An error
        // from the query ends the whole call, so a hide is never reported as standing because its
        // undo could not be looked up.
        if (!TAMSEL_TRY(undo_of_feedback_event(connection, block.event_id)))
            standing.push_back(std::move(block));
    }
    return standing;
}

}  // namespace tamsel::store
