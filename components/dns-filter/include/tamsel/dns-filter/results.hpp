#pragma once
// Search-result, redirector and proxy links: the destination they stand for, and the destination
// hosts of one link-check entry of a result page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/protocol/lookup.hpp"

namespace tamsel::dns_filter {

inline constexpr std::size_t k_max_result_hosts = 16;
inline constexpr std::size_t k_max_display_chars = 300;

// None when the URL is no recognised form; otherwise its destinations (possibly none).
[[nodiscard]] std::optional<std::vector<std::string>> unwrap_result_link(std::string_view url);

enum class ResultHostOrigin : std::uint8_t {
    Hrefs = 0,
    DisplayUrls = 1,
    None = 2,
};

struct ResultPageHosts {
    std::vector<std::string> hosts{};
    bool self_reference = false;  // a display URL names the page's own site and is no wrapper
    ResultHostOrigin origin = ResultHostOrigin::None;
    bool unresolved_wrapper = false;  // a same-site link carried no destination we could read

    friend bool operator==(const ResultPageHosts&, const ResultPageHosts&) = default;
};

[[nodiscard]] ResultPageHosts result_page_hosts(std::string_view page_url,
                                                const protocol::LinkCheckEntry& entry);

}  // namespace tamsel::dns_filter
