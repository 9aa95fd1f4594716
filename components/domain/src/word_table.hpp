#pragma once
// Lookup between an enumeration's byte value and its word, for tables indexed by byte value.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace tamsel::domain::detail {

template <class Enum, std::size_t N>
[[nodiscard]] constexpr std::string_view word_of(const std::array<std::string_view, N>& words, Enum value) noexcept {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? words[index] : std::string_view{};
}

template <class Enum, std::size_t N>
[[nodiscard]] constexpr std::optional<Enum> parse_word(const std::array<std::string_view, N>& words,
                                                       std::string_view word) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        if (words[i] == word) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

}  // namespace tamsel::domain::detail
