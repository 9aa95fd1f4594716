// The checks of the decision lookup, the link check and the mark metadata.

#include "tamsel/protocol/lookup.hpp"
#include "tamsel/core/utf8.hpp"
#include "text.hpp"
#include "view_set.hpp"

namespace tamsel::protocol {
namespace {

constexpr std::size_t k_max_lookup_entries = 64;
constexpr std::size_t k_max_id_chars = 64;
constexpr std::size_t k_max_url_chars = 2048;

constexpr std::size_t k_max_origin_chars = 300;
constexpr std::size_t k_max_link_entries = 100;
constexpr std::size_t k_max_hrefs = 8;
constexpr std::size_t k_max_display_urls = 4;
constexpr std::size_t k_max_display_url_chars = 300;
// Limits the sum over the whole request. The single limits alone would let 100 entries with 8
// links of 2048 characters reach 1,638,400 characters of links.
constexpr std::size_t k_max_request_chars = 131072;

constexpr std::size_t k_key_length = 32;
constexpr std::size_t k_sha256_hex_length = 64;

// Scheme, host and an optional port, with at most one final "/".
bool is_http_origin(std::string_view origin) noexcept {
    std::string_view rest;
    if (origin.starts_with("https://")) {
        rest = origin.substr(8);
    } else if (origin.starts_with("http://")) {
        rest = origin.substr(7);
    } else {
        return false;
    }
    // Removes a single slash; with two, the remaining one is refused by the loop.
    if (rest.ends_with('/')) rest.remove_suffix(1);
    if (rest.empty()) return false;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        // Decodes whole characters, so that the white space and control tests see code points and
        // not single bytes. The decoded length moves the position on.
        const auto [c, length] = core::decode_utf8(rest, pos);
        pos += length;
        if (core::is_white_space(c) || core::is_control(c) || c == U'#' || c == U'/' || c == U'?' ||
            c == U'@') {
            return false;
        }
    }
    return true;
}

}  // namespace

// Entries are checked in order, and the first one that breaks a limit ends the check. Ids are only
// measured here; unlike in the link check, they are not compared with each other.
Validated validate_decision_lookup_request(const DecisionLookupRequest& request) noexcept {
    if (request.protocol_version != k_protocol_version) {
        return fail(ValidationError::unsupported_version(request.protocol_version));
    }
    if (request.entries.empty() || request.entries.size() > k_max_lookup_entries) {
        return fail(ValidationError::too_long("entries", k_max_lookup_entries));
    }
    for (const DecisionLookupEntry& entry : request.entries) {
        if (core::exceeds_chars(entry.id, k_max_id_chars))
            return fail(ValidationError::too_long("id", k_max_id_chars));
        if (core::exceeds_chars(entry.media_url, k_max_url_chars)) {
            return fail(ValidationError::too_long("media_url", k_max_url_chars));
        }
    }
    return {};
}

// Limits on counts come before the loops they bound, and a text's own limit is tested before its
// length joins the total. The first failure is returned, so an error in a single entry takes
// precedence over the size of the whole request.
Validated validate_link_check_request(const LinkCheckRequest& request) noexcept {
    if (request.protocol_version != k_protocol_version) {
        return fail(ValidationError::unsupported_version(request.protocol_version));
    }
    if (core::exceeds_chars(request.page_origin, k_max_origin_chars)) {
        return fail(ValidationError::too_long("page_origin", k_max_origin_chars));
    }
    if (!is_http_origin(request.page_origin)) return fail(ValidationError::of(ValidationKind::BadOrigin));
    if (request.entries.empty()) return fail(ValidationError::empty("entries"));
    if (request.entries.size() > k_max_link_entries) {
        return fail(ValidationError::too_many("entries", k_max_link_entries));
    }

    std::size_t total = core::scalar_count(request.page_origin);
    // Sized for k_max_link_entries, which is why the entry count must be checked before this
    // point. The set holds views into the ids of the request, which stays unchanged during the
    // call.
    detail::BoundedViewSet<std::string_view, k_max_link_entries> ids;
    for (const LinkCheckEntry& entry : request.entries) {
        if (entry.id.empty()) return fail(ValidationError::empty("id"));
        const std::size_t id_chars = core::scalar_count(entry.id);
        if (id_chars > k_max_id_chars) return fail(ValidationError::too_long("id", k_max_id_chars));
        // Ids are compared as exact text, so "a" and "A" count as different.
        if (!ids.insert(entry.id)) return fail(ValidationError::duplicate("id"));
        // Only the upper bound is tested: an entry without links or without display URLs is
        // accepted.
        if (entry.hrefs.size() > k_max_hrefs) return fail(ValidationError::too_many("hrefs", k_max_hrefs));
        if (entry.display_urls.size() > k_max_display_urls) {
            return fail(ValidationError::too_many("display_urls", k_max_display_urls));
        }
        for (const std::string& href : entry.hrefs) {
            const std::size_t chars = core::scalar_count(href);
            if (chars > k_max_url_chars) return fail(ValidationError::too_long("hrefs", k_max_url_chars));
            total += chars;
        }
        for (const std::string& url : entry.display_urls) {
            const std::size_t chars = core::scalar_count(url);
            if (chars > k_max_display_url_chars) {
                return fail(ValidationError::too_long("display_urls", k_max_display_url_chars));
            }
            total += chars;
        }
        total += id_chars;
    }
    // The total covers the origin, ids, links and display URLs, in characters and not bytes. Eight
    // entries with eight links of 2048 characters already make 131072, so their ids and the origin
    // push the request over. The limits above keep the sum far below any overflow.
    if (total > k_max_request_chars) return fail(ValidationError::too_long("request", k_max_request_chars));
    return {};
}

// Here the image hash is required, while in a feedback request it may be absent.
Validated validate_mark_metadata(const MarkMetadata& metadata) noexcept {
    if (metadata.protocol_version != k_protocol_version) {
        return fail(ValidationError::unsupported_version(metadata.protocol_version));
    }
    if (!detail::is_lower_hex(metadata.idempotency_key, k_key_length)) {
        return fail(ValidationError::not_hex("idempotency_key", k_key_length));
    }
    if (!detail::is_lower_hex(metadata.image_sha256, k_sha256_hex_length)) {
        return fail(ValidationError::not_hex("image_sha256", k_sha256_hex_length));
    }
    if (core::exceeds_chars(metadata.media_url, k_max_url_chars)) {
        return fail(ValidationError::too_long("media_url", k_max_url_chars));
    }
    if (core::exceeds_chars(metadata.page_url, k_max_url_chars)) {
        return fail(ValidationError::too_long("page_url", k_max_url_chars));
    }
    return {};
}

}  // namespace tamsel::protocol
