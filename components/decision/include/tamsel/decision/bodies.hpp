#pragma once
// The blocking bodies of the decision area: one classify request to one answer (safe marks, manual
// blocks, reuse of an earlier decision, the cascade, the record and the ticket), the marks route,
// the decision lookup and link check, the user's feedback and the per-site switches. They run on
// the blocking pool, several at once, over one DecisionService.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/decision/requests.hpp"
#include "tamsel/decision/service.hpp"
#include "tamsel/domain/cascade_input.hpp"
#include "tamsel/protocol/feedback.hpp"
#include "tamsel/protocol/lookup.hpp"
#include "tamsel/protocol/sites.hpp"
#include "tamsel/store/decisions.hpp"
#include "tamsel/store/feedback.hpp"

namespace tamsel::decision {

inline constexpr std::uint32_t k_max_pending_retries = 64;
inline constexpr std::uint32_t k_retry_attempts = 7;
inline constexpr std::chrono::milliseconds k_first_retry_pause{100};
inline constexpr std::string_view k_retry_thread_name = "decision-write-retry";

// The image decode limits of every body that decodes.
[[nodiscard]] imaging::DecodeLimits decision_decode_limits();

// The cascade's subject of a classify request: URLs, page context, destination hosts and the bytes.
[[nodiscard]] domain::CascadeInput subject_of(const protocol::ClassifyMetadata& metadata,
                                              domain::CheckedImage image);
// The manual-override subjects of the page: the normalised media URL, the content item id (when
// present and not empty), the image on its page (when both URLs normalise). May be empty.
[[nodiscard]] std::vector<domain::Subject> lookup_subjects(const domain::PageSubject& page);
// The manual-override subjects of the bytes: the exact media, then the near duplicate when hashed.
[[nodiscard]] std::vector<domain::Subject> media_subjects(const domain::MediaIdentity& media);
// The page's subjects, then the bytes': every subject whose manual block covers either.
[[nodiscard]] std::vector<domain::Subject> override_subjects(const domain::PageSubject& page,
                                                             const domain::MediaIdentity& media);
// A URL whose authority carries user information ("user:password@"): refused, so that no
// credential is ever stored with a decision, a mark or a feedback.
[[nodiscard]] bool has_user_info(std::string_view url) noexcept;
// The host of a URL as the page context names it; empty when there is none.
[[nodiscard]] std::string url_host(std::string_view url);

// `priority`: the request's effective priority, which the image models' runs carry.
[[nodiscard]] ClassifyOutcome decide(DecisionService& service, const ClassifyRequest& request,
                                     protocol::Priority priority = protocol::k_least_urgent_priority);

// A decision write that failed with a passing trouble (busy, locked, I/O) is tried again on a
// thread of its own, at most 64 at once; a permanent failure is reported and dropped.
[[nodiscard]] bool is_transient(const store::StoreError& error);
void retry_decision_write(DecisionService& service, store::MediaAsset asset, domain::Decision decision,
                          std::optional<store::DecisionStamp> stamp);

// The reuse key of a page context; none (reported) when it cannot be formed.
[[nodiscard]] std::optional<std::string> context_key(const domain::PageContext& context);
[[nodiscard]] std::optional<std::string> context_key(const protocol::ClassifyMetadata& metadata);

// An earlier allow decision of the image in this epoch that still stands, with its ticket.
// `context_key`: the request's (none: only decisions that rest on no context are reused).
[[nodiscard]] std::optional<protocol::ClassifyResponse> try_reuse(
    DecisionService& service, const domain::CascadeInput& input, const domain::Sha256Digest& sha,
    const protocol::Epoch& epoch, const std::optional<std::string>& context_key);

[[nodiscard]] Result<protocol::MarkResponse, protocol::ApiError> add_mark(
    DecisionService& service, const MarkRequest& request,
    protocol::Priority priority = protocol::k_least_urgent_priority);
// The feedback event that teaches the preference learner about a new mark; best effort.
void mark_feedback(DecisionService& service, const protocol::MarkMetadata& metadata,
                   const domain::CheckedImage& image,
                   protocol::Priority priority = protocol::k_least_urgent_priority);
[[nodiscard]] std::optional<domain::PerceptualHash> mark_phash(const imaging::DecodedImage& image);

[[nodiscard]] protocol::DecisionLookupResponse lookup_decisions(
    DecisionService& service, const protocol::DecisionLookupRequest& request);

enum class HostDisposition : std::uint8_t { Blocked = 0, NotBlocked = 1, Unknown = 2 };
enum class HostOrigin : std::uint8_t { Cache = 0, Network = 1 };
struct LinkHostVerdict {
    std::string host{};
    HostDisposition disposition = HostDisposition::Unknown;
    HostOrigin origin = HostOrigin::Cache;

    friend bool operator==(const LinkHostVerdict&, const LinkHostVerdict&) = default;
};
[[nodiscard]] std::vector<LinkHostVerdict> check_link_hosts(DecisionService& service,
                                                            std::span<const std::string> hosts,
                                                            std::chrono::milliseconds budget);
// Each entry's hosts through check_link_hosts: block when one is blocked, allow when all are not.
[[nodiscard]] protocol::LinkCheckResponse link_check(DecisionService& service,
                                                     const protocol::LinkCheckRequest& request,
                                                     std::chrono::milliseconds budget);

[[nodiscard]] Result<protocol::FeedbackResponse, protocol::ApiError> record_feedback_request(
    DecisionService& service, const protocol::FeedbackRequest& request);
[[nodiscard]] Result<protocol::FeedbackResponse, protocol::ApiError> set_feedback_reason_request(
    DecisionService& service, const protocol::FeedbackReasonRequest& request);
[[nodiscard]] Result<protocol::FeedbackResponse, protocol::ApiError> undo_feedback_request(
    DecisionService& service, const protocol::FeedbackUndoRequest& request);
// The first feedback event of the profile under the key that is not itself an undo.
[[nodiscard]] Result<store::FeedbackEvent, protocol::ApiError> find_feedback_event(DecisionService& service,
                                                                                   std::string_view key);

[[nodiscard]] Result<protocol::SitesResponse, protocol::ApiError> site_state(
    DecisionService& service, std::string_view installation_id);
[[nodiscard]] Result<protocol::SitesResponse, protocol::ApiError> apply_site_snapshot(
    DecisionService& service, std::string_view installation_id, const protocol::SiteSnapshot& snapshot);

// "1", "1.2" or "+1.2.3": missing parts are 0; anything else gives none.
[[nodiscard]] std::optional<std::array<std::uint64_t, 3>> parse_version_triple(std::string_view text);
// The destination hosts of one URL, every one with role linked.
[[nodiscard]] std::vector<domain::HostCandidate> hosts_of_url(std::string_view url);

}  // namespace tamsel::decision
