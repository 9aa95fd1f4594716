#pragma once
// The normal forms of the URLs that manual blocks are remembered by: the page form drops tracking
// parameters and orders the query; the media form also drops size and format parameters and
// undoes the size variants of a few well-known image hosts, so that a thumbnail and the full
// picture map to one subject. Pure and total; a different rule set from the canonical media URL.
// The rules are plain ASCII rules (no IDNA), so that stored subjects match byte for byte.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel::domain {

enum class SubjectForm : std::uint8_t { Page = 0, Media = 1 };

// The image hosts whose variants the media form undoes. Exact hosts compare the whole host;
// suffixes (with their leading '.') compare its end.
struct SubjectHosts {
    std::string_view social_image_host;                 // exact; ":large" style suffixes
    std::string_view blog_media_suffix;                 // "s640x960" segments, "_1280" names
    std::string_view encyclopedia_media_host;           // exact; "/thumb/.../220px-Name"
    std::string_view user_content_suffix;               // "=s1600" size tails
    std::string_view image_sharing_host;                // exact; 7-character ids plus a size letter
    std::array<std::string_view, 3> forum_image_hosts;  // exact; image, preview, external preview
};

inline constexpr SubjectHosts k_subject_hosts{
    .social_image_host = "pbs.twimg.com",
    .blog_media_suffix = ".media.tumblr.com",
    .encyclopedia_media_host = "upload.wikimedia.org",
    .user_content_suffix = ".googleusercontent.com",
    .image_sharing_host = "i.imgur.com",
    .forum_image_hosts = {"i.redd.it", "preview.redd.it", "external-preview.redd.it"},
};

// Nothing for a text without "://", another scheme than http(s), an empty authority (also once
// the user information is dropped), or an authority that is only the default port or begins
// with ':'.
[[nodiscard]] std::optional<std::string> normalize_subject_url(std::string_view url, SubjectForm form);
[[nodiscard]] std::optional<std::string> normalize_page_url(std::string_view url);
[[nodiscard]] std::optional<std::string> normalize_media_url(std::string_view url);

// False when the key (compared ASCII-lowercased) is a tracking key, or, in the media form, an
// image-size key or a key that `host` (lowercase, without port) uses for its variants.
[[nodiscard]] bool keep_subject_query_key(std::string_view key, SubjectForm form,
                                          std::string_view host) noexcept;

}  // namespace tamsel::domain
