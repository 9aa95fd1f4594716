// The bounds of a classify request's metadata, checked in a fixed order without allocating.

#include <string>
#include <vector>

#include "tamsel/protocol/classify.hpp"
#include "tamsel/core/utf8.hpp"
#include "text.hpp"

namespace tamsel::protocol {
namespace {

constexpr std::size_t k_sha256_hex_length = 64;
constexpr std::size_t k_max_url_chars = 2048;

struct ListLimit {
    // Copied as a view into the returned error, which outlives this struct, so it must point to a
    // string literal or other static storage.
    std::string_view member;
    std::size_t max_items;
    std::size_t max_chars;
};

// Only an upper bound: an empty text passes, and the error carries the member's name and limit but
// not the text.
Validated check_text(std::string_view member, std::string_view text, std::size_t max_chars) noexcept {
    if (core::exceeds_chars(text, max_chars)) return fail(ValidationError::too_long(member, max_chars));
    return {};
}

// The item count first, then each item in order.
Validated check_list(const ListLimit& limit, const std::vector<std::string>& items) noexcept {
    // The limit itself is allowed: 32 hashtags pass and 33 fail. Testing the count first means an
    // oversized list is refused without scanning its items.
    if (items.size() > limit.max_items) return fail(ValidationError::too_many(limit.member, limit.max_items));
    for (const std::string& item : items) {
        if (core::exceeds_chars(item, limit.max_chars)) {
            return fail(ValidationError::too_long(limit.member, limit.max_chars));
        }
    }
    return {};
}

}  // namespace

Validated validate_classify_metadata(const ClassifyMetadata& metadata) noexcept {
    // Tested first, so a document of another version is reported as that and not by some later
    // bound it also breaks.
    if (metadata.protocol_version != k_protocol_version) {
        return fail(ValidationError::unsupported_version(metadata.protocol_version));
    }
    if (!detail::is_lower_hex(metadata.image_sha256, k_sha256_hex_length)) {
        return fail(ValidationError::not_hex("image_sha256", k_sha256_hex_length));
    }
    // Each check returns at its first failure, so the order of these lines decides which error the
    // sender sees: a title of 501 characters together with 40 hashtags is reported as `title`,
    // limit 500.
    TAMSEL_TRY(check_text("media_url", metadata.media_url, k_max_url_chars));
    TAMSEL_TRY(check_text("page_url", metadata.page_url, k_max_url_chars));

    const ClassifyContext& context = metadata.context;
    TAMSEL_TRY(check_text("title", context.title, 500));
    TAMSEL_TRY(check_text("description", context.description, 4000));
    TAMSEL_TRY(check_text("nearby_text", context.nearby_text, 4000));
    TAMSEL_TRY(check_text("alt_text", context.alt_text, 500));
    TAMSEL_TRY(check_list({"hashtags", 32, 100}, context.hashtags));
    // An absent id has nothing to measure and must not be dereferenced; a present one may hold up
    // to 512 characters.
    if (context.content_item_id) TAMSEL_TRY(check_text("content_item_id", *context.content_item_id, 512));

    const PageCues& cues = context.page_cues;
    TAMSEL_TRY(check_text("og_type", cues.og_type, 100));
    TAMSEL_TRY(check_text("og_site_name", cues.og_site_name, 100));
    TAMSEL_TRY(check_text("meta_keywords", cues.meta_keywords, 500));
    TAMSEL_TRY(check_list({"schema_types", 32, 64}, cues.schema_types));
    TAMSEL_TRY(check_list({"breadcrumbs", 16, 100}, cues.breadcrumbs));

    const CandidateMaterial& candidates = metadata.candidates;
    // The bounds apply to each list separately, so the four lists together may hold 4 x 64 = 256
    // entries.
    TAMSEL_TRY(check_list({"link_hrefs", 64, k_max_url_chars}, candidates.link_hrefs));
    TAMSEL_TRY(check_list({"embed_urls", 64, k_max_url_chars}, candidates.embed_urls));
    TAMSEL_TRY(check_list({"redirect_targets", 64, k_max_url_chars}, candidates.redirect_targets));
    TAMSEL_TRY(check_list({"destination_hints", 64, k_max_url_chars}, candidates.destination_hints));
    return {};
}

}  // namespace tamsel::protocol
