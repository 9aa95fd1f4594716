/*
 * Checks the enum word tables at two stages. The static_asserts run while compiling, so a broken
 * table check stops the build before a test runs. The gtest cases then take small local enums from
 * value to word, back through parsing, and into the error texts that list the accepted words.
 */
#include "tamsel/core/words.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace tamsel::core {
namespace {

enum class Colour : std::uint8_t { Red = 0, Green = 1, Blue = 2 };
// Words pair with members by position, so their order must follow the values: "blue" stands third
// because Blue is 2.
constexpr auto enum_words(WordsOf<Colour>) { return word_table<Colour>("red", "green", "blue"); }

enum class Pair : std::uint8_t { On = 0, Off = 1 };
constexpr auto enum_words(WordsOf<Pair>) { return word_table<Pair>("on", "off"); }

enum class Single : std::uint8_t { Only = 0 };
constexpr auto enum_words(WordsOf<Single>) { return word_table<Single>("only"); }

// An enumeration that declares no words is not taken for one that does.
enum class Wordless : std::uint8_t { A = 0 };
static_assert(!HasWords<Wordless>);
static_assert(HasWords<Colour>);

// The table check itself: a member past the last word is found, and a gap is not a member.
enum class Grown : std::uint8_t { First = 0, Second = 1, Added = 2 };
enum class Sparse : std::uint8_t { Zero = 0, Far = 40 };
static_assert(detail::is_named_member<Grown::Added>());
static_assert(!detail::is_named_member<static_cast<Grown>(3)>());
// With a table of two words, Added = 2 lies past the end and is found; with three words it is
// covered, so the next assertion holds.
static_assert(!detail::none_named_beyond<Grown, 2>(std::make_index_sequence<detail::kProbeBeyond>{}));
static_assert(detail::none_named_beyond<Grown, 3>(std::make_index_sequence<detail::kProbeBeyond>{}));
static_assert(detail::all_named<Grown, 3>(std::make_index_sequence<3>{}));
// Two members do not make two words enough: value 1 has no name here, since Far sits at 40.
static_assert(!detail::all_named<Sparse, 2>(std::make_index_sequence<2>{}));

TEST(WordsTest, EveryMemberRoundTripsThroughItsWord) {
    for (std::size_t i = 0; i < words<Colour>().size(); ++i) {
        // Casting the index works only because Colour's values run from 0 without gaps.
        const auto colour = static_cast<Colour>(i);
        SCOPED_TRACE(word(colour));
        EXPECT_EQ(parse_word<Colour>(word(colour)), colour);
    }
    EXPECT_EQ(word(Colour::Blue), "blue");
}

TEST(WordsTest, ParsingIsExact) {
    for (std::string_view text : {"Red", "red ", " red", "", "rouge"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_word<Colour>(text), std::nullopt);
    }
}

TEST(WordsTest, ValueOutsideTheTableHasNoWord) {
    EXPECT_EQ(word(static_cast<Colour>(3)), "");
    // 255 is the largest value the std::uint8_t base can hold, 3 the first past Blue.
    EXPECT_EQ(word(static_cast<Colour>(255)), "");
}

TEST(WordsTest, ExpectedWordsReadAsTheErrorsSayThem) {
    // The phrasing depends on the count: one word stands alone, two are joined by "or", three
    // become a "one of" list.
    EXPECT_EQ(expected_words<Single>(), "`only`");
    EXPECT_EQ(expected_words<Pair>(), "`on` or `off`");
    EXPECT_EQ(expected_words<Colour>(), "one of `red`, `green`, `blue`");
    EXPECT_EQ(expected_words({}), "no variants");
    EXPECT_EQ(unknown_variant("pink", words<Colour>()), "unknown variant `pink`, expected one of `red`, `green`, `blue`");
}

}  // namespace
}  // namespace tamsel::core
