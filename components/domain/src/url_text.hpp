#pragma once
// Byte-level helpers of the two URL rule sets: digit runs and the scheme
// split both begin with (ASCII classes and case come from the core ASCII module). Everything is ASCII;
// nothing is decoded.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/ascii.hpp"
#include "tamsel/core/utf8.hpp"

namespace tamsel::domain::detail {

template <class Pred>
[[nodiscard]] constexpr bool all_of(std::string_view text, Pred pred) noexcept {
    for (const char c : text) {
        if (!pred(c)) return false;
    }
    return true;
}

// One or more ASCII digits and nothing else.
[[nodiscard]] constexpr bool is_digits(std::string_view text) noexcept {
    return !text.empty() && all_of(text, core::is_ascii_digit);
}

// A key lower-cased into a small buffer for comparison with the lowercase rule tables; keys longer
// than the buffer match no table entry and come back empty.
class LowerKey {
public:
    explicit LowerKey(std::string_view key) noexcept;
    [[nodiscard]] std::string_view view() const noexcept { return {m_bytes, m_size}; }
    [[nodiscard]] bool too_long() const noexcept { return m_too_long; }

private:
    static constexpr std::size_t k_capacity = 32;
    char m_bytes[k_capacity] = {};
    std::size_t m_size = 0;
    bool m_too_long = false;
};

// The first steps of both rule sets: the text trimmed and cut at its first '#', split at its
// first "://" into a lower-cased http(s) scheme with its default port and the rest.
struct SchemeSplit {
    std::string scheme;
    std::string_view default_port;  // ":443" or ":80"
    std::string_view rest;
};
[[nodiscard]] std::optional<SchemeSplit> split_scheme(std::string_view url);

// Removes one trailing default port; nothing is left, or a leading ':', means no host.
[[nodiscard]] bool settle_authority(std::string& authority, std::string_view default_port);

}  // namespace tamsel::domain::detail
