#pragma once
// The URL forms that block subjects and safe-mark links are made from. The rules belong to the
// decision pipeline (image-host variants, signing keys, default ports); the store only asks for
// the result, so it takes them through this port.

#include <optional>
#include <string>
#include <string_view>

#include "tamsel/domain/media.hpp"

namespace tamsel::store {

// Pure functions of their argument; callable from any thread at once.
class SubjectUrlForms {
public:
    virtual ~SubjectUrlForms() = default;

    // The canonical form of a media URL whose digest keys a safe-mark link, or nothing.
    [[nodiscard]] virtual std::optional<std::string> canonical_media_url(std::string_view url) const = 0;
    // The normalised media URL of `media_url` and `image_on_page` subjects, or nothing.
    [[nodiscard]] virtual std::optional<std::string> normalize_media_url(std::string_view url) const = 0;
    // The normalised page URL of `image_on_page` subjects, or nothing.
    [[nodiscard]] virtual std::optional<std::string> normalize_page_url(std::string_view url) const = 0;
};

// The SHA-256 of the canonical form of a media URL: the key of `safe_mark_urls`. Nothing when the
// URL has no canonical form.
[[nodiscard]] std::optional<domain::Sha256Digest> media_url_digest(const SubjectUrlForms& forms,
                                                                   std::string_view media_url);

}  // namespace tamsel::store
