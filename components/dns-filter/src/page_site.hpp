#pragma once
// The page's own site and the same-site and wrapper tests that keep a page's links to itself out
// of its destinations.

#include <optional>
#include <string>
#include <string_view>

#include "tables.hpp"
#include "tamsel/dns-filter/candidates.hpp"

namespace tamsel::dns_filter {

struct PageSite {
    std::optional<std::string> host{};
    std::optional<std::string> registrable{};  // only when no built-in site matched
    const Site* site = nullptr;
};

// From the page URL's normalised host (none when the page URL gave no valid host).
[[nodiscard]] PageSite page_site_of(std::optional<std::string> page_host);

[[nodiscard]] bool is_wrapper(std::string_view host);

// Whether a link host found under this kind is kept as a destination of the page.
[[nodiscard]] bool keeps_host(const PageSite& page, std::string_view host, CandidateKind kind);

// A link host that kinds 1 and 2 would drop as the page's own site (wrappers aside).
[[nodiscard]] bool is_same_site(const PageSite& page, std::string_view host);

}  // namespace tamsel::dns_filter
