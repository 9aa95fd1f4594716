// The cascade's input and the records derived from it.

#include "tamsel/domain/cascade_input.hpp"

namespace tamsel::domain {
namespace {

std::span<const std::uint8_t> bytes_of(const CascadeInput& input) {
    if (!input.image) return {};
    return std::span<const std::uint8_t>(input.image->data(), input.image->size());
}

}  // namespace

PageSubject page_subject_of(const CascadeInput& input) {
    return PageSubject{input.media_url, input.page_url, input.context.content_item_id};
}

MediaIdentity media_identity_of(const CascadeInput& input) {
    return MediaIdentity{input.perceptual_hash, sha256_of(bytes_of(input))};
}

SubjectSnapshot snapshot_of(const CascadeInput& input) {
    const auto bytes = bytes_of(input);
    return SubjectSnapshot{input.media_url,   input.page_url,     input.context,        input.hosts,
                           bytes.size(),      sha256_of(bytes),   input.perceptual_hash};
}

}  // namespace tamsel::domain
