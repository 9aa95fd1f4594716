#pragma once
// The assignment lists of the store's UPDATE statements and of the DO UPDATE SET action of its
// upserts: the fixed, ordered columns one operation rewrites, each with a bound value or with an
// increment of the stored value. The text of a list never changes with its values.
//
//     Statement s = Update(db::DnsVerdicts::table).set(set_list(DnsVerdictUpdate{1, now})).build();

#include "tamsel/store/schema_names.hpp"
#include "tamsel/sql/sql.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::store {

using sql::SetList;

// Assignment lists of UPDATE and DO UPDATE SET. A field named *_increment is added to the stored value.

struct DnsVerdictUpdate {
    std::int32_t blocked = 0;
    std::int64_t checked_at = 0;

    bool operator==(const DnsVerdictUpdate&) const = default;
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

struct SiteRevisionUpdate {
    std::int64_t revision = 0;
    std::int64_t received_at = 0;

    bool operator==(const SiteRevisionUpdate&) const = default;
};

struct MediaAssetUpdate {
    std::optional<std::string> format{};
    std::optional<std::int64_t> width{};
    std::optional<std::int64_t> height{};

    bool operator==(const MediaAssetUpdate&) const = default;
};

struct SessionHeartbeatUpdate {
    std::string extension_version{};
    std::int64_t protocol_version = 0;
    std::string browser_family{};
    std::string capabilities_json{};
    std::int32_t enforcing = 0;
    std::int64_t last_heartbeat_at = 0;

    bool operator==(const SessionHeartbeatUpdate&) const = default;
};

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

SetList set_list(const DnsVerdictUpdate& list);
SetList set_list(const DecisionReuseUpdate& list);
SetList set_list(const UrlObservationUpdate& list);
SetList set_list(const SiteRevisionUpdate& list);
SetList set_list(const MediaAssetUpdate& list);
SetList set_list(const SessionHeartbeatUpdate& list);
SetList set_list(const ExtensionSessionUpdate& list);

}  // namespace tamsel::store
