#pragma once
// Text steps of the extraction: URL-safe Base64 and the bare-host test; the URLs that pages carry
// are parsed, decoded and put into ASCII by domain's URL rules.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/domain/url.hpp"

namespace tamsel::dns_filter {

using domain::domain_host;
using domain::idna_to_ascii;
using domain::parse_link;
using domain::path_segments;
using domain::percent_decode;
using domain::query_params;
using domain::QueryParam;

// URL-safe Base64 with or without padding.
[[nodiscard]] std::optional<std::string> base64url_decode(std::string_view text);

// The host of a bare host text ("example.com/path"), or none when the text names no host.
[[nodiscard]] std::optional<std::string> bare_host(std::string_view text);

[[nodiscard]] std::string_view trim_white(std::string_view text);
[[nodiscard]] bool starts_with_web_scheme(std::string_view text);  // "http://", "https://" or "//"

}  // namespace tamsel::dns_filter
