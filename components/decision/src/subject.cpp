/*
 * Turns the metadata of a classify request into the input of the cascade, and pages and images
 * into the subjects that overrides are matched on. subject_of gathers the URLs and hints, has
 * candidates_of extract hosts with their roles, and copies the page context. The subject builders
 * normalize URLs and leave out whatever can't be normalized. URL helpers, the decode limits and a
 * version parser complete it.
 */
#include <fmt/format.h>

#include "tamsel/decision/bodies.hpp"
#include "tamsel/dns-filter/candidates.hpp"
#include "tamsel/domain/hostname.hpp"
#include "tamsel/domain/subject_url.hpp"

namespace tamsel::decision {

imaging::DecodeLimits decision_decode_limits() {
    // The limits work together: max_bytes is 12 MiB, and an image of 8192 by 8192 has 67'108'864
    // pixels, so it meets max_dimension but exceeds max_pixels.
    return imaging::DecodeLimits{.max_bytes = 12'582'912,
                                 .max_pixels = 40'000'000,
                                 .max_frames = 8,
                                 .kept_pixel_budget = 64'000'000,
                                 .max_decoded_frames = 1000,
                                 .decoded_pixel_budget = 1'000'000'000,
                                 .max_dimension = 8192};
}

bool has_user_info(std::string_view url) noexcept {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return false;
    const std::string_view rest = url.substr(scheme + 3);
    return rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos;
}

std::string url_host(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("#/?"));
    // An IPv6 literal holds colons of its own, so it is cut at the closing bracket and not at the
    // last colon: [::1]:80 becomes [::1], brackets kept.
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return {};
        rest = rest.substr(0, close + 1);
    } else if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        rest = rest.substr(0, colon);
    }
    auto host = domain::parse_hostname(rest);
    return host ? std::string(host->text()) : std::string();
}

namespace {

// The page host is derived here from the page URL; the other cues are copied from the request as
// they came.
domain::PageContext page_context_of(const protocol::ClassifyMetadata& metadata) {
    const protocol::ClassifyContext& c = metadata.context;
    const protocol::PageCues& cues = c.page_cues;
    return domain::PageContext{
        .title = c.title,
        .description = c.description,
        .nearby_text = c.nearby_text,
        .alt_text = c.alt_text,
        .hashtags = c.hashtags,
        .content_item_id = c.content_item_id,
        .cues = domain::PageCues{.page_host = url_host(metadata.page_url),
                                 .og_type = cues.og_type,
                                 .og_site_name = cues.og_site_name,
                                 .schema_types = cues.schema_types,
                                 .meta_keywords = cues.meta_keywords,
                                 .breadcrumbs = cues.breadcrumbs,
                                 .shop = domain::ShopCues{cues.shop.price_markup, cues.shop.add_to_cart,
                                                          cues.shop.checkout, cues.shop.product_grid}}};
}

std::vector<domain::HostCandidate> candidates_of(const dns_filter::CandidateMaterial& material, bool roles) {
    std::vector<domain::HostCandidate> hosts;
    for (dns_filter::Candidate& candidate : dns_filter::destination_candidates(material)) {
        // With roles off, every host is Linked. With roles on, a host found in free text is only
        // Contextual, while one from a URL stays Linked.
        const bool contextual = roles && candidate.kind == dns_filter::CandidateKind::FreeText;
        hosts.push_back({std::move(candidate.host),
                         contextual ? domain::HostRole::Contextual : domain::HostRole::Linked});
    }
    return hosts;
}

}  // namespace

domain::CascadeInput subject_of(const protocol::ClassifyMetadata& metadata, domain::CheckedImage image) {
    const protocol::CandidateMaterial& material = metadata.candidates;
    // Links, embeds and redirect targets are merged into one list, so the origin of a URL within
    // these three is not kept.
    std::vector<std::string> urls;
    urls.reserve(material.link_hrefs.size() + material.embed_urls.size() + material.redirect_targets.size());
    urls.insert(urls.end(), material.link_hrefs.begin(), material.link_hrefs.end());
    urls.insert(urls.end(), material.embed_urls.begin(), material.embed_urls.end());
    urls.insert(urls.end(), material.redirect_targets.begin(), material.redirect_targets.end());
    const dns_filter::CandidateMaterial candidates{.page_url = metadata.page_url,
                                                   .direct_url = std::string_view(metadata.media_url),
                                                   .urls = urls,
                                                   .texts = material.destination_hints};
    // The URLs go in as received; lookup_subjects normalizes its own copies. No perceptual hash is
    // set at this point.
    return domain::CascadeInput{.perceptual_hash = std::nullopt,
                                .media_url = metadata.media_url,
                                .page_url = metadata.page_url,
                                .context = page_context_of(metadata),
                                .hosts = candidates_of(candidates, true),
                                .image = domain::CascadeImage{std::move(image)}};
}

// Yields up to three subjects in this order: media URL, content item, image on page. A media URL
// that can't be normalized removes the first and the last, and a bad page URL only the last. The
// result can be empty.
std::vector<domain::Subject> lookup_subjects(const domain::PageSubject& page) {
    std::vector<domain::Subject> subjects;
    subjects.reserve(3);
    std::optional<std::string> media = domain::normalize_media_url(page.media_url);
    // Copied, not moved, because the image-on-page subject below still needs the value.
    if (media) subjects.push_back({domain::MediaUrl{*media}});
    if (page.content_item_id && !page.content_item_id->empty()) {
        subjects.push_back({domain::ContentItem{*page.content_item_id}});
    }
    if (media) {
        if (auto page_url = domain::normalize_page_url(page.page_url)) {
            subjects.push_back({domain::ImageOnPage{std::move(*media), std::move(*page_url)}});
        }
    }
    return subjects;
}

// The exact digest is always present; the near-duplicate subject is added only when a perceptual
// hash is known.
std::vector<domain::Subject> media_subjects(const domain::MediaIdentity& media) {
    std::vector<domain::Subject> subjects;
    subjects.reserve(2);
    subjects.push_back({domain::ExactMedia{media.sha256}});
    if (media.perceptual_hash) subjects.push_back({domain::NearDuplicate{*media.perceptual_hash}});
    return subjects;
}

// At most five subjects, those of the page first and those of the image bytes after them.
std::vector<domain::Subject> override_subjects(const domain::PageSubject& page,
                                               const domain::MediaIdentity& media) {
    std::vector<domain::Subject> subjects = lookup_subjects(page);
    std::vector<domain::Subject> bytes = media_subjects(media);
    subjects.insert(subjects.end(), std::make_move_iterator(bytes.begin()),
                    std::make_move_iterator(bytes.end()));
    return subjects;
}

// The URL is the only material and roles are off, so each host found is Linked.
std::vector<domain::HostCandidate> hosts_of_url(std::string_view url) {
    return candidates_of(
        dns_filter::CandidateMaterial{.page_url = {}, .direct_url = url, .urls = {}, .texts = {}}, false);
}

std::optional<std::array<std::uint64_t, 3>> parse_version_triple(std::string_view text) {
    std::array<std::uint64_t, 3> parts{};
    std::size_t index = 0;
    while (true) {
        // Reached with three parts stored only if a dot followed the third, so 1.2.3. is refused
        // too.
        if (index == parts.size()) return std::nullopt;
        const std::size_t dot = text.find('.');
        std::string_view part = text.substr(0, dot);
        // One leading plus is accepted: +5 reads as 5, but a lone plus is empty and ++5 fails the
        // digit test.
        if (!part.empty() && part.front() == '+') part.remove_prefix(1);
        if (part.empty()) return std::nullopt;
        std::uint64_t value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Tested before multiplying, so value can't wrap. With value 1844674407370955161, a
            // digit of 5 still fits and gives UINT64_MAX, while 6 is refused.
            if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
        }
        parts[index++] = value;
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

}  // namespace tamsel::decision
