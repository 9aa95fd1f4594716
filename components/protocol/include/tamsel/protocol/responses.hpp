#pragma once
// The success documents of the local API, written compactly with members in a fixed order. A member
// that is absent (or false, zero or empty, as its comment says) is left out entirely, never null.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/protocol/words.hpp"
#include "tamsel/protocol/write.hpp"

namespace tamsel::protocol {

// The decision epoch as the add-on sees it.
struct Epoch {
    std::string lineage{};
    std::uint64_t counter = 0;
    std::uint64_t scrutiny = 0;   // written also when 0
    std::uint64_t blocks = 0;     // left out when 0
    std::uint64_t undecided = 0;  // left out when 0
    std::uint64_t marks = 0;      // left out when 0

    friend bool operator==(const Epoch&, const Epoch&) = default;
};

// What lets the add-on reuse an answer for an image.
struct Ticket {
    Epoch epoch{};
    std::uint32_t ttl_seconds = 0;
    bool scrutiny_bound = false;  // written also when false
    bool mark_bound = false;      // left out when false
    std::string url_tag{};        // 10 lowercase hexadecimal characters
    std::optional<std::string> phash{};

    friend bool operator==(const Ticket&, const Ticket&) = default;
};

// Which cached answers the add-on must drop.
struct Eviction {
    std::string url_tag{};
    std::optional<std::string> phash{};
    std::uint32_t max_distance = 0;  // the largest Hamming distance that still counts as the same image

    friend bool operator==(const Eviction&, const Eviction&) = default;
};

struct CachePolicy {
    bool require_http_freshness = false;
    std::uint32_t unpromised_trust_seconds = 0;
    std::uint32_t rotating_trust_seconds = 0;

    friend bool operator==(const CachePolicy&, const CachePolicy&) = default;
};

// A site that the user asked, in the desktop program, to have protected again.
struct SiteTurnOn {
    std::string key{};
    SiteScope scope = SiteScope::Domain;
    std::optional<std::uint64_t> requested_at{};  // Unix seconds; left out when zero or absent

    friend bool operator==(const SiteTurnOn&, const SiteTurnOn&) = default;
};

struct SitesResponse {
    std::uint64_t revision = 0;
    std::vector<SiteTurnOn> turn_on{};  // left out when empty

    friend bool operator==(const SitesResponse&, const SitesResponse&) = default;
};

// No protocol_version: three members.
struct ClassifyResponse {
    Verdict verdict = Verdict::Conceal;
    Reason reason = Reason::Undecided;
    std::optional<Ticket> ticket{};

    friend bool operator==(const ClassifyResponse&, const ClassifyResponse&) = default;
};

struct MarkResponse {
    std::string idempotency_key{};
    MarkOutcome outcome = MarkOutcome::Added;
    std::optional<Epoch> epoch{};

    friend bool operator==(const MarkResponse&, const MarkResponse&) = default;
};

struct DecisionLookupResult {
    std::string id{};
    std::optional<Ticket> ticket{};

    friend bool operator==(const DecisionLookupResult&, const DecisionLookupResult&) = default;
};

struct DecisionLookupResponse {
    std::vector<DecisionLookupResult> results{};  // written also when empty

    friend bool operator==(const DecisionLookupResponse&, const DecisionLookupResponse&) = default;
};

struct LinkCheckResult {
    std::string id{};
    LinkVerdict verdict = LinkVerdict::Unknown;
    bool host_found = false;  // written also when false
    std::optional<std::uint32_t> ttl_seconds{};

    friend bool operator==(const LinkCheckResult&, const LinkCheckResult&) = default;
};

struct LinkCheckResponse {
    std::vector<LinkCheckResult> results{};  // written also when empty
    std::optional<Epoch> epoch{};

    friend bool operator==(const LinkCheckResponse&, const LinkCheckResponse&) = default;
};

// The answer of all three feedback routes.
struct FeedbackResponse {
    std::string idempotency_key{};
    bool duplicate = false;  // written also when false
    std::optional<Eviction> evict{};
    std::optional<Epoch> epoch{};

    friend bool operator==(const FeedbackResponse&, const FeedbackResponse&) = default;
};

struct HeartbeatResponse {
    Compatibility compatibility = Compatibility::Compatible;
    std::string minimum_extension_version{};
    std::uint32_t heartbeat_interval_seconds = 15;
    bool paused = false;  // written also when false
    std::optional<ProtectionState> protection{};
    bool dev_log = false;                // left out when false
    bool show_undecided_images = false;  // left out when false
    std::optional<Epoch> epoch{};
    std::optional<SitesResponse> sites{};

    friend bool operator==(const HeartbeatResponse&, const HeartbeatResponse&) = default;
};

struct LeaseResponse {
    Epoch epoch{};
    std::uint32_t lease_ms = 0;
    std::optional<CachePolicy> cache_policy{};
    bool paused = false;  // left out when false

    friend bool operator==(const LeaseResponse&, const LeaseResponse&) = default;
};

// The answer of POST /v1/extension/pair; written by the pair route, not part of `ApiResponse`.
struct PairResponse {
    std::string session_token{};
    std::string session_id{};
    std::uint32_t heartbeat_interval_seconds = 15;

    friend bool operator==(const PairResponse&, const PairResponse&) = default;
};

// Every success document of the gateway routes; only the chosen document is written, untagged.
using ApiResponse = std::variant<ClassifyResponse, MarkResponse, DecisionLookupResponse, LinkCheckResponse,
                                 FeedbackResponse, HeartbeatResponse, LeaseResponse, SitesResponse>;

// Append the document to `out`; on failure `out` keeps its old length.
[[nodiscard]] Result<void, WriteError> serialize_api_response(const ApiResponse& response, std::string& out);
[[nodiscard]] Result<void, WriteError> serialize_pair_response(const PairResponse& response,
                                                               std::string& out);

}  // namespace tamsel::protocol
