#pragma once
// ASCII character tests and the marked cut shared by scrubbing and message rendering; UTF-8 and
// Unicode classes are in core.

#include <cstddef>
#include <string>
#include <string_view>

namespace tamsel::observe::detail {

[[nodiscard]] constexpr bool is_ascii_alpha(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
[[nodiscard]] constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool is_ascii_alnum(char c) noexcept { return is_ascii_alpha(c) || is_ascii_digit(c); }
[[nodiscard]] constexpr bool is_hex_digit(char c) noexcept {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Shortens `text` in place to at most `limit` bytes on a character boundary and appends
// "...[+N bytes]"; true when it was cut.
bool cut_in_place(std::string& text, std::size_t limit);

}  // namespace tamsel::observe::detail
