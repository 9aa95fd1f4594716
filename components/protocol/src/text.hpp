#pragma once
// ASCII byte tests shared by the document checks; UTF-8 and Unicode classes are in core.

#include <cstddef>
#include <string_view>

namespace tamsel::protocol::detail {

[[nodiscard]] constexpr bool is_lower_hex_digit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

[[nodiscard]] constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Exactly `length` bytes of 0-9 and a-f.
[[nodiscard]] constexpr bool is_lower_hex(std::string_view text, std::size_t length) noexcept {
    if (text.size() != length) return false;
    for (const char c : text) {
        if (!is_lower_hex_digit(c)) return false;
    }
    return true;
}

}  // namespace tamsel::protocol::detail
