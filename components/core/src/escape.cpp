#include "tamsel/core/escape.hpp"

#include <array>
#include <cstddef>
#include <cstring>

#include "tamsel/core/utf8.hpp"

namespace tamsel::core {
namespace {

// What a byte asks of the escaping walk. The lead bytes of C1 controls (C2 80..9F) and of the
// line separators (E2 80 A8/A9) only ask for a look at what follows: a byte that is no lead of a
// well-formed sequence is never one of those two, so a walk over bytes meets them where a walk
// over scalar values would.
enum Class : std::uint8_t {
    k_plain = 0,
    k_short = 1,    // backslash and one letter
    k_unicode = 2,  // \u and four digits
    k_c2_lead = 3,  // \u00xx when a C1 control follows
    k_e2_lead = 4,  // \u2028 or \u2029 when a separator follows
};
using ClassTable = std::array<std::uint8_t, 256>;

constexpr char k_lower_digits[] = "0123456789abcdef";

constexpr ClassTable control_classes(bool short_backspace_and_form_feed) {
    ClassTable table{};
    for (int c = 0; c < 0x20; ++c) table[c] = k_unicode;
    for (const unsigned char c : {'\t', '\n', '\r'}) table[c] = k_short;
    if (short_backspace_and_form_feed) {
        table['\b'] = k_short;
        table['\f'] = k_short;
    }
    return table;
}

constexpr ClassTable k_minimal = [] {
    ClassTable table = control_classes(true);
    table['"'] = k_short;
    table['\\'] = k_short;
    return table;
}();

constexpr ClassTable k_controls = [] {
    ClassTable table = control_classes(false);
    table[0x7F] = k_unicode;
    table[0xC2] = k_c2_lead;
    return table;
}();

constexpr ClassTable k_one_line = [] {
    ClassTable table = k_controls;
    table['"'] = k_short;
    table['\\'] = k_short;
    table[0xE2] = k_e2_lead;
    return table;
}();

char short_escape(unsigned char c) {
    switch (c) {
        case '\b':
            return 'b';
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\f':
            return 'f';
        case '\r':
            return 'r';
        default:
            return static_cast<char>(c);  // '"' and '\\'
    }
}

// Which bytes a table may ask about, so that eight bytes at a time can be passed over when none of
// them is one: the controls below 0x20 always, '"' and '\\' when quoted, and DEL and every byte
// from 0x80 when the table looks at DEL or at leads beyond ASCII.
struct Looks {
    bool quotes;
    bool beyond_ascii;
};

template <Looks looks>
constexpr bool chunk_needs_look(std::uint64_t chunk) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto has_zero = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    bool needs = ((chunk - ones * 0x20) & ~chunk & highs) != 0;
    if constexpr (looks.beyond_ascii) needs = needs || (((chunk + ones) | chunk) & highs) != 0;
    if constexpr (looks.quotes)
        needs = needs || has_zero(chunk ^ (ones * '"')) || has_zero(chunk ^ (ones * '\\'));
    return needs;
}

struct Escape {
    unsigned code = 0;
    std::size_t length = 0;  // bytes it stands for; 0: none (the lead's sequence does not follow)
};

template <Looks looks>
Escape escape_at(const char* p, const char* end, std::uint8_t cls) {
    const auto c = static_cast<unsigned char>(*p);
    if constexpr (looks.beyond_ascii) {
        if (cls == k_c2_lead || cls == k_e2_lead) {
            const unsigned second = end - p >= 2 ? static_cast<unsigned char>(p[1]) : 0U;
            const unsigned third = end - p >= 3 ? static_cast<unsigned char>(p[2]) : 0U;
            if (cls == k_c2_lead && second >= 0x80 && second <= 0x9F) return {second, 2};
            if (cls == k_e2_lead && second == 0x80 && (third == 0xA8 || third == 0xA9))
                return {0x2000U + (third - 0x80U), 3};
            return {};
        }
    }
    return {c, 1};
}

void append_escape(std::string& out, std::uint8_t cls, unsigned code) {
    if (cls == k_short) {
        const char pair[2] = {'\\', short_escape(static_cast<unsigned char>(code))};
        out.append(pair, sizeof pair);
    } else {
        const char escape[6] = {'\\',
                                'u',
                                k_lower_digits[(code >> 12U) & 0xFU],
                                k_lower_digits[(code >> 8U) & 0xFU],
                                k_lower_digits[(code >> 4U) & 0xFU],
                                k_lower_digits[code & 0xFU]};
        out.append(escape, sizeof escape);
    }
}

template <const ClassTable& table, Looks looks>
void append_escaped_with(std::string& out, std::string_view text) {
    const char* run = text.data();
    const char* const end = text.data() + text.size();
    const char* p = run;
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t chunk = 0;
            std::memcpy(&chunk, p, sizeof chunk);
            if (!chunk_needs_look<looks>(chunk)) {
                p += 8;
                continue;
            }
        }
        // Byte by byte through these eight, or through the short rest.
        const char* const stop = end - p >= 8 ? p + 8 : end;
        for (; p < stop; ++p) {
            const std::uint8_t cls = table[static_cast<unsigned char>(*p)];
            if (cls == k_plain) continue;
            const Escape escape = escape_at<looks>(p, end, cls);
            if (escape.length == 0) continue;
            out.append(run, p);
            append_escape(out, cls, escape.code);
            p += escape.length - 1;  // an escape may end beyond `stop`; the walk goes on after it
            run = p + 1;
        }
    }
    out.append(run, end);
}

void append_braced_hex(std::string& out, std::uint32_t value) {
    out += "\\u{";
    int shift = 28;
    while (shift > 0 && (value >> shift) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) out.push_back(hex_digit(value >> shift));
    out.push_back('}');
}

}  // namespace

void detail::append_json_escaped_walk(std::string& out, std::string_view text, JsonEscapes escapes) {
    if (escapes == JsonEscapes::Minimal)
        append_escaped_with<k_minimal, Looks{true, false}>(out, text);
    else
        append_escaped_with<k_one_line, Looks{true, true}>(out, text);
}

bool has_control_characters(std::string_view text) noexcept {
    std::size_t i = 0;
    while (text.size() - i >= 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, text.data() + i, sizeof chunk);
        if (chunk_needs_look<Looks{false, true}>(chunk)) break;
        i += 8;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

void append_controls_escaped(std::string& out, std::string_view text) {
    append_escaped_with<k_controls, Looks{false, true}>(out, text);
}

void append_debug_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t run = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != 0x7F && byte < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 1;
        if (byte >= 0x80) {
            const DecodedScalar scalar = decode_utf8(text, at);
            length = scalar.length;
            // Every well-formed sequence from a byte at or above 0x80 is longer than one byte.
            if (length > 1 && !is_control(scalar.value)) {
                at += length;
                continue;
            }
            out.append(text.substr(run, at - run));
            if (length == 1)
                out += k_replacement_utf8;
            else
                append_braced_hex(out, static_cast<std::uint32_t>(scalar.value));
        } else {
            out.append(text.substr(run, at - run));
            switch (byte) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\0':
                    out += "\\0";
                    break;
                default:
                    append_braced_hex(out, byte);
            }
        }
        at += length;
        run = at;
    }
    out.append(text.substr(run));
    out.push_back('"');
}

std::string debug_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_debug_quoted(out, text);
    return out;
}

void append_markup_escaped(std::string& out, std::string_view text, MarkupQuotes quotes) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                if (quotes == MarkupQuotes::DoubleAndSingle)
                    out += "&apos;";
                else
                    out += c;
                break;
            default:
                out += c;
        }
    }
}

std::string markup_escaped(std::string_view text, MarkupQuotes quotes) {
    std::string out;
    out.reserve(text.size());
    append_markup_escaped(out, text, quotes);
    return out;
}

std::string hex_encoded(std::span<const std::uint8_t> bytes, HexCase letters) {
    // Sized once and written in place: digests are encoded on every store call that names one.
    std::string out(2 * bytes.size(), '\0');
    char* cursor = out.data();
    for (const std::uint8_t byte : bytes) {
        *cursor++ = hex_digit(byte >> 4U, letters);
        *cursor++ = hex_digit(byte, letters);
    }
    return out;
}

std::string hex_encoded(std::span<const std::byte> bytes, HexCase letters) {
    return hex_encoded(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), letters);
}

bool hex_decode(std::string_view text, std::span<std::uint8_t> out) noexcept {
    if (text.size() != 2 * out.size()) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

}  // namespace tamsel::core
