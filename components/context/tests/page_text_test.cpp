/*
 * Checks how raw page text becomes the sources that the rules read: normalising, cutting at a
 * word, splitting into words, and sharing the byte budgets between the fields and the hashtags.
 * The first three run tables of rows, where SCOPED_TRACE names the failing row. The source tests
 * fill a PageText, pass it to text_sources_of and compare the texts kept or their sizes, which are
 * counted in bytes.
 */
#include "tamsel/context/page_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/utf8.hpp"

namespace tamsel::context {
namespace {

struct NormalCase {
    const char* name;
    std::string_view text;
    std::string_view normal;
};

// Some literals are split after an escape because a hex escape takes every hex digit that follows:
// without the split, the B after \xFF would become part of the escape.
constexpr NormalCase k_normal_forms[] = {
    {.name = "full-width letters and an ideographic space",
     .text = "\xEF\xBC\xA8\xEF\xBD\x85\xEF\xBD\x8C\xEF\xBD\x8C\xEF\xBD\x8F\xE3\x80\x80WORLD",
     .normal = "hello world"},
    {.name = "tab, line breaks and surrounding spaces", .text = "  a\tb\n\nc  ", .normal = "a b c"},
    {.name = "white space only", .text = " \t\n\xE2\x80\x83 ", .normal = ""},
    {.name = "full lowercase of a dotted capital I", .text = "\xC4\xB0stanbul", .normal = "i\xCC\x87stanbul"},
    {.name = "compatibility ligature", .text = "\xEF\xAC\x81ne", .normal = "fine"},
    {.name = "decomposed accent composes", .text = "Cafe\xCC\x81", .normal = "caf\xC3\xA9"},
    {.name = "invalid bytes become replacement characters",
     .text = "A\xFF"
             "B",
     .normal = "a\xEF\xBF\xBD"
               "b"},
};

TEST(NormalizeText, NfkcLowercaseNfkcThenSingleSpaces) {
    for (const NormalCase& row : k_normal_forms) {
        SCOPED_TRACE(row.name);
        const std::string normal = normalize_text(row.text);
        EXPECT_EQ(normal, row.normal);
        EXPECT_TRUE(core::is_valid_utf8(normal));
        // Normalising twice must change nothing, which would fail if lowercasing left text that
        // still had to be composed.
        EXPECT_EQ(normalize_text(normal), normal) << "the normal form is settled";
    }
}

// The limit and the kept text are measured in bytes, and shortened is the expected return value.
struct CutCase {
    const char* name;
    std::string_view text;
    std::size_t limit;
    bool shortened;
    std::string_view kept;
};

// At limit 8 the cut falls after "wo", so the whole of "world" goes and 6 bytes stay. At limit 5
// it falls between the word and the space, and "hello" stays whole. In the combining mark row, 4
// bytes end inside the mark; the cut backs off to 3, and the "e" goes too because its word
// continues.
constexpr CutCase k_cuts[] = {
    {.name = "a split word is dropped",
     .text = "hello world",
     .limit = 8,
     .shortened = true,
     .kept = "hello "},
    {.name = "a cut right after the space",
     .text = "hello world",
     .limit = 6,
     .shortened = true,
     .kept = "hello "},
    {.name = "a cut right before the space",
     .text = "hello world",
     .limit = 5,
     .shortened = true,
     .kept = "hello"},
    {.name = "short enough", .text = "hello world", .limit = 11, .shortened = false, .kept = "hello world"},
    {.name = "one long word leaves nothing", .text = "helloworld", .limit = 4, .shortened = true, .kept = ""},
    // "é" is two bytes; a limit of 2 falls inside it, so the cut moves back and the word goes.
    {.name = "a cut inside a character backs off",
     .text = "a\xC3\xA9"
             "b",
     .limit = 2,
     .shortened = true,
     .kept = ""},
    {.name = "a cut inside a character before a space",
     .text = "ab \xE2\x82\xAC",
     .limit = 5,
     .shortened = true,
     .kept = "ab "},
    {.name = "a combining mark belongs to its word",
     .text = "x e\xCC\x81t",
     .limit = 4,
     .shortened = true,
     .kept = "x "},
    {.name = "punctuation ends a word", .text = "end. next", .limit = 6, .shortened = true, .kept = "end. "},
};

TEST(TruncateAtWord, CutsOnCharacterBoundariesAndDropsSplitWords) {
    for (const CutCase& row : k_cuts) {
        SCOPED_TRACE(row.name);
        // The cut works in place, so each row needs its own copy.
        std::string text(row.text);
        EXPECT_EQ(truncate_at_word(text, row.limit), row.shortened);
        EXPECT_EQ(text, row.kept);
        EXPECT_LE(text.size(), row.limit);
    }
}

struct TokenCase {
    const char* name;
    std::string_view text;
    std::vector<std::string> words;
};

// A plus stays only directly after a word made of digits, and it closes that word: "18++x" gives
// "18+", drops the second plus and starts again at "x".
TEST(Tokenize, WordCharactersAndDigitsWithAPlus) {
    const TokenCase rows[] = {
        {"adult marker", "free 18+ content", {"free", "18+", "content"}},
        {"plus between letters", "a+b", {"a", "b"}},
        {"plus after a word that is not all digits", "x18+", {"x18"}},
        {"plus ends the word", "18++x", {"18+", "x"}},
        {"duplicates kept in order", "sex, sex; sex", {"sex", "sex", "sex"}},
        {"hyphen and apostrophe split", "see-through it's", {"see", "through", "it", "s"}},
        {"letters of other scripts",
         "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xB8\xAD\xE6\x96\x87",
         {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xE4\xB8\xAD\xE6\x96\x87"}},
        {"numeric characters",
         "\xC2\xBD"
         "x \xE2\x85\xA0",
         {"\xC2\xBD"
          "x",
          "\xE2\x85\xA0"}},
        {"empty", "", {}},
    };
    for (const TokenCase& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tokenize(row.text), row.words);
    }
}

// Keeps the order of the sources, so the tests can also check how the hashtags were sorted.
std::vector<std::string> texts_of(const std::vector<TextSource>& sources, SourceKind kind) {
    std::vector<std::string> texts;
    for (const TextSource& source : sources) {
        if (source.kind == kind) texts.push_back(source.text);
    }
    return texts;
}

std::size_t total_bytes(const std::vector<TextSource>& sources) {
    std::size_t total = 0;
    for (const TextSource& source : sources) total += source.text.size();
    return total;
}

TEST(TextSources, TextsInKindOrderThenTheHashtagsAsASortedSet) {
    PageText page;
    page.title = "  Summer   SALE ";
    page.description = " \t ";
    page.nearby_text = "Swim";
    page.alt_text = "Model";
    // "#Zebra" and "#zebra" are equal once normalised and appear once, as do the two beaches, and
    // the blank entry goes. The number sign sorts before the letters, so "#zebra" leads. The blank
    // description gives no source either.
    page.hashtags = {"#Zebra", "beach", "BEACH", "  ", "#zebra", "Apple"};
    const std::vector<TextSource> expected = {
        {SourceKind::Title, "summer sale"}, {SourceKind::NearbyText, "swim"}, {SourceKind::AltText, "model"},
        {SourceKind::Hashtag, "#zebra"},    {SourceKind::Hashtag, "apple"},   {SourceKind::Hashtag, "beach"},
    };
    EXPECT_EQ(text_sources_of(page), expected);
}

TEST(TextSources, ALongTitleKeeps8192BytesAndTheRestShareTheBudget) {
    // Words of nine letters and a space: a cut at 8192 bytes falls inside a word and backs off to 8190.
    std::string words;
    while (words.size() < 30000) words += "aaaaaaaaa ";
    PageText page;
    // Four fields of 8190 bytes take 32760 of the 32768 bytes of the page budget.
    page.title = page.description = page.nearby_text = page.alt_text = words;
    page.hashtags = {"late", "zzzzz"};
    const std::vector<TextSource> sources = text_sources_of(page);
    ASSERT_EQ(sources.size(), 5U);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(sources[i].text.size(), 8190U) << i;
    // 8 bytes are left: "late" fits, "zzzzz" would not.
    EXPECT_EQ(texts_of(sources, SourceKind::Hashtag), (std::vector<std::string>{"late"}));
    // A shorter title and alt text free far more than the 9 bytes that the two hashtags need
    // together, so it was the budget that kept "zzzzz" out above.
    page.title = words.substr(0, 8000);
    page.alt_text = words.substr(0, 20);
    EXPECT_EQ(texts_of(text_sources_of(page), SourceKind::Hashtag),
              (std::vector<std::string>{"late", "zzzzz"}));
}

TEST(TextSources, RawTextIsCutBeforeNormalising) {
    PageText page;
    // 40000 spaces and then a word: the word lies past the first 32768 bytes and never arrives.
    page.title = std::string(40000, ' ') + "hidden";
    // Were the text normalised before the cut, the spaces would vanish and "hidden" would become a
    // source.
    EXPECT_TRUE(text_sources_of(page).empty());
}

TEST(TextSources, HashtagListLimits) {
    {
        SCOPED_TRACE("a 65th distinct hashtag is never kept");
        PageText page;
        // Counting from 100 keeps the numbers three digits long, so sorting them as text matches
        // their numeric order and the first 64 run from tag100 to tag163.
        for (int i = 0; i < 70; ++i) page.hashtags.push_back("tag" + std::to_string(100 + i));
        const std::vector<std::string> kept = texts_of(text_sources_of(page), SourceKind::Hashtag);
        ASSERT_EQ(kept.size(), k_list_entry_limit);
        EXPECT_EQ(kept.front(), "tag100");
        EXPECT_EQ(kept.back(), "tag163");
    }
    {
        SCOPED_TRACE("the first entry that does not fit ends the list");
        PageText page;
        // Each long entry has 5001 bytes. The first fits and the second does not; "c" would still
        // fit, but the walk has ended. The page is otherwise empty, so the list's own limit
        // decides here and not the page budget.
        page.hashtags = {"a" + std::string(5000, 'x'), "b" + std::string(5000, 'x'), "c"};
        const std::vector<std::string> kept = texts_of(text_sources_of(page), SourceKind::Hashtag);
        ASSERT_EQ(kept.size(), 1U);
        EXPECT_EQ(kept.front().front(), 'a');
    }
    {
        SCOPED_TRACE("the page budget bounds the list too");
        PageText page;
        const std::string words = [] {
            std::string text;
            while (text.size() < 9000) text += "word ";
            return text;
        }();
        // These three fields keep 8190 bytes each and the alt text 7999 after its last space is
        // trimmed, which leaves 199 bytes. The hashtag of 600 bytes does not fit, and "z" is not
        // tried after it.
        page.title = page.description = page.nearby_text = words;
        page.alt_text = words.substr(0, 8000);
        page.hashtags = {std::string(600, 'h'), "z"};
        const std::vector<TextSource> sources = text_sources_of(page);
        EXPECT_LE(total_bytes(sources), k_page_text_budget);
        const std::vector<std::string> kept = texts_of(sources, SourceKind::Hashtag);
        EXPECT_TRUE(kept.empty()) << "the long hashtag does not fit what is left and ends the walk";
    }
}

// The copy is raw: the title stays a capital "T", since normalising belongs to text_sources_of.
// The cues must arrive unchanged because the suppressors read them from the PageText.
TEST(TextSources, PageTextCopiesTheContext) {
    domain::PageContext context;
    context.title = "T";
    context.hashtags = {"h"};
    context.content_item_id = "item";
    context.cues.page_host = "example.com";
    const PageText page = page_text_of(context);
    EXPECT_EQ(page.title, "T");
    EXPECT_EQ(page.hashtags, context.hashtags);
    EXPECT_EQ(page.content_item_id, context.content_item_id);
    EXPECT_EQ(page.cues, context.cues);
}

}  // namespace
}  // namespace tamsel::context
