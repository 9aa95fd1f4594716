/*
 * Turns plain value structs into the SET part of a statement. A caller fills a struct, set_list
 * picks the overload for its type and yields assignments, and these go to Update::set, to
 * Insert::do_update, or through a write_*_set helper straight onto a Statement being assembled.
 * The sql_plus_* helpers work one level lower and append just the right side of a single
 * increment. Nothing here runs SQL or keeps state, so a change takes effect when the finished
 * statement is executed.
 */
#pragma once
// The assignment lists of the store's UPDATE statements and of the DO UPDATE SET action of its
// upserts: the fixed, ordered columns one operation rewrites, each with a bound value or with an
// increment of the stored value. The text of a list never changes with its values.
//
//     Statement s = Update(db::DecisionEpoch::table).set(set_list(EpochCountersUpdate{1, 1})).build();

#include "tamsel/sql/schema_names.hpp"
#include "tamsel/sql/sql.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::sql {

// Assignment lists of UPDATE and DO UPDATE SET. A field named *_increment is added to the stored value.

struct DnsVerdictUpdate {
    std::int32_t blocked = 0;
    std::int64_t checked_at = 0;

    bool operator==(const DnsVerdictUpdate&) const = default;
};

// Both fields are amounts, not totals: with 10 and 4 stored, {1, 0} leaves 11 and 4. The members
// share one type and callers initialise them by position, so swapping their order would still
// compile and move counts to the wrong column.
struct EpochCountersUpdate {
    std::int64_t blocks_counter_increment = 0;
    std::int64_t undecided_counter_increment = 0;

    bool operator==(const EpochCountersUpdate&) const = default;
};

// Mixes the two kinds of assignment: running {1, 7} twice raises the counter by 2 but leaves
// undecided_shown at 7.
struct EpochUndecidedUpdate {
    std::int64_t undecided_counter_increment = 0;
    std::int32_t undecided_shown = 0;

    bool operator==(const EpochUndecidedUpdate&) const = default;
};

// The regime is replaced in the same statement that moves the counter, so no reader sees one
// without the other. Left at its default, it overwrites the stored text with an empty string.
struct EpochCounterRegimeUpdate {
    std::int64_t counter_increment = 0;
    std::string regime{};

    bool operator==(const EpochCounterRegimeUpdate&) const = default;
};

struct DecisionReuseUpdate {
    std::int64_t hits_increment = 0;
    std::int64_t last_reused_at = 0;

    bool operator==(const DecisionReuseUpdate&) const = default;
};

struct UrlObservationUpdate {
    std::int64_t last_observed_at = 0;
    std::int64_t observation_count_increment = 0;

    bool operator==(const UrlObservationUpdate&) const = default;
};

// The revision is the new value itself, not a step: with 4 stored, passing 1 stores 1, not 5.
struct SiteRevisionUpdate {
    std::int64_t revision = 0;
    std::int64_t received_at = 0;

    bool operator==(const SiteRevisionUpdate&) const = default;
};

// An empty optional binds NULL and so erases the stored value; it does not mean "leave this column
// alone". To keep a known width while changing the format, pass the width again.
struct MediaAssetUpdate {
    std::optional<std::string> format{};
    std::optional<std::int64_t> width{};
    std::optional<std::int64_t> height{};

    bool operator==(const MediaAssetUpdate&) const = default;
};

struct FeatureCountersUpdate {
    std::int64_t rejected_increment = 0;
    std::int64_t accepted_increment = 0;
    std::int64_t confirmed_increment = 0;

    bool operator==(const FeatureCountersUpdate&) const = default;
};

// Leaves the token digest, browser name and id, pairing time and revoked_at out of the list, so a
// heartbeat cannot undo a revocation or alter the pairing.
struct SessionHeartbeatUpdate {
    std::string extension_version{};
    std::int64_t protocol_version = 0;
    std::string browser_family{};
    std::string capabilities_json{};
    std::int32_t enforcing = 0;
    std::int64_t last_heartbeat_at = 0;

    bool operator==(const SessionHeartbeatUpdate&) const = default;
};

// Rewrites the session as a whole, including the columns a heartbeat leaves alone. An empty
// revoked_at writes NULL, which clears an earlier revocation.
struct ExtensionSessionUpdate {
    std::string token_sha256{};
    std::string browser_family{};
    std::string browser_name{};
    std::optional<std::string> browser_id{};
    std::string extension_version{};
    std::int64_t protocol_version = 0;
    std::string capabilities_json{};
    std::int64_t paired_at = 0;
    std::int64_t last_heartbeat_at = 0;
    std::int32_t enforcing = 0;
    std::optional<std::int64_t> revoked_at{};

    bool operator==(const ExtensionSessionUpdate&) const = default;
};

// An empty list would make Update fail when run and turn an upsert into DO NOTHING, so each
// overload has to yield at least one assignment.
SetList set_list(const DnsVerdictUpdate& list);
SetList set_list(const EpochCountersUpdate& list);
SetList set_list(const EpochUndecidedUpdate& list);
SetList set_list(const EpochCounterRegimeUpdate& list);
SetList set_list(const DecisionReuseUpdate& list);
SetList set_list(const UrlObservationUpdate& list);
SetList set_list(const SiteRevisionUpdate& list);
SetList set_list(const MediaAssetUpdate& list);
SetList set_list(const FeatureCountersUpdate& list);
SetList set_list(const SessionHeartbeatUpdate& list);
SetList set_list(const ExtensionSessionUpdate& list);

// These writers append at the current end of the statement, text and parameters together. Since
// parameters bind in the order of their "?" marks, call them after the text that precedes the
// assignments and before any WHERE is added. The statement holds its own copies of the strings, so
// the struct may go away afterwards.
inline void write_dns_verdicts_update_set(Statement& s, const DnsVerdictUpdate& r) { write_set_list(s, set_list(r)); }
inline void write_epoch_counters_set(Statement& s, const EpochCountersUpdate& r) { write_set_list(s, set_list(r)); }
inline void write_epoch_undecided_set(Statement& s, const EpochUndecidedUpdate& r) { write_set_list(s, set_list(r)); }
inline void write_epoch_counter_regime_set(Statement& s, const EpochCounterRegimeUpdate& r) { write_set_list(s, set_list(r)); }
inline void write_decision_reuse_update_set(Statement& s, const DecisionReuseUpdate& r) { write_set_list(s, set_list(r)); }
inline void write_url_observations_update_set(Statement& s, const UrlObservationUpdate& r) { write_set_list(s, set_list(r)); }
inline void write_site_revision_update_set(Statement& s, const SiteRevisionUpdate& r) { write_set_list(s, set_list(r)); }
inline void write_media_assets_update_set(Statement& s, const MediaAssetUpdate& r) { write_set_list(s, set_list(r)); }
inline void write_feature_counters_update_set(Statement& s, const FeatureCountersUpdate& r) { write_set_list(s, set_list(r)); }
inline void write_session_heartbeat_set(Statement& s, const SessionHeartbeatUpdate& r) { write_set_list(s, set_list(r)); }
inline void write_extension_sessions_update_set(Statement& s, const ExtensionSessionUpdate& r) { write_set_list(s, set_list(r)); }

// Counter increments, "(`table`.`column` + ?)" with the amount bound as a 64-bit integer: the right side of
// an assignment to the same column.
inline void sql_plus_policy_state_revision(Statement& s, std::int64_t amount) { write_plus(s, db::PolicyState::revision, amount); }
// The caller writes the bare column and " = " first. The addition happens inside SQLite on the
// stored row, so no earlier read is needed: 10 stored and an amount of 3 give 13, and a negative
// amount subtracts. A stored NULL stays NULL, because NULL plus a number is NULL.
inline void sql_plus_decision_epoch_counter(Statement& s, std::int64_t amount) { write_plus(s, db::DecisionEpoch::counter, amount); }
inline void sql_plus_decision_epoch_blocks_counter(Statement& s, std::int64_t amount) { write_plus(s, db::DecisionEpoch::blocks_counter, amount); }
inline void sql_plus_decision_epoch_undecided_counter(Statement& s, std::int64_t amount) { write_plus(s, db::DecisionEpoch::undecided_counter, amount); }
inline void sql_plus_decision_epoch_marks_counter(Statement& s, std::int64_t amount) { write_plus(s, db::DecisionEpoch::marks_counter, amount); }
inline void sql_plus_decision_reuse_hits(Statement& s, std::int64_t amount) { write_plus(s, db::DecisionReuse::hits, amount); }
inline void sql_plus_preference_state_revision(Statement& s, std::int64_t amount) { write_plus(s, db::PreferenceState::revision, amount); }
inline void sql_plus_preference_feature_counters_rejected(Statement& s, std::int64_t amount) { write_plus(s, db::PreferenceFeatureCounters::rejected, amount); }
inline void sql_plus_preference_feature_counters_accepted(Statement& s, std::int64_t amount) { write_plus(s, db::PreferenceFeatureCounters::accepted, amount); }
inline void sql_plus_preference_feature_counters_confirmed(Statement& s, std::int64_t amount) { write_plus(s, db::PreferenceFeatureCounters::confirmed, amount); }
inline void sql_plus_url_observations_observation_count(Statement& s, std::int64_t amount) { write_plus(s, db::UrlObservations::observation_count, amount); }

}  // namespace tamsel::sql
