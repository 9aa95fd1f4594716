/*
 * Encodes scalar values as UTF-8 and walks text to check, repair, trim or collapse it. The
 * validating and repairing walks share one step: ask for the length of the well-formed sequence at
 * a byte offset, where 0 marks a malformed byte, then move on by that length. The functions that
 * change bytes build a new string, while trim_white_space only narrows the view, so its result
 * lives no longer than the caller's text.
 */
#include "tamsel/core/utf8.hpp"

#include <algorithm>

namespace tamsel::core {
namespace {

// The byte length of the White_Space character that ends `text`, or 0. Such a character is one to
// three bytes long.
std::size_t trailing_white_space(std::string_view text) noexcept {
    // The equality makes the character end exactly where the text ends. For "x\xC2\xA0", length 1
    // sees the lone byte A0, which is no white space, and length 2 finds C2 A0 and returns 2.
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        if (white_space_length(text, text.size() - length) == length) return length;
    }
    return 0;
}

}  // namespace

// Surrogates are not refused: they come out as three bytes that is_valid_utf8 rejects, so callers
// pass scalar values.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC gives E0 | 2 = E2, then 80 | 02 = 82, then 80 | 2C = AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view text) noexcept {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    // Only a first guess: each malformed byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        if (length == 0) {
            out.append(k_replacement_utf8);
            // One byte only, so that whatever follows is read afresh: "\xE2\x82z" becomes two
            // replacements and keeps the z.
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string terminal_safe_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        // The length test comes first, so only well-formed sequences are decoded. A C1 control
        // such as C2 9B is two bytes but yields one replacement.
        if (length == 0 || is_control(decode_utf8(text, at).value)) {
            out.append(k_replacement_utf8);
            at += length == 0 ? 1 : length;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) noexcept {
    while (!text.empty()) {
        const std::size_t n = white_space_length(text, 0);
        if (n == 0) break;
        text.remove_prefix(n);
    }
    while (const std::size_t n = trailing_white_space(text)) text.remove_suffix(n);
    return text;
}

// `enough` stops the work early but is no exact cut, because runs are appended whole: "ab cd"
// gives "ab" for 1 and "ab cd" for 3.
std::string collapse_white_space(std::string_view text, std::size_t enough) {
    std::string out;
    out.reserve(std::min(text.size(), enough));
    bool pending_space = false;
    std::size_t at = 0;
    while (at < text.size() && out.size() < enough) {
        const std::size_t space = white_space_length(text, at);
        if (space > 0) {
            // Leading white space sets nothing as `out` is still empty, and a trailing run leaves
            // the flag set with no text to spend it on.
            pending_space = !out.empty();
            at += space;
            continue;
        }
        // A run of characters up to the next white space goes over at once.
        std::size_t end = at;
        while (end < text.size()) {
            const auto byte = static_cast<unsigned char>(text[end]);
            if (byte < 0x80) {
                if (is_white_space(byte)) break;
                ++end;
                continue;
            }
            const DecodedScalar scalar = decode_utf8(text, end);
            // Length 1 here means a malformed byte, since ASCII was handled above; it stays in the
            // run unchanged.
            if (scalar.length > 1 && is_white_space(scalar.value)) break;
            end += scalar.length;
        }
        if (pending_space) out.push_back(' ');
        pending_space = false;
        out.append(text.substr(at, end - at));
        at = end;
    }
    return out;
}

}  // namespace tamsel::core
