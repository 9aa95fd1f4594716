#pragma once
// Word tables: the one way an enumeration names its members in documents, columns and settings.
//
// An enumeration whose members are numbered 0, 1, 2, ... declares its words once, beside the enum,
// with `enum_words`, found by argument-dependent lookup in the enum's own namespace:
//
//     enum class Verdict : std::uint8_t { Allow = 0, Block = 1, Conceal = 2 };
//     constexpr auto enum_words(core::WordsOf<Verdict>) {
//         return core::word_table<Verdict>("allow", "block", "conceal");
//     }
//
// Everything else derives from that declaration: `core::word(Verdict::Block)` is "block",
// `core::parse_word<Verdict>("block")` the member, `core::words<Verdict>()` the list in value order,
// and the JSON reader and writer, the store's column readers and the settings reader take the same
// table. The first use of a table checks at compile time that the enum has no named member past the
// last word, so an enumerator added without its word fails the build.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tamsel::core {

// The argument through which `enum_words` is found for E.
template <class E>
struct WordsOf {};

// The words of an enumeration, indexed by the members' values.
template <class E, std::size_t N>
struct WordTable {
    static_assert(std::is_enum_v<E>, "word tables name the members of an enumeration");
    std::array<std::string_view, N> list{};

    static constexpr std::size_t size() noexcept { return N; }

    // Empty for a value that is no member.
    [[nodiscard]] constexpr std::string_view word(E value) const noexcept {
        const auto index = static_cast<std::size_t>(value);
        return index < N ? list[index] : std::string_view{};
    }
    // The member whose word equals `text` exactly (no trimming, no case folding).
    [[nodiscard]] constexpr std::optional<E> parse(std::string_view text) const noexcept {
        for (std::size_t i = 0; i < N; ++i)
            if (list[i] == text) return static_cast<E>(i);
        return std::nullopt;
    }
};

template <class E, class... Words>
    requires(sizeof...(Words) > 0 && (std::is_convertible_v<Words, std::string_view> && ...))
[[nodiscard]] constexpr WordTable<E, sizeof...(Words)> word_table(Words... words) noexcept {
    return WordTable<E, sizeof...(Words)>{{std::string_view(words)...}};
}

template <class E>
concept HasWords = std::is_enum_v<E> && requires { enum_words(WordsOf<E>{}); };

namespace detail {

// Whether V is a named member of its enumeration: the compiler spells an unnamed value as a cast,
// "(ns::E)7", and a named one as "ns::E::Name". Both g++ and clang spell it so.
template <auto V>
constexpr bool is_named_member() noexcept {
    const std::string_view signature = __PRETTY_FUNCTION__;
    const auto at = signature.rfind("V = ");
    return at != std::string_view::npos && at + 4 < signature.size() && signature[at + 4] != '(';
}

// Enumerators past the table that the check looks for; members with larger gaps are not words.
inline constexpr std::size_t kProbeBeyond = 16;

template <class E, std::size_t N, std::size_t... I>
constexpr bool all_named(std::index_sequence<I...>) noexcept {
    return (is_named_member<static_cast<E>(I)>() && ...);
}

template <class E, std::size_t N, std::size_t... I>
constexpr bool none_named_beyond(std::index_sequence<I...>) noexcept {
    return (!is_named_member<static_cast<E>(N + I)>() && ...);
}

template <class E>
constexpr auto checked_table() noexcept {
    constexpr auto table = enum_words(WordsOf<E>{});
    constexpr std::size_t n = table.size();
    static_assert(all_named<E, n>(std::make_index_sequence<n>{}),
                  "a word stands for a value that is no member of the enumeration");
    static_assert(none_named_beyond<E, n>(std::make_index_sequence<kProbeBeyond>{}),
                  "a member of the enumeration has no word: add it to its enum_words table");
    return table;
}

}  // namespace detail

// The checked table of E, with static storage.
template <HasWords E>
inline constexpr auto word_table_of = detail::checked_table<E>();

template <HasWords E>
[[nodiscard]] constexpr std::span<const std::string_view> words() noexcept {
    return word_table_of<E>.list;
}

template <HasWords E>
[[nodiscard]] constexpr std::string_view word(E value) noexcept {
    return word_table_of<E>.word(value);
}

template <HasWords E>
[[nodiscard]] constexpr std::optional<E> parse_word(std::string_view text) noexcept {
    return word_table_of<E>.parse(text);
}

// The words as an error message lists what was expected: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
[[nodiscard]] inline std::string expected_words(std::span<const std::string_view> list) {
    std::string text;
    if (list.empty()) return "no variants";
    if (list.size() > 2) text = "one of ";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) text += list.size() == 2 ? " or " : ", ";
        text += '`';
        text += list[i];
        text += '`';
    }
    return text;
}

template <HasWords E>
[[nodiscard]] std::string expected_words() {
    return expected_words(words<E>());
}

// "unknown variant `x`, expected one of `a`, `b`, `c`": the message for a word that names no member.
[[nodiscard]] inline std::string unknown_variant(std::string_view text, std::span<const std::string_view> list) {
    std::string message = "unknown variant `";
    message += text;
    message += "`, expected ";
    message += expected_words(list);
    return message;
}

}  // namespace tamsel::core
