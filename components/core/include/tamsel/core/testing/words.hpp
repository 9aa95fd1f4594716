#pragma once
// For tests (needs GoogleTest): the one round trip that every enumeration with a word table gets,
// against its words written out in value order, since the words are what files and peers see.

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/words.hpp"

namespace tamsel::core::testing {

// The table holds exactly these words, in value order; each is its member's word and reads back as
// that member, and only exactly: with its first letter in upper case or a space after it, it names
// nothing. The words must start with a lowercase letter.
template <HasWords E>
void expect_words_in_order(std::initializer_list<std::string_view> expected) {
    ASSERT_EQ(words<E>().size(), expected.size());
    std::size_t index = 0;
    for (const std::string_view text : expected) {
        SCOPED_TRACE(std::string(text));
        const auto value = static_cast<E>(index++);
        EXPECT_EQ(word(value), text);
        EXPECT_EQ(parse_word<E>(text), std::optional<E>(value));
        std::string upper(text);
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        EXPECT_EQ(parse_word<E>(upper), std::nullopt);
        EXPECT_EQ(parse_word<E>(std::string(text) + " "), std::nullopt);
    }
}

}  // namespace tamsel::core::testing
