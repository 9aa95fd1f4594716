/*
 * Checks and repairs UTF-8 by walking the text one sequence at a time. Both public functions
 * advance by what sequence_length returns and treat 0 as a bad byte at that position.
 */
#include "utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace tamsel::store::detail {

namespace {

// The length of the valid sequence starting at text[i], or 0 when none starts there. Surrogates
// (ED A0..BF), overlong forms and code points above U+10FFFF are not valid.
std::size_t sequence_length(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    std::uint8_t b0 = byte(i);
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    // The bounds apply to the second byte only, where overlong forms, surrogates and too large
    // code points show themselves. E0 80 80 fails because 80 is below A0.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // This must come before the reads below, which do not check the end of the text.
    if (i + n > text.size()) return 0;
    std::uint8_t b1 = byte(i + 1);
    if (b1 < low || b1 > high) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    return n;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = sequence_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = sequence_length(text, i);
        if (n == 0) {
            out.append("\xEF\xBF\xBD");
            // Skipping a single byte lets the next one be tried as a new start: E2 82 41 becomes
            // two U+FFFD and then A.
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace tamsel::store::detail
