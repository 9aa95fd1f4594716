/*
 * Hashes a media URL's canonical form, so spellings with the same canonical form share a digest;
 * without one there is no digest.
 */
#include "tamsel/store/url_forms.hpp"

#include "tamsel/domain/media_url.hpp"

namespace tamsel::store {

std::optional<domain::Sha256Digest> media_url_digest(std::string_view media_url) {
    auto canonical = domain::canonical_media_url(media_url);
    if (!canonical) return std::nullopt;
    return domain::sha256_of(std::string_view(*canonical));
}

}  // namespace tamsel::store
