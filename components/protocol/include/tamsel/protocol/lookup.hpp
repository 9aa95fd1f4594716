#pragma once
// Requests that carry lists or references rather than an image to classify: the decision lookup of a
// page's media URLs, the link check of a page's items, and the metadata of a safe mark.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/protocol/decode.hpp"
#include "tamsel/protocol/validation.hpp"
#include "tamsel/protocol/words.hpp"

namespace tamsel::protocol {

struct DecisionLookupEntry {
    std::string id{};  // need not be unique
    std::string media_url{};

    friend bool operator==(const DecisionLookupEntry&, const DecisionLookupEntry&) = default;
};

// POST /v1/decisions/lookup
struct DecisionLookupRequest {
    std::uint32_t protocol_version = 0;
    std::vector<DecisionLookupEntry> entries{};  // 1 to 64

    friend bool operator==(const DecisionLookupRequest&, const DecisionLookupRequest&) = default;
};

struct LinkCheckEntry {
    std::string id{};  // unique within the request
    std::vector<std::string> hrefs{};
    std::vector<std::string> display_urls{};  // absent means empty

    friend bool operator==(const LinkCheckEntry&, const LinkCheckEntry&) = default;
};

// POST /v1/links/check
struct LinkCheckRequest {
    std::uint32_t protocol_version = 0;
    std::string page_origin{};         // an http or https origin
    std::optional<Surface> surface{};  // none is handled as search by the service
    std::vector<LinkCheckEntry> entries{};

    friend bool operator==(const LinkCheckRequest&, const LinkCheckRequest&) = default;
};

// The metadata part of POST /v1/marks.
struct MarkMetadata {
    std::uint32_t protocol_version = 0;
    std::string idempotency_key{};
    std::string image_sha256{};
    PayloadForm payload = PayloadForm::Original;
    std::string media_url{};
    std::string page_url{};

    friend bool operator==(const MarkMetadata&, const MarkMetadata&) = default;
};

[[nodiscard]] Result<DecisionLookupRequest, DecodeError> decision_lookup_request_from_json(
    std::string_view bytes);
[[nodiscard]] Result<LinkCheckRequest, DecodeError> link_check_request_from_json(std::string_view bytes);
[[nodiscard]] Result<MarkMetadata, DecodeError> mark_metadata_from_json(std::string_view bytes);

[[nodiscard]] Validated validate_decision_lookup_request(const DecisionLookupRequest& request) noexcept;
// Finds repeated ids with an ordered set of borrowed texts; allocates nothing.
[[nodiscard]] Validated validate_link_check_request(const LinkCheckRequest& request) noexcept;
[[nodiscard]] Validated validate_mark_metadata(const MarkMetadata& metadata) noexcept;

}  // namespace tamsel::protocol
