/*
 * Parses a dotted version of one to three parts into three numbers. Parts that are left out stay
 * 0, so "1.2" gives {1, 2, 0}.
 */
#include "tamsel/api/version.hpp"

#include <charconv>

#include "tamsel/core/ascii.hpp"

namespace tamsel::api {

std::optional<VersionTriple> parse_version_triple(std::string_view text) noexcept {
    if (text.empty()) return std::nullopt;
    VersionTriple parts{0, 0, 0};
    std::size_t index = 0;
    for (;;) {
        if (index == parts.size()) return std::nullopt;
        const std::size_t dot = text.find('.');
        std::string_view part = text.substr(0, dot);
        // std::from_chars does not take a leading plus, so one is dropped per part; a lone "+"
        // becomes empty and fails below.
        if (!part.empty() && part.front() == '+') part.remove_prefix(1);
        if (part.empty()) return std::nullopt;
        for (const char c : part)
            if (!core::is_ascii_digit(c)) return std::nullopt;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), parts[index]);
        if (error != std::errc{} || end != part.data() + part.size()) return std::nullopt;
        ++index;
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

}  // namespace tamsel::api
