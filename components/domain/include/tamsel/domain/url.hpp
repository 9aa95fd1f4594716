#pragma once
// Parsing the URLs that pages carry (Boost.URL, read leniently as a browser would), their
// percent-decoded parts, and IDNA (libidn2) both ways: host names to ASCII for lookups, and
// Punycode labels back to Unicode for display.

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::domain {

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

// IDNA to-ASCII of a host name in UTF-8, lowercased.
[[nodiscard]] std::optional<std::string> idna_to_ascii(std::string_view host);
// A host in ASCII: an ASCII host lower-cased, any other through IDNA to ASCII.
[[nodiscard]] std::optional<std::string> ascii_host(std::string_view host);

// A host name for display: each label that begins with the lowercase "xn--" and decodes as Punycode
// is shown in Unicode ("xn--" alone is an empty label); every other label, and the dots between
// them, stay as they are.
[[nodiscard]] std::string unicode_host_labels(std::string_view host);

}  // namespace tamsel::domain
