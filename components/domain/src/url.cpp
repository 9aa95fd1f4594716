/*
 * Turns link text found on pages into parsed URLs and takes hosts, query parameters and path
 * segments out of them. `parse_link` first escapes what the strict parser would refuse, then
 * parses the text as absolute or resolves it against a base. The readers split the still encoded
 * text before decoding each piece, so an escaped delimiter never splits one. Hosts go through
 * `ascii_host` for comparison, while `unicode_host_labels` goes the other way for display.
 */
#include "tamsel/domain/url.hpp"

#include <idn2.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "tamsel/core/ascii.hpp"
#include "tamsel/core/escape.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/domain/hostname.hpp"

namespace tamsel::domain {
namespace {

// Characters that RFC 3986 never allows unencoded but that links on pages carry anyway.
bool needs_encoding(unsigned char c) {
    return c >= 0x80 || c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
           c == '`' || c == '{' || c == '|' || c == '}';
}

std::string encode_for_parser(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool seen_fragment = false;
    // Brackets belong to an IPv6 host only: past the authority they are encoded.
    const auto scheme_end = text.find("://");
    const std::size_t authority_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    const std::size_t authority_end = scheme_end == std::string_view::npos
                                          ? 0
                                          : std::min(text.find_first_of("/?#", authority_start), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool stray_bracket = (c == '[' || c == ']') && i >= authority_end;
        // A '%' followed by two hex digits is an existing escape and stays; any other becomes
        // "%25". Thus "a%20b" is unchanged and "100%" turns into "100%25".
        const bool stray_percent = c == '%' && (i + 2 >= text.size() || core::hex_value(text[i + 1]) < 0 ||
                                                core::hex_value(text[i + 2]) < 0);
        // Only the first '#' can open the fragment; later ones become "%23".
        const bool second_hash = c == '#' && seen_fragment;
        if (c == '#') seen_fragment = true;
        if (needs_encoding(c) || stray_percent || second_hash || stray_bracket) {
            out.push_back('%');
            out.push_back(core::hex_digit(c >> 4U, core::HexCase::Upper));
            out.push_back(core::hex_digit(c, core::HexCase::Upper));
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

bool all_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::optional<boost::urls::url> parse_link(std::string_view text, std::optional<boost::urls::url_view> base) {
    std::string encoded = encode_for_parser(text);
    // A link without a scheme but with a host takes https, whatever scheme the base has.
    if (encoded.starts_with("//")) encoded.insert(0, "https:");
    // The parse result is a view into the local `encoded`; building a `url` copies the text so
    // that it outlives this call.
    if (auto absolute = boost::urls::parse_uri(encoded)) return boost::urls::url(*absolute);
    // `parse_uri` demands a scheme, so a relative link arrives here and needs a base to mean
    // anything.
    if (!base) return std::nullopt;
    auto relative = boost::urls::parse_uri_reference(encoded);
    if (!relative || relative->has_scheme()) return std::nullopt;
    boost::urls::url resolved;
    if (!boost::urls::resolve(*base, *relative, resolved)) return std::nullopt;
    // Read the result again: Boost.URL 1.81 can leave a resolved URL whose segment bookkeeping
    // disagrees with its text (a path that begins "/.//" without an authority), and walking its
    // segments then reads past the buffer.
    auto reparsed = boost::urls::parse_uri(resolved.buffer());
    if (!reparsed) return std::nullopt;
    return boost::urls::url(*reparsed);
}

std::optional<std::string> domain_host(const boost::urls::url_view& url) {
    // IP address hosts and URLs without a host have no domain name and give nullopt.
    if (url.host_type() != boost::urls::host_type::name) return std::nullopt;
    // `host()` undoes percent escapes, so an escaped UTF-8 name reaches the IDNA conversion as
    // plain UTF-8.
    const std::string host = url.host();
    if (host.empty()) return std::nullopt;
    std::optional<std::string> ascii = ascii_host(host);
    if (!ascii) return std::nullopt;
    auto parsed = parse_hostname(*ascii);
    if (!parsed) return std::nullopt;
    return parsed->text();
}

std::vector<QueryParam> query_params(const boost::urls::url_view& url) {
    std::vector<QueryParam> params;
    // No '?' gives no parameters, but a '?' with nothing after it gives one parameter with an
    // empty key.
    if (!url.has_query()) return params;
    const std::string_view query = url.encoded_query();
    const auto decode = [](std::string_view part) {
        std::string spaced(part);
        // '+' must become a space before the escapes are decoded, or an escaped plus would be lost
        // too: "a+b%2Bc" gives "a b+c".
        std::replace(spaced.begin(), spaced.end(), '+', ' ');
        return percent_decode(spaced);
    };
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view piece = query.substr(start, end - start);
        const auto equals = piece.find('=');
        QueryParam param{.key = decode(piece.substr(0, equals))};
        if (equals != std::string_view::npos) {
            param.value = decode(piece.substr(equals + 1));
            // Tells "key=" from a bare "key", since both have an empty value.
            param.has_value = true;
        }
        params.push_back(std::move(param));
        if (end == query.size()) break;
        start = end + 1;
    }
    return params;
}

std::vector<std::string> path_segments(const boost::urls::url_view& url) {
    std::vector<std::string> segments;
    std::string_view path = url.encoded_path();
    if (path.empty()) return segments;
    // Only the leading '/' is dropped; other empty segments count. "/a/b/" gives "a", "b" and "",
    // and "/" gives one empty segment.
    if (path.front() == '/') path.remove_prefix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        segments.push_back(percent_decode(path.substr(start, end - start)));
        if (end == path.size()) break;
        start = end + 1;
    }
    return segments;
}

// Decodes in a single pass and never rereads its output: "%2541" becomes "%41", not "A". A '%'
// without two hex digits after it is copied as it stands, so decoding cannot fail. The result may
// hold any byte, NUL included.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = core::hex_value(text[i + 1]);
            const int low = core::hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::optional<std::string> idna_to_ascii(std::string_view host) {
    // libidn2 reads a C string and would stop at an embedded NUL, converting only the front of the
    // host.
    if (host.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string input(host);
    // Nontransitional processing comes first because it keeps characters the transitional form
    // replaces: "faß.de" gives "xn--fa-hia.de" rather than "fass.de". The second mode is tried
    // only when the first fails.
    for (const int flags : {IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, IDN2_NFC_INPUT | IDN2_TRANSITIONAL}) {
        char* output = nullptr;
        if (idn2_to_ascii_8z(input.c_str(), &output, flags) == IDN2_OK && output != nullptr) {
            std::string ascii = core::ascii_lowered(output);
            idn2_free(output);
            return ascii;
        }
        idn2_free(output);
    }
    return std::nullopt;
}

// An ASCII host is only lower-cased and skips libidn2, so a result does not prove a valid name;
// `domain_host` leaves that to `parse_hostname`.
std::optional<std::string> ascii_host(std::string_view host) {
    return all_ascii(host) ? std::optional(core::ascii_lowered(host)) : idna_to_ascii(host);
}

namespace {

constexpr std::string_view k_ace_prefix = "xn--";

// libidn2 takes the prefix in any case and refuses a label that is the prefix alone; a shown name
// keeps an upper-case prefix as it stands and shows the prefix alone as an empty label.
std::string display_label(std::string_view label) {
    if (label == k_ace_prefix) return {};
    if (!label.starts_with(k_ace_prefix) || label.find('\0') != std::string_view::npos) {
        return std::string(label);
    }
    const std::string input(label);
    char* output = nullptr;
    // A label that libidn2 cannot decode is shown in its encoded form, so one bad label does not
    // spoil the rest of the host.
    std::string shown = idn2_to_unicode_8z8z(input.c_str(), &output, 0) == IDN2_OK && output != nullptr
                            ? std::string(output)
                            : input;
    idn2_free(output);
    return shown;
}

}  // namespace

// Labels are converted one by one and every dot is kept, so empty labels and a trailing dot
// survive.
std::string unicode_host_labels(std::string_view host) {
    std::string out;
    out.reserve(host.size());
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::size_t length = dot == std::string_view::npos ? std::string_view::npos : dot - start;
        out += display_label(host.substr(start, length));
        if (dot == std::string_view::npos) break;
        out += '.';
        start = dot + 1;
    }
    return out;
}

}  // namespace tamsel::domain
