#pragma once
// URL and text steps of the extraction: lenient parsing of the URLs that pages carry, percent-
// decoding, URL-safe Base64, IDNA to ASCII and the bare-host test.

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::dns_filter {

// An absolute URL; a text beginning "//" is read as https. Relative texts are resolved against
// `base` when one is given. Bytes a strict parser refuses (non-ASCII, spaces inside) are
// percent-encoded first, as a browser would send them.
[[nodiscard]] std::optional<boost::urls::url> parse_link(std::string_view text,
                                                         std::optional<boost::urls::url_view> base);

// The URL's host as a normalised host name when the host is a domain name (IDNA to ASCII).
[[nodiscard]] std::optional<std::string> domain_host(const boost::urls::url_view& url);

struct QueryParam {
    std::string key{};    // percent-decoded, "+" read as a space
    std::string value{};  // likewise; empty when there is no "="
    bool has_value = false;
};

// The query's parameters and the path's segments, percent-decoded, walked over the URL's text
// (Boost.URL 1.81's own iterators read past the buffer on some inputs, such as "?#").
[[nodiscard]] std::vector<QueryParam> query_params(const boost::urls::url_view& url);
[[nodiscard]] std::vector<std::string> path_segments(const boost::urls::url_view& url);

// "%XX" sequences decoded; a "%" not followed by two hexadecimal digits stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);

// URL-safe Base64 with or without padding.
[[nodiscard]] std::optional<std::string> base64url_decode(std::string_view text);

// IDNA to-ASCII of a host name in UTF-8, lowercased.
[[nodiscard]] std::optional<std::string> idna_to_ascii(std::string_view host);

// The host of a bare host text ("example.com/path"), or none when the text names no host.
[[nodiscard]] std::optional<std::string> bare_host(std::string_view text);

[[nodiscard]] std::string_view trim_white(std::string_view text);
[[nodiscard]] bool starts_with_web_scheme(std::string_view text);  // "http://", "https://" or "//"

}  // namespace tamsel::dns_filter
