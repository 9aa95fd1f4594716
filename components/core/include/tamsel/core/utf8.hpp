#pragma once
// The one home of UTF-8 and of the Unicode character classes that the components test: reading
// and writing a scalar value at a time, checking and repairing whole texts, counting characters,
// cutting on a character boundary, White_Space and control characters, trimming and collapsing
// white space, letters and digits, and full lower-casing. A byte that starts no well-formed sequence reads as
// U+FFFD one byte long, so a walk over any bytes always ends. The per-character steps are constexpr and
// defined here because the readers' inner loops take them once a character.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tamsel::core {

inline constexpr char32_t k_replacement_character = 0xFFFD;
inline constexpr std::string_view k_replacement_utf8 = "\xEF\xBF\xBD";

[[nodiscard]] constexpr bool is_continuation_byte(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

// The byte length (1 to 4) of the well-formed sequence starting at `at` (< text.size()), or 0 when
// none starts there: truncated sequences, overlong forms, surrogates (ED A0..BF) and values above
// U+10FFFF are not well-formed.
[[nodiscard]] constexpr std::size_t utf8_sequence_length(std::string_view text, std::size_t at) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte, narrowed where the lead allows less
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    const unsigned char second = byte(at + 1);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!is_continuation_byte(text[at + i])) return 0;
    }
    return length;
}

struct DecodedScalar {
    char32_t value = 0;
    std::size_t length = 0;  // bytes read

    friend bool operator==(const DecodedScalar&, const DecodedScalar&) = default;
};

// The scalar value starting at `at` (< text.size()); a byte that starts no well-formed sequence
// reads as U+FFFD of length 1.
[[nodiscard]] constexpr DecodedScalar decode_utf8(std::string_view text, std::size_t at) noexcept {
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) return {k_replacement_character, 1};
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1) return {lead, 1};
    char32_t value = lead & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) {
        value = (value << 6U) | (static_cast<unsigned char>(text[at + i]) & 0x3FU);
    }
    return {value, length};
}

// Appends the UTF-8 bytes of a scalar value (<= U+10FFFF).
void append_utf8(std::string& out, char32_t c);

[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// The text with every byte that starts no well-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string replace_invalid_utf8(std::string_view text);

// The text as a terminal line may show it: malformed bytes and every control character (a line
// break or an escape sequence included) replaced by U+FFFD.
[[nodiscard]] std::string terminal_safe_text(std::string_view text);

// The number of scalar values in valid UTF-8: every byte that is not a continuation byte starts one.
[[nodiscard]] constexpr std::size_t scalar_count(std::string_view text) noexcept {
    std::size_t count = 0;
    for (const char c : text) {
        if (!is_continuation_byte(c)) ++count;
    }
    return count;
}

// True when the text holds more than `max_chars` scalar values; a text of at most `max_chars`
// bytes is decided without walking it.
[[nodiscard]] constexpr bool exceeds_chars(std::string_view text, std::size_t max_chars) noexcept {
    if (text.size() <= max_chars) return false;
    return scalar_count(text) > max_chars;
}

// Where to cut `text` so that it keeps at most `limit` bytes without splitting a character: `limit`
// moved back over continuation bytes, or the whole size when the text is not longer than `limit`.
[[nodiscard]] constexpr std::size_t utf8_cut(std::string_view text, std::size_t limit) noexcept {
    if (text.size() <= limit) return text.size();
    std::size_t at = limit;
    while (at > 0 && is_continuation_byte(text[at])) --at;
    return at;
}

// Unicode White_Space.
[[nodiscard]] constexpr bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The byte length of the White_Space character starting at `at` (< text.size()), or 0.
[[nodiscard]] constexpr std::size_t white_space_length(std::string_view text, std::size_t at) noexcept {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return is_white_space(lead) ? 1 : 0;
    const DecodedScalar scalar = decode_utf8(text, at);
    return (scalar.length > 1 && is_white_space(scalar.value)) ? scalar.length : 0;
}

// `text` without the White_Space characters at either end.
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

// The pieces of `text` between runs of White_Space, joined by single spaces (U+0020): no leading,
// trailing or repeated space remains. With `enough`, the walk may stop once that many bytes are
// written; the result is then a prefix of the whole form.
[[nodiscard]] std::string collapse_white_space(std::string_view text, std::size_t enough = SIZE_MAX);

// The C0 and C1 control characters and DEL.
[[nodiscard]] constexpr bool is_control(char32_t c) noexcept { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Unicode letters (General_Category L) and decimal digits (Nd).
[[nodiscard]] bool is_alphanumeric(char32_t c) noexcept;

// Full Unicode lower-casing without a language's special rules, so one character may become
// several ("İ" becomes "i" and a combining dot). Bytes that start no well-formed sequence read as
// U+FFFD first.
[[nodiscard]] std::string unicode_lowered(std::string_view text);

}  // namespace tamsel::core
