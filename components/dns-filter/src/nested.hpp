#pragma once
// The destinations that a URL carries inside it: an unwrapped result or proxy link, redirect
// parameters in the query or the path, Base64 payloads and URLs embedded in the path.

#include <boost/url/url_view.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::dns_filter {

[[nodiscard]] std::vector<std::string> nested_destinations(const boost::urls::url_view& url);

[[nodiscard]] std::optional<std::string> destination_from_value(std::string_view value,
                                                                bool bare_host_allowed);

// A URL-safe Base64 text of 8 to 16,384 bytes whose bytes are UTF-8 beginning "http://" or "https://".
[[nodiscard]] std::optional<std::string> base64url_destination(std::string_view text);

// The unwrapping of the recognised link forms over a parsed URL.
[[nodiscard]] std::optional<std::vector<std::string>> unwrap_parsed(const boost::urls::url_view& url);

}  // namespace tamsel::dns_filter
