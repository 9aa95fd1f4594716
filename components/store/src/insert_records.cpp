/*
 * Turns each typed insert struct into the list of column and value pairs that an `Insert`
 * statement takes. The overloads share one name, so a caller fills the struct for a table and the
 * argument type picks the conversion. Each value is paired with its column constant, so a pair
 * does not depend on its place in the list. Nothing is validated here: lengths, ranges and allowed
 * words are left to the CHECK constraints of the tables, and columns the database fills itself,
 * such as the AUTOINCREMENT keys, are left out.
 */
#include "tamsel/store/insert_records.hpp"

#include "store_sql.hpp"

namespace tamsel::store {

// Format and dimensions are optional because an image can be recorded before they are known. A
// known width or height must be above zero, so an unknown one has to be left empty and not sent as
// 0.
InsertRecord insert_record(const MediaAssetInsert& r) {
    using T = db::MediaAssets;
    // The conditional names `std::optional<SqlValue>` in full because its other branch is
    // `std::nullopt`, and the two need a common type to compile.
    return {
        entry(T::sha256, SqlValue::text(r.sha256)),
        entry(T::byte_len, SqlValue::big_int(r.byte_len)),
        optional_entry(T::format, r.format ? std::optional<SqlValue>(SqlValue::text(*r.format)) : std::nullopt),
        optional_entry(T::width, r.width ? std::optional<SqlValue>(SqlValue::big_int(*r.width)) : std::nullopt),
        optional_entry(T::height, r.height ? std::optional<SqlValue>(SqlValue::big_int(*r.height)) : std::nullopt),
        entry(T::first_seen_at, SqlValue::big_int(r.first_seen_at)),
    };
}

// A new sighting needs a count of at least 1. `observation_id` is left to the database, which
// hands it out in order of insertion.
InsertRecord insert_record(const UrlObservationInsert& r) {
    using T = db::UrlObservations;
    return {
        entry(T::media_sha256, SqlValue::text(r.media_sha256)),
        entry(T::media_url, SqlValue::text(r.media_url)),
        entry(T::page_url, SqlValue::text(r.page_url)),
        entry(T::first_observed_at, SqlValue::big_int(r.first_observed_at)),
        entry(T::last_observed_at, SqlValue::big_int(r.last_observed_at)),
        entry(T::observation_count, SqlValue::big_int(r.observation_count)),
    };
}

// Only the digest of the token is carried, never the token. `revoked_at` has no entry, so a new
// session starts with it NULL. Both the token digest and the installation id are UNIQUE, so a
// second plain insert for an installation is refused.
InsertRecord insert_record(const ExtensionSessionInsert& r) {
    using T = db::ExtensionSessions;
    return {
        entry(T::session_id, SqlValue::text(r.session_id)),
        entry(T::token_sha256, SqlValue::text(r.token_sha256)),
        entry(T::installation_id, SqlValue::text(r.installation_id)),
        entry(T::browser_family, SqlValue::text(r.browser_family)),
        entry(T::browser_name, SqlValue::text(r.browser_name)),
        optional_entry(T::browser_id, r.browser_id ? std::optional<SqlValue>(SqlValue::text(*r.browser_id)) : std::nullopt),
        entry(T::extension_version, SqlValue::text(r.extension_version)),
        entry(T::protocol_version, SqlValue::big_int(r.protocol_version)),
        entry(T::capabilities_json, SqlValue::text(r.capabilities_json)),
        entry(T::paired_at, SqlValue::big_int(r.paired_at)),
        entry(T::last_heartbeat_at, SqlValue::big_int(r.last_heartbeat_at)),
        entry(T::enforcing, SqlValue::integer(r.enforcing)),
    };
}

// The row must be complete when it is inserted, since a trigger aborts any later update of
// `image_decisions`. The verdict and reason are checked as a pair: `allow` with `manual_block` is
// refused although each word is valid alone. The epoch fields and the context key say what the
// decision was made under; a row without them is never reused.
InsertRecord insert_record(const ImageDecisionInsert& r) {
    using T = db::ImageDecisions;
    return {
        entry(T::decision_id, SqlValue::text(r.decision_id)),
        entry(T::media_sha256, SqlValue::text(r.media_sha256)),
        entry(T::verdict, SqlValue::text(r.verdict)),
        entry(T::reason, SqlValue::text(r.reason)),
        entry(T::media_url, SqlValue::text(r.media_url)),
        entry(T::page_url, SqlValue::text(r.page_url)),
        optional_entry(T::content_item_id, r.content_item_id ? std::optional<SqlValue>(SqlValue::text(*r.content_item_id)) : std::nullopt),
        entry(T::decision_json, SqlValue::text(r.decision_json)),
        entry(T::decided_at, SqlValue::big_int(r.decided_at)),
        optional_entry(T::epoch_lineage, r.epoch_lineage ? std::optional<SqlValue>(SqlValue::text(*r.epoch_lineage)) : std::nullopt),
        optional_entry(T::epoch_counter, r.epoch_counter ? std::optional<SqlValue>(SqlValue::big_int(*r.epoch_counter)) : std::nullopt),
        optional_entry(T::epoch_scrutiny, r.epoch_scrutiny ? std::optional<SqlValue>(SqlValue::big_int(*r.epoch_scrutiny)) : std::nullopt),
        optional_entry(T::context_key, r.context_key ? std::optional<SqlValue>(SqlValue::text(*r.context_key)) : std::nullopt),
    };
}

// The context and hosts columns are NOT NULL with defaults of `{}` and `[]`, although the struct
// allows them to be empty; `insert_feedback_event_row` sets both. For the other optional fields an
// empty value is an ordinary state that the decoder expects.
InsertRecord insert_record(const FeedbackEventInsert& r) {
    using T = db::FeedbackEvents;
    return {
        entry(T::event_id, SqlValue::text(r.event_id)),
        entry(T::profile_id, SqlValue::text(r.profile_id)),
        entry(T::idempotency_key, SqlValue::text(r.idempotency_key)),
        entry(T::kind, SqlValue::text(r.kind)),
        entry(T::media_sha256, SqlValue::text(r.media_sha256)),
        entry(T::media_url, SqlValue::text(r.media_url)),
        entry(T::page_url, SqlValue::text(r.page_url)),
        optional_entry(T::content_item_id, r.content_item_id ? std::optional<SqlValue>(SqlValue::text(*r.content_item_id)) : std::nullopt),
        optional_entry(T::perceptual_hash, r.perceptual_hash ? std::optional<SqlValue>(SqlValue::text(*r.perceptual_hash)) : std::nullopt),
        optional_entry(T::context_json, r.context_json ? std::optional<SqlValue>(SqlValue::text(*r.context_json)) : std::nullopt),
        optional_entry(T::hosts_json, r.hosts_json ? std::optional<SqlValue>(SqlValue::text(*r.hosts_json)) : std::nullopt),
        optional_entry(T::trace_json, r.trace_json ? std::optional<SqlValue>(SqlValue::text(*r.trace_json)) : std::nullopt),
        optional_entry(T::reason, r.reason ? std::optional<SqlValue>(SqlValue::text(*r.reason)) : std::nullopt),
        entry(T::features_json, SqlValue::text(r.features_json)),
        optional_entry(T::undoes_event_id, r.undoes_event_id ? std::optional<SqlValue>(SqlValue::text(*r.undoes_event_id)) : std::nullopt),
        entry(T::created_at, SqlValue::big_int(r.created_at)),
    };
}

// The key is installation, site and scope together, so a site can have one request for `domain`
// and another for `host`. The state must be `pending` or `conflict`.
InsertRecord insert_record(const TurnOnRequestInsert& r) {
    using T = db::SiteTurnOnRequests;
    return {
        entry(T::installation_id, SqlValue::text(r.installation_id)),
        entry(T::site_key, SqlValue::text(r.site_key)),
        entry(T::scope, SqlValue::text(r.scope)),
        entry(T::requested_at, SqlValue::big_int(r.requested_at)),
        entry(T::state, SqlValue::text(r.state)),
    };
}

// A history row: `event_id` comes from the database, so the same site can be turned off and on
// many times without a key clash. The offset is in minutes and must lie within one day either way,
// -1440 to 1440.
InsertRecord insert_record(const SiteOffEventInsert& r) {
    using T = db::SiteOffEvents;
    return {
        entry(T::installation_id, SqlValue::text(r.installation_id)),
        entry(T::site_key, SqlValue::text(r.site_key)),
        entry(T::kind, SqlValue::text(r.kind)),
        entry(T::at, SqlValue::big_int(r.at)),
        entry(T::utc_offset_minutes, SqlValue::big_int(r.utc_offset_minutes)),
    };
}

// The decision id is the primary key, so a decision has a single counter row.
// `record_decision_reuse` therefore pairs this insert with a conflict clause.
InsertRecord insert_record(const DecisionReuseInsert& r) {
    using T = db::DecisionReuse;
    return {
        entry(T::decision_id, SqlValue::text(r.decision_id)),
        entry(T::hits, SqlValue::big_int(r.hits)),
        entry(T::last_reused_at, SqlValue::big_int(r.last_reused_at)),
    };
}

// There is one revision row per installation, so a plain insert works only the first time.
InsertRecord insert_record(const SiteRevisionInsert& r) {
    using T = db::SiteOverrideRevisions;
    return {
        entry(T::installation_id, SqlValue::text(r.installation_id)),
        entry(T::revision, SqlValue::big_int(r.revision)),
        entry(T::received_at, SqlValue::big_int(r.received_at)),
    };
}

// The role is part of the key: one host may be both `linked` and `contextual` for the same item,
// as two rows.
InsertRecord insert_record(const ContentItemHostInsert& r) {
    using T = db::ContentItemHosts;
    return {
        entry(T::content_item_id, SqlValue::text(r.content_item_id)),
        entry(T::host, SqlValue::text(r.host)),
        entry(T::role, SqlValue::text(r.role)),
    };
}

// The resolver is part of the key, so the answers of two resolvers for one host are kept side by
// side. `blocked` is a flag limited to 0 and 1, which is why it is bound as an integer and not as
// a big integer like the time.
InsertRecord insert_record(const DnsVerdictInsert& r) {
    using T = db::DnsVerdicts;
    return {
        entry(T::resolver_key, SqlValue::text(r.resolver_key)),
        entry(T::host, SqlValue::text(r.host)),
        entry(T::blocked, SqlValue::integer(r.blocked)),
        entry(T::checked_at, SqlValue::big_int(r.checked_at)),
    };
}

// This row has to exist before host rows or decisions that name the item, since both tables refer
// to it.
InsertRecord insert_record(const ContentItemInsert& r) {
    using T = db::ContentItems;
    return {
        entry(T::content_item_id, SqlValue::text(r.content_item_id)),
        entry(T::page_url, SqlValue::text(r.page_url)),
        entry(T::first_seen_at, SqlValue::big_int(r.first_seen_at)),
        entry(T::last_seen_at, SqlValue::big_int(r.last_seen_at)),
    };
}

// `dns_blocked` has three states: 1 for blocked, 0 for not blocked, and empty when there is no
// answer. Replacing empty with 0 would record an answer nobody gave.
InsertRecord insert_record(const DecisionHostInsert& r) {
    using T = db::DecisionHosts;
    return {
        entry(T::decision_id, SqlValue::text(r.decision_id)),
        entry(T::host, SqlValue::text(r.host)),
        entry(T::role, SqlValue::text(r.role)),
        optional_entry(T::dns_blocked, r.dns_blocked ? std::optional<SqlValue>(SqlValue::integer(*r.dns_blocked)) : std::nullopt),
    };
}

// The presence of the row is the whole fact that a site is off for an installation; there is no on
// or off column to set.
InsertRecord insert_record(const SiteOverrideInsert& r) {
    using T = db::SiteOverrides;
    return {
        entry(T::installation_id, SqlValue::text(r.installation_id)),
        entry(T::site_key, SqlValue::text(r.site_key)),
        entry(T::scope, SqlValue::text(r.scope)),
        entry(T::since, SqlValue::big_int(r.since)),
    };
}

}  // namespace tamsel::store
