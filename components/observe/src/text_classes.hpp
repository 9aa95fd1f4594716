#pragma once
// Character tests shared by scrubbing and message rendering. All byte tests are ASCII-only.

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

// Decodes one UTF-8 character at `at`; returns its code point and sets `length` (1 for a byte that
// starts no valid sequence, reported as U+FFFD).
char32_t decode_utf8(std::string_view text, std::size_t at, std::size_t& length) noexcept;

// Unicode White_Space.
[[nodiscard]] bool is_unicode_space(char32_t c) noexcept;

// The byte length of the white-space character at `at`, or 0.
[[nodiscard]] std::size_t space_length(std::string_view text, std::size_t at) noexcept;

[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// Shortens `text` in place to at most `limit` bytes on a character boundary and appends
// "...[+N bytes]"; true when it was cut.
bool cut_in_place(std::string& text, std::size_t limit);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

}  // namespace tamsel::observe::detail
