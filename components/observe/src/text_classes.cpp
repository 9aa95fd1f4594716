/*
 * Decodes UTF-8 one character at a time and builds space detection, validation and repair on that
 * decoder. The callers share one convention: 0xFFFD with length 1 means a malformed byte, while a
 * genuine U+FFFD in the input has length 3. Cutting text needs no decoding and only looks for
 * continuation bytes.
 */
#include "text_classes.hpp"

#include <fmt/format.h>

namespace tamsel::observe::detail {

// `at` must be inside `text`. The bytes E2 82 AC start with code 0x2, which grows to 0x82 and then
// 0x20AC, with length 3.
char32_t decode_utf8(std::string_view text, std::size_t at, std::size_t& length) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t need = 0;
    char32_t code = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 are excluded because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, code = lead & 0x07, min = 0x10000;
    } else {
        return 0xFFFD;
    }
    if (at + need >= text.size()) return 0xFFFD;
    for (std::size_t i = 1; i <= need; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) return 0xFFFD;
        code = (code << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates and values past the
    // Unicode range.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
    length = need + 1;
    return code;
}

bool is_unicode_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Returns the byte length of the space at `at`, or 0 if there is none.
std::size_t space_length(std::string_view text, std::size_t at) noexcept {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return is_unicode_space(lead) ? 1 : 0;
    std::size_t length = 0;
    const char32_t c = decode_utf8(text, at, length);
    return (length > 1 && is_unicode_space(c)) ? length : 0;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        const char32_t c = decode_utf8(bytes, at, length);
        if (c == 0xFFFD && length == 1) return false;
        at += length;
    }
    return true;
}

bool cut_in_place(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return false;
    // Steps back while the first byte to be removed is a continuation byte. Cutting "aé" (61 C3
    // A9) at limit 2 moves back to 1 and gives "a...[+2 bytes]". The marker comes on top of the
    // limit.
    std::size_t at = limit;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    const std::size_t removed = text.size() - at;
    text.resize(at);
    fmt::format_to(std::back_inserter(text), "...[+{} bytes]", removed);
    return true;
}

// Each malformed byte gets its own three-byte U+FFFD, so the result can be longer than the input.
// Moving on by one byte keeps a valid character that follows a broken one.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t length = 0;
        const char32_t c = decode_utf8(bytes, at, length);
        if (c == 0xFFFD && length == 1 && static_cast<unsigned char>(bytes[at]) >= 0x80) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(at, length));
        }
        at += length;
    }
    return out;
}

}  // namespace tamsel::observe::detail
