#pragma once
// The one home of escaping: JSON string content, a line freed of its control characters, the
// debug form of a text (double quotes and backslash escapes, as a diagnostic shows a string),
// text placed in markup, and hexadecimal digits. Every form here is byte-exact and fixed: files,
// records and messages carry its output.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tamsel::core {

// --- JSON strings ---

enum class JsonEscapes : std::uint8_t {
    // What JSON requires: '"', '\\' and the C0 controls; \b \f \n \r \t in their short forms,
    // the other controls as \u00xx.
    Minimal = 0,
    // Also DEL, the C1 controls, U+2028 and U+2029 as \u escapes, so the text shows on one clean
    // line of any viewer; only \t \n \r keep a short form.
    OneLine = 1,
};

namespace detail {
void append_json_escaped_walk(std::string& out, std::string_view text, JsonEscapes escapes);
}

// The content of a JSON string for `text` (no quotes around it); bytes that are not valid UTF-8
// are copied as they are. Defined here because the JSON writer's names and most of its values are
// a few plain bytes, which are checked and copied inline.
inline void append_json_escaped(std::string& out, std::string_view text,
                                JsonEscapes escapes = JsonEscapes::Minimal) {
    if (escapes == JsonEscapes::Minimal && text.size() < 16) {
        for (const char c : text) {
            if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') {
                detail::append_json_escaped_walk(out, text, escapes);
                return;
            }
        }
        out.append(text);
        return;
    }
    detail::append_json_escaped_walk(out, text, escapes);
}

// The same in double quotes.
inline void append_json_quoted(std::string& out, std::string_view text,
                               JsonEscapes escapes = JsonEscapes::Minimal) {
    out.push_back('"');
    append_json_escaped(out, text, escapes);
    out.push_back('"');
}

// --- lines ---

// Whether `text` holds a control character (C0, DEL or C1).
[[nodiscard]] bool has_control_characters(std::string_view text) noexcept;
// `text` with its control characters written as JsonEscapes::OneLine writes them and every other
// byte as it is: quotes, backslashes and the line separators stay.
void append_controls_escaped(std::string& out, std::string_view text);

// --- debug form ---

// A text as a diagnostic shows it: in double quotes, with \" \\ \n \r \t \0, the other control
// characters (C0, DEL, C1) as \u{hex}, and each byte that starts no well-formed UTF-8 sequence as
// U+FFFD.
void append_debug_quoted(std::string& out, std::string_view text);
[[nodiscard]] std::string debug_quoted(std::string_view text);

// --- markup ---

enum class MarkupQuotes : std::uint8_t {
    Double = 0,           // '"' only: HTML and SVG attribute values are always double-quoted here
    DoubleAndSingle = 1,  // '"' and '\'' (as &apos;): XML whose attributes may use either
};

// Text placed in HTML, SVG or XML, inside elements or quoted attribute values: & < > and the
// chosen quotes as entities, everything else as it is.
void append_markup_escaped(std::string& out, std::string_view text,
                           MarkupQuotes quotes = MarkupQuotes::Double);
[[nodiscard]] std::string markup_escaped(std::string_view text, MarkupQuotes quotes = MarkupQuotes::Double);

// --- hexadecimal ---

enum class HexCase : std::uint8_t { Lower = 0, Upper = 1 };

// The value of one hexadecimal digit of either case, or -1.
[[nodiscard]] constexpr int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The digit of a value below 16.
[[nodiscard]] constexpr char hex_digit(unsigned value, HexCase letters = HexCase::Lower) noexcept {
    return (letters == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF")[value & 0x0FU];
}

// Two digits per byte, the high half first.
[[nodiscard]] std::string hex_encoded(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::Lower);
[[nodiscard]] std::string hex_encoded(std::span<const std::byte> bytes, HexCase letters = HexCase::Lower);

// Fills `out` from exactly 2 * out.size() digits of either case; false (and `out` unspecified)
// for any other length or a byte that is no digit.
[[nodiscard]] bool hex_decode(std::string_view text, std::span<std::uint8_t> out) noexcept;

}  // namespace tamsel::core
