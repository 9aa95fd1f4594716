// Result-page and proxy link forms, and the destination hosts of a link-check entry.

#include "tamsel/dns-filter/results.hpp"

#include <unicode/uchar.h>

#include <set>

#include "nested.hpp"
#include "page_site.hpp"
#include "suffix.hpp"
#include "tamsel/core/ascii.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/domain/hostname.hpp"
#include "url_text.hpp"

namespace tamsel::dns_filter {
namespace {

// "--" stands for "-" and "-" for ".": "example-com" is example.com, "my--site-org" my-site.org.
std::optional<std::string> decode_proxy_label(std::string_view label) {
    // Pairs are taken from the left, so "a---b" becomes "a-.b". The decoded text must still pass
    // parse_hostname, otherwise the label yields nothing.
    std::string out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '-') {
            out.push_back(label[i]);
        } else if (i + 1 < label.size() && label[i + 1] == '-') {
            out.push_back('-');
            ++i;
        } else {
            out.push_back('.');
        }
    }
    auto host = domain::parse_hostname(out);
    if (!host) return std::nullopt;
    return host->text();
}

std::vector<std::string> proxied_destination(std::string_view label) {
    if (auto decoded = decode_proxy_label(label)) return {"https://" + *decoded + "/"};
    return {};
}

std::vector<std::string> tumblr_destinations(const boost::urls::url_view& url) {
    std::vector<std::string> out;
    if (url.path() != "/redirect") return out;
    for (const QueryParam& param : query_params(url)) {
        if (param.key != "z" || !param.has_value) continue;
        const std::string_view value = trim_white(param.value);
        const std::string lowered = core::ascii_lowered(value.substr(0, 8));
        if (lowered.starts_with("http://") || lowered.starts_with("https://")) out.emplace_back(value);
    }
    return out;
}

std::vector<std::string> amp_destinations(const boost::urls::url_view& url, std::string_view host) {
    std::vector<std::string> segments;
    // Empty segments are dropped so that a doubled slash does not shift the positions read below.
    for (std::string& segment : path_segments(url))
        if (!segment.empty()) segments.push_back(std::move(segment));
    if (!segments.empty()) {
        const std::string& kind = segments[0];
        if (kind == "c" || kind == "v" || kind == "i" || kind == "ii" || kind == "wp") {
            std::size_t at = 1;
            std::string_view scheme = "http";
            if (at < segments.size() && segments[at] == "s") {
                scheme = "https";
                ++at;
            }
            // Without a dot the segment cannot be a domain, and the host form below is tried
            // instead.
            if (at < segments.size() && segments[at].find('.') != std::string::npos)
                return {std::string(scheme) + "://" + segments[at] + "/"};
        }
    }
    const std::string cdn_suffix = std::string(".cdn.") + std::string(k_amp_cache_domain);
    if (host.size() > cdn_suffix.size() && host.ends_with(cdn_suffix))
        return proxied_destination(host.substr(0, host.size() - cdn_suffix.size()));
    return {};
}

std::vector<std::string> web_cache_destinations(const boost::urls::url_view& url) {
    for (const QueryParam& param : query_params(url)) {
        if (param.key != "q" || !param.has_value || !std::string_view(param.value).starts_with("cache:"))
            continue;
        // Six is the length of "cache:". The target ends at the first white space, so words after
        // it are left out.
        std::string_view rest = std::string_view(param.value).substr(6);
        std::size_t end = 0;
        while (end < rest.size() && core::white_space_length(rest, end) == 0)
            end += core::decode_utf8(rest, end).length;
        std::string_view piece = rest.substr(0, end);
        // A first part without a dot is taken as a cache id and removed: "AbC1:example.com/x"
        // becomes "example.com/x". In "example.com:8080/x" that part has a dot, so the colon
        // belongs to a port and the text stays whole.
        if (const auto colon = piece.find(':'); colon != std::string_view::npos) {
            const std::string_view id = piece.substr(0, colon);
            if (id.find('.') == std::string_view::npos && colon + 1 < piece.size())
                piece = piece.substr(colon + 1);
        }
        return {"https://" + std::string(piece)};
    }
    return {};
}

// State shared by all steps for one entry. taken mirrors result.hosts for the duplicate test,
// while the vector keeps the order in which hosts were found. Once the limit is reached, further
// hosts are dropped silently.
struct ResultCollector {
    ResultPageHosts result;
    PageSite page;
    std::optional<boost::urls::url> base;
    std::set<std::string, std::less<>> taken;

    void add(std::string host) {
        if (result.hosts.size() >= k_max_result_hosts || taken.contains(host)) return;
        taken.insert(host);
        result.hosts.push_back(std::move(host));
    }
};

// Follows one link. A host that keeps_host accepts is collected and the search stops there; a
// wrapper or a link to the page's own site is opened and each destination inside it takes the same
// path one level deeper. The depth limit ends links nested in one another without end.
void result_url_step(ResultCollector& collector, std::string_view text, std::size_t depth) {
    if (depth > k_max_depth || text.size() > k_max_text_bytes) return;
    text = trim_white(text);
    const std::optional<boost::urls::url> url = parse_link(
        text, collector.base ? std::optional<boost::urls::url_view>(*collector.base) : std::nullopt);
    if (!url) return;
    if (url->scheme_id() != boost::urls::scheme::http && url->scheme_id() != boost::urls::scheme::https)
        return;
    const std::optional<std::string> host = domain_host(*url);
    if (!host) return;
    if (keeps_host(collector.page, *host, CandidateKind::Link)) {
        collector.add(*host);
        return;
    }
    // A search link on a refused host is skipped before its query is read for destinations. The
    // web cache host is exempt, since its target sits in the query.
    if (url->path().starts_with("/search") && *host != k_google_web_cache) return;
    const std::vector<std::string> nested = nested_destinations(*url);
    for (const std::string& destination : nested) result_url_step(collector, destination, depth + 1);
    // An empty list from unwrap_parsed still means a recognised form, so the flag is set only when
    // the form is unknown and nothing was found inside.
    if (nested.empty() && !unwrap_parsed(*url)) collector.result.unresolved_wrapper = true;
}

bool ends_display_host(std::string_view rest) {
    if (rest.empty() || core::white_space_length(rest, 0) > 0) return true;
    if (rest[0] == '#' || rest[0] == '/' || rest[0] == '?' || rest[0] == '|') return true;
    const char32_t c = core::decode_utf8(rest, 0).value;
    // These are the characters "›" and "•", so "example.com›docs" ends its host at the first of
    // them.
    return c == 0x203A || c == 0x2022;
}

// Reads a host from the start of the text a result displays. It takes the longest run of host
// characters, allows a port, and requires a proper end after it, so that ordinary prose is not
// mistaken for a host.
std::optional<std::string> display_host(std::string_view text) {
    std::size_t chars = 0;
    std::size_t cut = 0;
    while (cut < text.size() && chars < k_max_display_chars) {
        // Advancing by whole decoded characters keeps the cut from splitting a UTF-8 sequence.
        cut += core::decode_utf8(text, cut).length;
        ++chars;
    }
    text = trim_white(text.substr(0, cut));
    for (const std::string_view prefix : {"https://", "http://"}) {
        if (text.size() >= prefix.size() && core::ascii_lowered(text.substr(0, prefix.size())) == prefix) {
            text.remove_prefix(prefix.size());
            break;
        }
    }
    std::size_t end = 0;
    while (end < text.size()) {
        const core::DecodedScalar scalar = core::decode_utf8(text, end);
        const bool allowed = scalar.value == '-' || scalar.value == '.' ||
                             (scalar.value != core::k_replacement_character &&
                              u_isalnum(static_cast<UChar32>(scalar.value)) != 0);
        if (!allowed) break;
        end += scalar.length;
    }
    const std::string_view host = text.substr(0, end);
    // A trailing dot also catches shortened text such as "example.com...".
    if (host.empty() || host.back() == '.' || host.find("..") != std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(end);
    if (rest.starts_with(':')) {
        // Counting starts past the colon, so 1 means no digits followed. "example.com:8080/x"
        // leaves "/x", while "example.com: news" is refused.
        std::size_t digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits == 1) return std::nullopt;
        rest.remove_prefix(digits);
    }
    if (!ends_display_host(rest)) return std::nullopt;
    const std::optional<std::string> ascii = idna_to_ascii(host);
    if (!ascii) return std::nullopt;
    // An ending that no listed rule covers is refused, which keeps a file name such as
    // "report.pdf" from passing as a host.
    if (public_suffix_of(*ascii).section == SuffixSection::DefaultRule) return std::nullopt;
    auto parsed = domain::parse_hostname(*ascii);
    if (!parsed) return std::nullopt;
    return parsed->text();
}

}  // namespace

// No value means the link is not a recognised form; an empty list means it is one but gave no
// destination. result_url_step depends on this difference.
std::optional<std::vector<std::string>> unwrap_parsed(const boost::urls::url_view& url) {
    const std::optional<std::string> host = domain_host(url);
    if (!host) return std::nullopt;
    const std::string proxy_suffix = "." + std::string(k_translation_proxy_domain);
    if (host->size() > proxy_suffix.size() && host->ends_with(proxy_suffix)) {
        const std::string_view first = std::string_view(*host).substr(0, host->size() - proxy_suffix.size());
        // Only a single label can be an encoded host; with more labels in front the later forms
        // are tried.
        if (first.find('.') == std::string_view::npos) return proxied_destination(first);
    }
    if (*host == k_tumblr_redirector) return tumblr_destinations(url);
    if (registrable_domain(*host) == k_amp_cache_domain) return amp_destinations(url, *host);
    if (*host == k_google_web_cache) return web_cache_destinations(url);
    return std::nullopt;
}

std::optional<std::vector<std::string>> unwrap_result_link(std::string_view url) {
    if (url.size() > k_max_text_bytes) return std::nullopt;
    const std::optional<boost::urls::url> parsed = parse_link(trim_white(url), std::nullopt);
    if (!parsed) return std::nullopt;
    return unwrap_parsed(*parsed);
}

ResultPageHosts result_page_hosts(std::string_view page_url, const protocol::LinkCheckEntry& entry) {
    ResultCollector collector;
    std::optional<std::string> page_host;
    page_url = trim_white(page_url);
    if (!page_url.empty() && page_url.size() <= k_max_text_bytes) {
        collector.base = parse_link(page_url, std::nullopt);
        if (collector.base) page_host = domain_host(*collector.base);
    }
    collector.page = page_site_of(std::move(page_host));
    for (const std::string& href : entry.hrefs) result_url_step(collector, href, 0);
    // Display texts are consulted only when the links gave no host. A flag set during the link
    // pass stays in the result either way.
    if (!collector.result.hosts.empty()) {
        collector.result.origin = ResultHostOrigin::Hrefs;
        // Returning a member does not move by itself, so without std::move the result would be
        // copied.
        return std::move(collector.result);
    }
    for (const std::string& display : entry.display_urls) {
        std::optional<std::string> host = display_host(display);
        if (!host) continue;
        // Unlike in the link pass, a displayed wrapper host is accepted as the destination itself,
        // even on its own site.
        if (!is_same_site(collector.page, *host) || is_wrapper(*host)) {
            collector.add(std::move(*host));
        } else {
            collector.result.self_reference = true;
        }
    }
    collector.result.origin =
        collector.result.hosts.empty() ? ResultHostOrigin::None : ResultHostOrigin::DisplayUrls;
    return std::move(collector.result);
}

}  // namespace tamsel::dns_filter
