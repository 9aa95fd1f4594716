#pragma once
// Byte and character tests shared by the document checks. Texts are measured in Unicode scalar
// values straight from their UTF-8 bytes, without decoding into a new buffer.

#include <cstddef>
#include <string_view>

namespace tamsel::protocol::detail {

// The number of scalar values: every byte that is not a continuation byte starts one.
[[nodiscard]] constexpr std::size_t scalar_count(std::string_view text) noexcept {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++count;
    }
    return count;
}

// True when the text holds more than `max_chars` scalar values; a text of at most `max_chars`
// bytes is decided without walking it.
[[nodiscard]] constexpr bool exceeds_chars(std::string_view text, std::size_t max_chars) noexcept {
    if (text.size() <= max_chars) return false;
    return scalar_count(text) > max_chars;
}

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

// Decodes the scalar value at `pos` and moves `pos` past it. A malformed sequence yields U+FFFD and
// moves one byte on, so a walk over any bytes always ends.
[[nodiscard]] char32_t next_scalar(std::string_view text, std::size_t& pos) noexcept;

// Unicode White_Space.
[[nodiscard]] constexpr bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The C0 and C1 control characters and DEL.
[[nodiscard]] constexpr bool is_control(char32_t c) noexcept { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace tamsel::protocol::detail
