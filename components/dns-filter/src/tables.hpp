#pragma once
// The extraction's fixed tables: the built-in sites (whose own links are never destinations), the
// wrapper hosts and domains (whose links only stand for another destination), the query and path
// parameters that carry a redirect target, and the file extensions that are never a top-level
// domain. Patterns: exact text, "name.*" (that name under any ICANN public suffix) or, in `hosts`
// only, "*.rest" (any strict subdomain of rest).

#include <array>
#include <span>
#include <string_view>

namespace tamsel::dns_filter {

struct Site {
    std::string_view id;
    std::span<const std::string_view> pages;    // page hosts of the site
    std::span<const std::string_view> domains;  // matched against a link host's registrable domain
    std::span<const std::string_view> hosts;    // matched against the link host itself
};

[[nodiscard]] std::span<const Site> site_table();
[[nodiscard]] std::span<const std::string_view> wrapper_hosts();
[[nodiscard]] std::span<const std::string_view> wrapper_domains();

// Named wrapper entries that the unwrapping recognises by form.
inline constexpr std::string_view k_tumblr_redirector = "t.umblr.com";
inline constexpr std::string_view k_google_web_cache = "webcache.googleusercontent.com";
inline constexpr std::string_view k_translation_proxy_domain = "translate.goog";
inline constexpr std::string_view k_amp_cache_domain = "ampproject.org";

struct RedirectParameter {
    std::string_view name;
    bool bare_host = false;  // a bare host value is taken as well as a URL
};
[[nodiscard]] std::span<const RedirectParameter> redirect_parameters();
// The parameter of that lower-cased name, if it is one.
[[nodiscard]] const RedirectParameter* find_redirect_parameter(std::string_view lowered_name);

[[nodiscard]] bool is_file_extension(std::string_view lowered_label);

}  // namespace tamsel::dns_filter
