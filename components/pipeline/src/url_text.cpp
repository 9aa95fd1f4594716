/*
 * Splits and tidies the text of URLs and keys. split_scheme trims white space, cuts the fragment
 * and accepts only http and https, yielding the default port in the form settle_authority takes.
 * settle_authority lowercases an authority and strips that port. LowerKey holds a lowercased copy
 * of a key in a buffer of limited capacity.
 */
#include "url_text.hpp"

#include <array>

namespace tamsel::pipeline::detail {
namespace {

// White_Space outside ASCII, as UTF-8: U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000.
constexpr std::array<std::string_view, 19> k_wide_white_space = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

constexpr bool is_ascii_white_space(char c) noexcept { return (c >= '\t' && c <= '\r') || c == ' '; }

// Gives the byte length of one leading white-space character, or 0, which ends the loop in
// trim_white_space.
std::size_t leading_white_space(std::string_view text) noexcept {
    if (text.empty()) return 0;
    if (is_ascii_white_space(text.front())) return 1;
    for (const std::string_view w : k_wide_white_space) {
        if (text.starts_with(w)) return w.size();
    }
    return 0;
}

std::size_t trailing_white_space(std::string_view text) noexcept {
    if (text.empty()) return 0;
    if (is_ascii_white_space(text.back())) return 1;
    for (const std::string_view w : k_wide_white_space) {
        if (text.ends_with(w)) return w.size();
    }
    return 0;
}

}  // namespace

void lower_in_place(std::string& text) noexcept {
    for (char& c : text) c = to_lower(c);
}

std::string_view trim_white_space(std::string_view text) noexcept {
    while (const std::size_t n = leading_white_space(text)) text.remove_prefix(n);
    while (const std::size_t n = trailing_white_space(text)) text.remove_suffix(n);
    return text;
}

LowerKey::LowerKey(std::string_view key) noexcept {
    // A key that does not fit sets the flag and copies nothing, so the buffer is not overrun and
    // no cut-off key is kept.
    if (key.size() > k_capacity) {
        m_too_long = true;
        return;
    }
    for (const char c : key) m_bytes[m_size++] = to_lower(c);
}

std::optional<SchemeSplit> split_scheme(std::string_view url) {
    std::string_view text = trim_white_space(url);
    // The fragment goes first, so a "://" inside it cannot pass for the scheme separator; without
    // a '#' the whole text stays.
    text = text.substr(0, text.find('#'));
    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    SchemeSplit split{std::string(text.substr(0, separator)), {}, text.substr(separator + 3)};
    lower_in_place(split.scheme);
    if (split.scheme == "https") {
        split.default_port = ":443";
    } else if (split.scheme == "http") {
        split.default_port = ":80";
    } else {
        return std::nullopt;
    }
    return split;
}

bool settle_authority(std::string& authority, std::string_view default_port) {
    lower_in_place(authority);
    // With ":443", "Img.Example:443" becomes "img.example", while "img.example:8443" stays whole
    // because the colon must match too. ":443" alone becomes empty and is refused.
    if (std::string_view(authority).ends_with(default_port)) {
        authority.resize(authority.size() - default_port.size());
    }
    return !authority.empty() && authority.front() != ':';
}

}  // namespace tamsel::pipeline::detail
