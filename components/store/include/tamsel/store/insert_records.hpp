#pragma once
// The insert records of the store's statements: for each table the columns one operation fills, in
// order, with the SQL type each value is bound as. A record lists a column and its "?" only when its
// value is present; in an all-optional record an absent nullable value leaves the column out, so the
// row takes the schema's default (NULL where none is declared), while a fixed record always lists its
// columns and binds NULL for an absent value. Each statement carries exactly one record.
//
//     Statement s = Insert(db::MediaAssets::table).values(insert_record(asset)).build();
//
// write_insert_columns and write_insert_values (sql.hpp) append a record's lists to a statement
// being written by hand.

#include "tamsel/store/schema_names.hpp"
#include "tamsel/sql/sql.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::store {

using sql::InsertRecord;

// Insert records, one per table and use.

// All optional: the media assets insert.
struct MediaAssetInsert {
    std::string sha256{};
    std::int64_t byte_len = 0;
    std::optional<std::string> format{};
    std::optional<std::int64_t> width{};
    std::optional<std::int64_t> height{};
    std::int64_t first_seen_at = 0;

    bool operator==(const MediaAssetInsert&) const = default;
};

// All optional: the url observations insert.
struct UrlObservationInsert {
    std::string media_sha256{};
    std::string media_url{};
    std::string page_url{};
    std::int64_t first_observed_at = 0;
    std::int64_t last_observed_at = 0;
    std::int64_t observation_count = 0;

    bool operator==(const UrlObservationInsert&) const = default;
};

// All optional: the extension sessions insert.
struct ExtensionSessionInsert {
    std::string session_id{};
    std::string token_sha256{};
    std::string installation_id{};
    std::string browser_family{};
    std::string browser_name{};
    std::optional<std::string> browser_id{};
    std::string extension_version{};
    std::int64_t protocol_version = 0;
    std::string capabilities_json{};
    std::int64_t paired_at = 0;
    std::int64_t last_heartbeat_at = 0;
    std::int32_t enforcing = 0;

    bool operator==(const ExtensionSessionInsert&) const = default;
};

// All optional: the image decisions insert.
struct ImageDecisionInsert {
    std::string decision_id{};
    std::string media_sha256{};
    std::string verdict{};
    std::string reason{};
    std::string media_url{};
    std::string page_url{};
    std::optional<std::string> content_item_id{};
    std::string decision_json{};
    std::int64_t decided_at = 0;
    std::optional<std::string> epoch_lineage{};
    std::optional<std::int64_t> epoch_counter{};
    std::optional<std::int64_t> epoch_scrutiny{};
    std::optional<std::string> context_key{};

    bool operator==(const ImageDecisionInsert&) const = default;
};

// All optional: the feedback events insert.
struct FeedbackEventInsert {
    std::string event_id{};
    std::string profile_id{};
    std::string idempotency_key{};
    std::string kind{};
    std::string media_sha256{};
    std::string media_url{};
    std::string page_url{};
    std::optional<std::string> content_item_id{};
    std::optional<std::string> perceptual_hash{};
    std::optional<std::string> context_json{};
    std::optional<std::string> hosts_json{};
    std::optional<std::string> trace_json{};
    std::optional<std::string> reason{};
    std::string features_json{};
    std::optional<std::string> undoes_event_id{};
    std::int64_t created_at = 0;

    bool operator==(const FeedbackEventInsert&) const = default;
};

// Fixed: the turn on requests insert.
struct TurnOnRequestInsert {
    std::string installation_id{};
    std::string site_key{};
    std::string scope{};
    std::int64_t requested_at = 0;
    std::string state{};

    bool operator==(const TurnOnRequestInsert&) const = default;
};

// All optional: the site off events insert.
struct SiteOffEventInsert {
    std::string installation_id{};
    std::string site_key{};
    std::string kind{};
    std::int64_t at = 0;
    std::int64_t utc_offset_minutes = 0;

    bool operator==(const SiteOffEventInsert&) const = default;
};

// Fixed: the decision reuse insert.
struct DecisionReuseInsert {
    std::string decision_id{};
    std::int64_t hits = 0;
    std::int64_t last_reused_at = 0;

    bool operator==(const DecisionReuseInsert&) const = default;
};

// Fixed: the site revision insert.
struct SiteRevisionInsert {
    std::string installation_id{};
    std::int64_t revision = 0;
    std::int64_t received_at = 0;

    bool operator==(const SiteRevisionInsert&) const = default;
};

// All optional: the content item hosts insert.
struct ContentItemHostInsert {
    std::string content_item_id{};
    std::string host{};
    std::string role{};

    bool operator==(const ContentItemHostInsert&) const = default;
};

// All optional: the dns verdicts insert.
struct DnsVerdictInsert {
    std::string resolver_key{};
    std::string host{};
    std::int32_t blocked = 0;
    std::int64_t checked_at = 0;

    bool operator==(const DnsVerdictInsert&) const = default;
};

// All optional: the content items insert.
struct ContentItemInsert {
    std::string content_item_id{};
    std::string page_url{};
    std::int64_t first_seen_at = 0;
    std::int64_t last_seen_at = 0;

    bool operator==(const ContentItemInsert&) const = default;
};

// All optional: the decision hosts insert.
struct DecisionHostInsert {
    std::string decision_id{};
    std::string host{};
    std::string role{};
    std::optional<std::int32_t> dns_blocked{};

    bool operator==(const DecisionHostInsert&) const = default;
};

// All optional: the site overrides insert.
struct SiteOverrideInsert {
    std::string installation_id{};
    std::string site_key{};
    std::string scope{};
    std::int64_t since = 0;

    bool operator==(const SiteOverrideInsert&) const = default;
};

InsertRecord insert_record(const MediaAssetInsert& record);
InsertRecord insert_record(const UrlObservationInsert& record);
InsertRecord insert_record(const ExtensionSessionInsert& record);
InsertRecord insert_record(const ImageDecisionInsert& record);
InsertRecord insert_record(const FeedbackEventInsert& record);
InsertRecord insert_record(const TurnOnRequestInsert& record);
InsertRecord insert_record(const SiteOffEventInsert& record);
InsertRecord insert_record(const DecisionReuseInsert& record);
InsertRecord insert_record(const SiteRevisionInsert& record);
InsertRecord insert_record(const ContentItemHostInsert& record);
InsertRecord insert_record(const DnsVerdictInsert& record);
InsertRecord insert_record(const ContentItemInsert& record);
InsertRecord insert_record(const DecisionHostInsert& record);
InsertRecord insert_record(const SiteOverrideInsert& record);

}  // namespace tamsel::store
