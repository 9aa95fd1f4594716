// The cascade's input and the records derived from it.

#include "tamsel/domain/cascade_input.hpp"

namespace tamsel::domain {
std::span<const std::uint8_t> CheckedImage::span() const noexcept {
    // An image without a buffer gives an empty span instead of a read through null. Otherwise the
    // span only borrows the shared string and is valid while some owner keeps it alive.
    if (!bytes) return {};
    return {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()};
}

CheckedImage check_image(std::string bytes) {
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    // Hashed over the shared const copy and before the pointer moves into the result, so the
    // digest belongs to exactly the bytes the image carries.
    const Sha256Digest digest = sha256_of(std::string_view(*shared));
    return CheckedImage{std::move(shared), digest};
}

PageSubject page_subject_of(const CascadeInput& input) {
    return PageSubject{input.media_url, input.page_url, input.context.content_item_id};
}

MediaIdentity media_identity_of(const CascadeInput& input) {
    return MediaIdentity{input.perceptual_hash, input.image.checked.sha256};
}

SubjectSnapshot snapshot_of(const CascadeInput& input) {
    const CheckedImage& image = input.image.checked;
    return SubjectSnapshot{input.media_url, input.page_url, input.context,        input.hosts,
                           image.size(),    image.sha256,   input.perceptual_hash};
}

}  // namespace tamsel::domain
