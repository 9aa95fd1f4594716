/*
 * Turns the ASCII form of an internationalized host name into readable UTF-8, label by label. The
 * name is split at its dots, labels with the ACE prefix are decoded to code points, and the bias
 * is adapted after each inserted code point. A label that does not decode is kept as written, so
 * one bad label does not spoil the rest of the name.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/control/site_off.hpp"
#include "tamsel/core/utf8.hpp"

namespace tamsel::control {

namespace {

// The Punycode parameters of internationalized domain names.
constexpr std::uint32_t k_base = 36;
constexpr std::uint32_t k_tmin = 1;
constexpr std::uint32_t k_tmax = 26;
constexpr std::uint32_t k_skew = 38;
constexpr std::uint32_t k_damp = 700;
constexpr std::uint32_t k_initial_bias = 72;
constexpr std::uint32_t k_initial_n = 128;
constexpr char k_delimiter = '-';
constexpr std::string_view k_ace_prefix = "xn--";
constexpr std::uint32_t k_max = std::numeric_limits<std::uint32_t>::max();

// Letters of either case count 0 to 25 and the digits 26 to 35, so '0' is 26 and '9' is 35.
std::optional<std::uint32_t> digit_value(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0') + 26;
    return std::nullopt;
}

// Sets the bias for the next number from the size of the last one. The first delta is damped far
// more strongly, and `points` must be at least 1; the caller passes the new length.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / k_damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((k_base - k_tmin) * k_tmax) / 2) {
        delta /= k_base - k_tmin;
        k += k_base;
    }
    return k + (k_base - k_tmin + 1) * delta / (delta + k_skew);
}

// The code points of a Punycode text; none when it does not decode.
std::optional<std::u32string> punycode_decode(std::string_view input) {
    std::u32string output;
    std::size_t at = 0;
    // The last hyphen is the delimiter, because the basic part may contain hyphens of its own.
    if (const auto last = input.rfind(k_delimiter); last != std::string_view::npos) {
        for (std::size_t i = 0; i < last; ++i) {
            if (static_cast<unsigned char>(input[i]) >= 0x80) return std::nullopt;
            output.push_back(static_cast<char32_t>(input[i]));
        }
        // The delimiter belongs to the basic part only when that part is not empty.
        if (last > 0) at = last + 1;
    }

    std::uint32_t n = k_initial_n;
    std::uint32_t i = 0;
    std::uint32_t bias = k_initial_bias;
    while (at < input.size()) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = k_base;; k += k_base) {
            if (at >= input.size()) return std::nullopt;
            const auto digit = digit_value(input[at++]);
            if (!digit) return std::nullopt;
            // Dividing first tests whether i + digit * w would pass 32 bits without overflowing in
            // the test itself.
            if (*digit > (k_max - i) / w) return std::nullopt;
            i += *digit * w;
            const std::uint32_t t = k <= bias ? k_tmin : (k >= bias + k_tmax ? k_tmax : k - bias);
            // A digit below its threshold is the last one of this number.
            if (*digit < t) break;
            if (w > k_max / (k_base - t)) return std::nullopt;
            w *= k_base - t;
            if (k > k_max - k_base) return std::nullopt;
        }
        const auto points = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt(i - old_i, points, old_i == 0);
        // One number carries both the step to the next code point and its position. For
        // "bcher-kva" i is 745 and points is 6: 745 / 6 = 124 raises n from 128 to 252, which is
        // ü, and 745 % 6 = 1 puts it after the b.
        if (i / points > k_max - n) return std::nullopt;
        n += i / points;
        i %= points;
        // Surrogates and values past the Unicode range are not characters, so the whole label
        // fails.
        if ((n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF) return std::nullopt;
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return output;
}

std::string display_label(std::string_view label) {
    // The prefix is matched in lower case only; a label starting with "XN--" is returned as it is.
    if (label.size() <= 3 || !label.starts_with(k_ace_prefix)) return std::string(label);
    const auto decoded = punycode_decode(label.substr(k_ace_prefix.size()));
    if (!decoded) return std::string(label);
    std::string out;
    out.reserve(decoded->size() * 2);
    for (const char32_t c : *decoded) core::append_utf8(out, c);
    return out;
}

}  // namespace

std::string unicode_site_label(std::string_view site_key) {
    std::string out;
    out.reserve(site_key.size());
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = site_key.find('.', start);
        // The last label has no dot after it, so its length must not be computed from npos. Empty
        // labels pass through, which keeps a trailing dot.
        out += display_label(
            site_key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        out += '.';
        start = dot + 1;
    }
    return out;
}

}  // namespace tamsel::control
