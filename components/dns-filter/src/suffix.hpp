#pragma once
// The public-suffix list lookup: how long a host's public suffix is and which section of the list
// it comes from.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tamsel::dns_filter {

enum class SuffixSection : std::uint8_t {
    Icann = 0,
    Private = 1,
    DefaultRule = 2,  // no listed entry: the last label by the "*" rule
};

struct SuffixInfo {
    std::size_t length = 0;  // bytes of the suffix at the end of the host (trailing dot excluded)
    SuffixSection section = SuffixSection::DefaultRule;
};

// For a lowercase host without a trailing dot.
[[nodiscard]] SuffixInfo public_suffix_of(std::string_view host);
// The length alone, which spares the section look-ups.
[[nodiscard]] std::size_t public_suffix_length(std::string_view host);

}  // namespace tamsel::dns_filter
