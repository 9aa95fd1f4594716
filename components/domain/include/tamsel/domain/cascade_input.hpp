#pragma once
// What the cascade runs on: one classify request as the service assembled it, and the records
// derived from it (the page subject for overrides, the media identity, the trace's snapshot).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/domain/decision.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/domain/page_context.hpp"

namespace tamsel::domain {

// The image bytes are shared read-only between the input and the image ports; nothing in the
// cascade copies them.
using ImageBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct CascadeInput {
    std::optional<PerceptualHash> perceptual_hash;
    std::string media_url;
    std::string page_url;
    PageContext context;
    std::vector<HostCandidate> hosts;
    ImageBytes image;
};

struct PageSubject {
    std::string media_url;
    std::string page_url;
    std::optional<std::string> content_item_id;
    friend bool operator==(const PageSubject&, const PageSubject&) = default;
};

struct MediaIdentity {
    std::optional<PerceptualHash> perceptual_hash;
    Sha256Digest sha256;
    friend bool operator==(const MediaIdentity&, const MediaIdentity&) = default;
};

[[nodiscard]] PageSubject page_subject_of(const CascadeInput& input);
// Hashes the image bytes.
[[nodiscard]] MediaIdentity media_identity_of(const CascadeInput& input);
// Copies the URLs, context, hosts and perceptual hash; keeps the image's length and SHA-256,
// never its bytes.
[[nodiscard]] SubjectSnapshot snapshot_of(const CascadeInput& input);

}  // namespace tamsel::domain
