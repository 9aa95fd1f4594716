// Destination extraction and link unwrapping over arbitrary text: the input is split at NUL bytes
// into a page URL, a media URL, links and a free-text hint.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/dns-filter/candidates.hpp"
#include "tamsel/dns-filter/results.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel::dns_filter;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = input.find('\0', start)) != std::string_view::npos; start = at + 1)
        parts.emplace_back(input.substr(start, at - start));
    parts.emplace_back(input.substr(start));
    while (parts.size() < 4) parts.emplace_back();

    const std::vector<std::string> links(parts.begin() + 2, parts.end() - 1);
    const std::vector<std::string> texts{parts.back()};
    (void)destination_candidates(
        {.page_url = parts[0], .direct_url = std::string_view(parts[1]), .urls = links, .texts = texts});
    for (const std::string& part : parts) (void)unwrap_result_link(part);
    (void)result_page_hosts(parts[0], {.id = "f", .hrefs = links, .display_urls = texts});
    return 0;
}
