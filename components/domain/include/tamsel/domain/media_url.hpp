#pragma once
// The canonical media URL: one stable text for the many spellings under which one picture is
// fetched (signed links, cache-busters, fragments, default ports, letter case of scheme and host,
// parameter order). Safe-mark links are keyed by its SHA-256 and URL observations by the text.
// Pure and total: a URL that is not an absolute http(s) URL of a host has no canonical form.

#include <optional>
#include <string>
#include <string_view>

namespace tamsel::domain {

// Nothing for a text without "://", another scheme, an empty authority, user information, an
// authority that is only the default port or begins with ':'. The path is never changed.
[[nodiscard]] std::optional<std::string> canonical_media_url(std::string_view url);

// True for the lowercase extension of an image file ("jpg", "webp", ...): the one list of them.
[[nodiscard]] bool is_image_extension(std::string_view lowered_extension) noexcept;

// True when the text after the last '.' of the last path segment, lower-cased, is an image
// extension.
[[nodiscard]] bool path_has_image_extension(std::string_view path) noexcept;

}  // namespace tamsel::domain
