/*
 * Maps update records to column assignments, one overload per record type, so the argument's type
 * selects the table. The lists carry no row condition: the statement that takes them supplies it,
 * through a where clause or an upsert's conflict target. Columns missing from a list keep their
 * stored value.
 */
#include "tamsel/store/set_lists.hpp"

#include "store_sql.hpp"

namespace tamsel::store {

SetList set_list(const DnsVerdictUpdate& r) {
    using T = db::DnsVerdicts;
    return {
        assign(T::blocked, SqlValue::integer(r.blocked)),
        assign(T::checked_at, SqlValue::big_int(r.checked_at)),
    };
}

// The count is added to, not replaced: with 4 hits stored and an increment of 1 the row ends at 5.
// Callers pass the difference, not a new total.
SetList set_list(const DecisionReuseUpdate& r) {
    using T = db::DecisionReuse;
    return {
        increment(T::hits, r.hits_increment),
        assign(T::last_reused_at, SqlValue::big_int(r.last_reused_at)),
    };
}

SetList set_list(const UrlObservationUpdate& r) {
    using T = db::UrlObservations;
    return {
        assign(T::last_observed_at, SqlValue::big_int(r.last_observed_at)),
        increment(T::observation_count, r.observation_count_increment),
    };
}

SetList set_list(const SiteRevisionUpdate& r) {
    using T = db::SiteOverrideRevisions;
    return {
        assign(T::revision, SqlValue::big_int(r.revision)),
        assign(T::received_at, SqlValue::big_int(r.received_at)),
    };
}

// An empty optional writes NULL over a value stored earlier; it does not mean "leave unchanged".
SetList set_list(const MediaAssetUpdate& r) {
    using T = db::MediaAssets;
    return {
        assign(T::format, SqlValue::nullable_text(r.format)),
        assign(T::width, SqlValue::nullable_big_int(r.width)),
        assign(T::height, SqlValue::nullable_big_int(r.height)),
    };
}

// Leaves out the token, pairing time and revocation, so a heartbeat cannot alter them.
SetList set_list(const SessionHeartbeatUpdate& r) {
    using T = db::ExtensionSessions;
    return {
        assign(T::extension_version, SqlValue::text(r.extension_version)),
        assign(T::protocol_version, SqlValue::big_int(r.protocol_version)),
        assign(T::browser_family, SqlValue::text(r.browser_family)),
        assign(T::capabilities_json, SqlValue::text(r.capabilities_json)),
        assign(T::enforcing, SqlValue::integer(r.enforcing)),
        assign(T::last_heartbeat_at, SqlValue::big_int(r.last_heartbeat_at)),
    };
}

// Unlike the heartbeat's list, this one covers revoked_at, and an empty value there lifts a
// revocation.
SetList set_list(const ExtensionSessionUpdate& r) {
    using T = db::ExtensionSessions;
    return {
        assign(T::token_sha256, SqlValue::text(r.token_sha256)),
        assign(T::browser_family, SqlValue::text(r.browser_family)),
        assign(T::browser_name, SqlValue::text(r.browser_name)),
        assign(T::browser_id, SqlValue::nullable_text(r.browser_id)),
        assign(T::extension_version, SqlValue::text(r.extension_version)),
        assign(T::protocol_version, SqlValue::big_int(r.protocol_version)),
        assign(T::capabilities_json, SqlValue::text(r.capabilities_json)),
        assign(T::paired_at, SqlValue::big_int(r.paired_at)),
        assign(T::last_heartbeat_at, SqlValue::big_int(r.last_heartbeat_at)),
        assign(T::enforcing, SqlValue::integer(r.enforcing)),
        assign(T::revoked_at, SqlValue::nullable_big_int(r.revoked_at)),
    };
}

}  // namespace tamsel::store
