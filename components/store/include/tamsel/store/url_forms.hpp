#pragma once
// The key of a safe-mark link, made from domain's URL rules.

#include <optional>
#include <string_view>

#include "tamsel/domain/media.hpp"

namespace tamsel::store {

// The SHA-256 of the canonical form of a media URL: the key of `safe_mark_urls`. Nothing when the
// URL has no canonical form.
[[nodiscard]] std::optional<domain::Sha256Digest> media_url_digest(std::string_view media_url);

}  // namespace tamsel::store
