// The extraction of destination hosts from an item's material.

#include "tamsel/dns-filter/candidates.hpp"

#include <fmt/format.h>

#include <set>

#include "nested.hpp"
#include "page_site.hpp"
#include "tamsel/core/ascii.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/domain/hostname.hpp"
#include "url_text.hpp"

namespace tamsel::dns_filter {
namespace {

constexpr int k_extraction_version = 1;
constexpr std::size_t k_min_base64_bytes = 8;

// State of one destination_candidates call. taken holds the hosts already in candidates, so a host
// is listed once, with the kind and nesting of its first accepted find. page must be set before
// the first link is added, since keeps_host reads it. The url_views used as a base point into
// page_url, which must not change while they are in use.
struct Collector {
    std::vector<Candidate> candidates;
    PageSite page;
    std::set<std::string, std::less<>> taken;
    std::optional<boost::urls::url> page_url;
};

// Adds the host of one link, then follows the destinations wrapped inside it by calling itself one
// level deeper. Text that does not parse, or has a scheme other than http or https, ends the
// branch before nested links are sought. The size limit is tested before trimming, so surrounding
// white space counts towards it.
void candidate_from_url(Collector& collector, std::string_view text,
                        std::optional<boost::urls::url_view> base, CandidateKind kind, std::size_t depth,
                        bool nested) {
    if (depth > k_max_depth || text.size() > k_max_text_bytes) return;
    text = trim_white(text);
    const std::optional<boost::urls::url> url = parse_link(text, base);
    if (!url) return;
    if (url->scheme_id() != boost::urls::scheme::http && url->scheme_id() != boost::urls::scheme::https)
        return;
    // A full list stops additions but not the walk below, which the depth limit ends. A host that
    // keeps_host refuses is not marked as taken, so a later find of another kind can still add it.
    if (collector.candidates.size() < k_max_candidates) {
        if (auto host = domain_host(*url)) {
            if (keeps_host(collector.page, *host, kind) && !collector.taken.contains(*host)) {
                collector.taken.insert(*host);
                collector.candidates.push_back({.host = std::move(*host), .nested = nested, .kind = kind});
            }
        }
    }
    for (const std::string& destination : nested_destinations(*url))
        candidate_from_url(collector, destination, std::nullopt, kind, depth + 1, true);
}

std::string unescape_hint(std::string_view text) {
    struct Replacement {
        std::string_view from;
        std::string_view to;
    };
    constexpr Replacement replacements[] = {
        {"\\/", "/"}, {"\\u0026", "&"}, {"\\u003d", "="}, {"&amp;", "&"}, {"&quot;", " "},
    };
    std::string out(text);
    for (const Replacement& r : replacements) {
        std::string next;
        next.reserve(out.size());
        std::size_t at = 0;
        for (std::size_t found; (found = out.find(r.from, at)) != std::string::npos;
             at = found + r.from.size()) {
            next.append(out, at, found - at);
            next.append(r.to);
        }
        next.append(out, at);
        out = std::move(next);
    }
    return out;
}

bool is_token_separator(char32_t c) {
    switch (c) {
        case '"':
        case '\'':
        case '(':
        case ')':
        case ',':
        case ';':
        case '<':
        case '>':
        case '[':
        case ']':
        case '\\':
        case '{':
        case '}':
        case '|':
        case 0x00B7:
        case 0x00BB:
        case 0x2026:
        case 0x203A:
            return true;
        default:
            return core::is_white_space(c);
    }
}

std::string_view trim_token(std::string_view token) {
    constexpr std::string_view marks = "!,.:;?";
    const auto first = token.find_first_not_of(marks);
    if (first == std::string_view::npos) return {};
    const auto last = token.find_last_not_of(marks);
    return token.substr(first, last - first + 1);
}

void candidates_from_text(Collector& collector, std::string_view raw) {
    if (raw.size() > k_max_text_bytes) return;
    const std::string text = unescape_hint(raw);
    const std::optional<boost::urls::url_view> base =
        collector.page_url ? std::optional<boost::urls::url_view>(*collector.page_url) : std::nullopt;
    std::size_t start = 0;
    const auto take = [&](std::size_t end) {
        const std::string_view token = trim_token(std::string_view(text).substr(start, end - start));
        if (token.empty()) return;
        if (starts_with_web_scheme(token)) {
            candidate_from_url(collector, token, base, CandidateKind::FreeText, 0, false);
        } else if (bare_host(token)) {
            candidate_from_url(collector, "https://" + std::string(token), std::nullopt,
                               CandidateKind::FreeText, 0, false);
        }
    };
    for (std::size_t at = 0; at < text.size();) {
        const core::DecodedScalar scalar = core::decode_utf8(text, at);
        if (is_token_separator(scalar.value)) {
            take(at);
            start = at + scalar.length;
        }
        at += scalar.length;
    }
    take(text.size());
}

template <class List>
void render_list(std::string& out, const List& list) {
    out += '[';
    bool first = true;
    for (const std::string_view item : list) {
        if (!first) out += ", ";
        first = false;
        out += fmt::format("\"{}\"", item);
    }
    out += ']';
}

}  // namespace

std::optional<std::string> base64url_destination(std::string_view text) {
    if (text.size() < k_min_base64_bytes || text.size() > k_max_text_bytes) return std::nullopt;
    std::optional<std::string> bytes = base64url_decode(text);
    // Ordinary text can decode by chance, so the bytes must be valid UTF-8 and begin with a web
    // scheme before they count as a destination.
    if (!bytes || !core::is_valid_utf8(*bytes)) return std::nullopt;
    if (!bytes->starts_with("http://") && !bytes->starts_with("https://")) return std::nullopt;
    return bytes;
}

std::optional<std::string> destination_from_value(std::string_view value, bool bare_host_allowed) {
    // Each percent-decoding that changes the value starts the steps again on the decoded text.
    std::string current(trim_white(value));
    bool has_percent = false;
    for (;;) {
        if (starts_with_web_scheme(current)) return current;
        has_percent = current.find('%') != std::string::npos;
        if (!has_percent) break;
        std::string decoded = percent_decode(current);
        // Without this exit a percent sign that decodes to nothing new would keep the loop going
        // forever. has_percent then stays true and rules out the prefixed form below.
        if (decoded == current) break;
        current.assign(trim_white(decoded));
    }
    if (auto decoded = base64url_destination(current)) return decoded;
    if (!has_percent && current.starts_with("a1")) {
        if (auto decoded = base64url_destination(std::string_view(current).substr(2))) return decoded;
    }
    if (bare_host_allowed && bare_host(current)) return "https://" + current;
    return std::nullopt;
}

// A link that unwrap_parsed recognises is settled by it, even with an empty list. Otherwise query
// parameters, path segments and a link written out in the path are searched. The results may
// repeat; candidate_from_url drops duplicate hosts.
std::vector<std::string> nested_destinations(const boost::urls::url_view& url) {
    if (auto unwrapped = unwrap_parsed(url)) return std::move(*unwrapped);
    std::vector<std::string> out;
    for (const QueryParam& param : query_params(url)) {
        if (!param.has_value) continue;
        const RedirectParameter* parameter = find_redirect_parameter(core::ascii_lowered(param.key));
        if (parameter == nullptr) continue;
        if (auto destination = destination_from_value(param.value, parameter->bare_host))
            out.push_back(std::move(*destination));
    }
    for (const std::string& segment : path_segments(url)) {
        if (const auto equals = segment.find('='); equals != std::string::npos) {
            const RedirectParameter* parameter =
                find_redirect_parameter(core::ascii_lowered(segment.substr(0, equals)));
            if (parameter == nullptr) continue;
            if (auto destination = destination_from_value(std::string_view(segment).substr(equals + 1), true))
                out.push_back(std::move(*destination));
            continue;
        }
        std::string_view payload = segment;
        // Drops a file extension of up to five letters or digits, so "abc.html" is tried as "abc".
        // A trailing dot counts as an empty extension and goes too.
        if (const auto dot = payload.rfind('.'); dot != std::string_view::npos) {
            const std::string_view extension = payload.substr(dot + 1);
            const bool short_alnum =
                extension.size() < 6 && std::all_of(extension.begin(), extension.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                });
            if (short_alnum) payload = payload.substr(0, dot);
        }
        if (auto destination = base64url_destination(payload)) out.push_back(std::move(*destination));
    }
    const std::string path = url.path();
    auto embedded = path.find("http://");
    if (embedded == std::string::npos) embedded = path.find("https://");
    if (embedded != std::string::npos) out.push_back(path.substr(embedded));
    return out;
}

// The order of media, links and texts decides which kind is reported for a host found more than
// once, since its first accepted find wins. An empty or oversized page address leaves page_url
// unset, and links then have no base.
std::vector<Candidate> destination_candidates(const CandidateMaterial& material) {
    Collector collector;
    std::optional<std::string> page_host;
    if (!material.page_url.empty() && material.page_url.size() <= k_max_text_bytes) {
        collector.page_url = parse_link(trim_white(material.page_url), std::nullopt);
        if (collector.page_url) page_host = domain_host(*collector.page_url);
    }
    collector.page = page_site_of(std::move(page_host));
    const std::optional<boost::urls::url_view> base =
        collector.page_url ? std::optional<boost::urls::url_view>(*collector.page_url) : std::nullopt;
    if (material.direct_url)
        candidate_from_url(collector, *material.direct_url, std::nullopt, CandidateKind::Media, 0, false);
    for (const std::string& url : material.urls)
        candidate_from_url(collector, url, base, CandidateKind::Link, 0, false);
    for (const std::string& text : material.texts) candidates_from_text(collector, text);
    return std::move(collector.candidates);
}

// The version number stands for the extraction rules and the rest for the tables, so a change to
// the rules alone shows here only when k_extraction_version changes. The order of the rows counts
// too.
std::string extraction_fingerprint() {
    std::string out = fmt::format("extraction={};sites=[", k_extraction_version);
    bool first = true;
    for (const Site& site : site_table()) {
        if (!first) out += ", ";
        first = false;
        out += fmt::format("Site {{ id: \"{}\", pages: ", site.id);
        render_list(out, site.pages);
        out += ", domains: ";
        render_list(out, site.domains);
        out += ", hosts: ";
        render_list(out, site.hosts);
        out += " }";
    }
    out += "];wrapper_hosts=";
    render_list(out, wrapper_hosts());
    out += ";wrapper_domains=";
    render_list(out, wrapper_domains());
    return out;
}

}  // namespace tamsel::dns_filter
