#pragma once
// What the cascade runs on: one classify request as the service assembled it, and the records
// derived from it (the page subject for overrides, the media identity, the trace's snapshot).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamsel/domain/decision.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/domain/page_context.hpp"

namespace tamsel::domain {

// The image bytes as they arrived, shared read-only by everything that looks at them; nothing
// copies them.
using ImageBytes = std::shared_ptr<const std::string>;

// Uploaded bytes with their SHA-256, computed once where they were received.
struct CheckedImage {
    ImageBytes bytes;
    Sha256Digest sha256{};

    [[nodiscard]] std::size_t size() const noexcept { return bytes ? bytes->size() : 0; }
    [[nodiscard]] std::span<const std::uint8_t> span() const noexcept;
};
// Takes the bytes over and hashes them.
[[nodiscard]] CheckedImage check_image(std::string bytes);

// The image as the cascade hands it to the image ports: the bytes as checked. What the service made
// of them before the cascade (the decoded picture, the models' inputs, or why there are none) the
// ports it built for the request hold themselves.
struct CascadeImage {
    CheckedImage checked;
};

struct CascadeInput {
    std::optional<PerceptualHash> perceptual_hash;
    std::string media_url;
    std::string page_url;
    PageContext context;
    std::vector<HostCandidate> hosts;
    CascadeImage image;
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
[[nodiscard]] MediaIdentity media_identity_of(const CascadeInput& input);
// Copies the URLs, context, hosts and perceptual hash; keeps the image's length and SHA-256 as
// checked, never its bytes.
[[nodiscard]] SubjectSnapshot snapshot_of(const CascadeInput& input);

}  // namespace tamsel::domain
