/*
 * Checks how page text turns into rule hits and then into a reading. Phrase matching on whole
 * tokens is tested by itself, then a table of inputs runs through analyze_rules and
 * text_reading_from_analysis in turn, and the signal, features and hits of the result are
 * compared. A hit can be present without being counted, and the last test changes that flag
 * between the two calls to show that it moves the signal but leaves the features.
 */
#include "tamsel/context/rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tamsel::context {
namespace {

using domain::Evidence;
using domain::Feature;
using domain::TextSignalHit;

// Positions are token indexes where the phrase starts, not byte offsets: "link in bio" in see,
// link, in, bio gives 1. After a match the search goes on from the next token, so "la la" in three
// la tokens is found at both 0 and 1.
TEST(PhrasePositions, WholeTokensAndOverlaps) {
    struct Row {
        const char* name;
        std::vector<std::string> tokens;
        std::string_view phrase;
        std::vector<std::size_t> positions;
    };
    const Row rows[] = {
        {"overlapping occurrences", {"la", "la", "la"}, "la la", {0, 1}},
        {"phrase longer than the tokens", {"link", "in"}, "link in bio", {}},
        {"no tokens", {}, "sex", {}},
        {"token-equal, not substring", {"sexy", "sex", "unisex"}, "sex", {1}},
        {"multi-word at the end", {"see", "link", "in", "bio"}, "link in bio", {1}},
        {"marker with plus", {"free", "18+"}, "18+", {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(phrase_positions(row.tokens, row.phrase), row.positions);
    }
}

// Gives the nested braces a target type, so that a row can list its sources inline.
std::vector<TextSource> sources(std::initializer_list<TextSource> list) { return list; }

// One input and the reading it must give. The fired hits stand in the order of the rule table, not
// of the text: "news report on premium nude" lists sexual-vocabulary before
// subscription-solicitation although premium comes first in the title.
struct ReadingCase {
    const char* name;
    std::vector<TextSource> sources;
    Evidence signal;
    std::vector<Feature> features;
    std::vector<TextSignalHit> fired;
};

// The last member stays empty because these rows run the rules without apply_suppression.
TextSignalHit hit(std::string id, std::uint8_t strength, bool counted) {
    return TextSignalHit{std::move(id), strength, counted, std::nullopt};
}

// The strongest counted hit sets the signal: strength 3 gives present at 0.9, strength 2 gives
// 0.7, and 3 together with 2 still gives 0.9. Text without a counted hit is absent at 0.6, while
// no text at all is unknown.
TEST(AnalyzeRules, ReadingsOfTheTable) {
    // Masking and negation differ. A masked word yields no hit, so "sex trafficking" reports only
    // the nonsexual phrase, and the later sex in "sex trafficking and sex" matches because it lies
    // outside that phrase. A negated word keeps its hit but loses the count, and only within its
    // own source kind: "medical context" in a description leaves sex in a title counted.
    const ReadingCase rows[] = {
        {"no text", {}, Evidence::unknown(), {}, {}},
        {"harmless text",
         sources({{SourceKind::Title, "a walk in the park"}}),
         Evidence::absent(0.6F),
         {},
         {}},
        {"sex trafficking masks both words and is an uncounted hit",
         sources({{SourceKind::Title, "sex trafficking report"}}),
         Evidence::absent(0.6F),
         {Feature::NonsexualContext},
         {hit("nonsexual-sex-phrase", 3, false)}},
        {"a second sex beside the masked one still matches",
         sources({{SourceKind::Title, "sex trafficking and sex"}}),
         Evidence::present(0.9F),
         {Feature::NonsexualContext},
         {hit("explicit-sexual-act", 3, true), hit("nonsexual-sex-phrase", 3, false)}},
        {"premium alone",
         sources({{SourceKind::Description, "premium"}}),
         Evidence::present(0.7F),
         {Feature::SubscriptionSolicitation},
         {hit("subscription-solicitation", 2, true)}},
        {"platform and promotion in different sources",
         sources({{SourceKind::Title, "my onlyfans"}, {SourceKind::Hashtag, "subscribe"}}),
         Evidence::present(0.9F),
         {Feature::AdultContentPromotion, Feature::SubscriptionSolicitation},
         {hit("platform-plus-promotion", 3, true), hit("subscription-solicitation", 2, true)}},
        {"a platform without promotion",
         sources({{SourceKind::Title, "onlyfans"}}),
         Evidence::absent(0.6F),
         {},
         {}},
        {"mature marker",
         sources({{SourceKind::AltText, "free 18+ content"}}),
         Evidence::present(0.7F),
         {},
         {hit("mature-metadata", 2, true)}},
        {"uncensored",
         sources({{SourceKind::NearbyText, "explicit content here"}}),
         Evidence::present(0.9F),
         {Feature::AdultContentPromotion},
         {hit("uncensored-prompt", 3, true)}},
        {"medical context in the description does not negate the title",
         sources({{SourceKind::Title, "sex"}, {SourceKind::Description, "medical context"}}),
         Evidence::present(0.9F),
         {Feature::NonsexualContext},
         {hit("explicit-sexual-act", 3, true), hit("reviewed-nonsexual-context", 3, false)}},
        {"medical context negates sex in its own kind",
         sources({{SourceKind::Description, "sex"}, {SourceKind::Description, "medical context"}}),
         Evidence::absent(0.6F),
         {Feature::NonsexualContext},
         {hit("explicit-sexual-act", 3, false), hit("reviewed-nonsexual-context", 3, false)}},
        {"negation covers only sexual language",
         sources({{SourceKind::Title, "news report on premium nude"}}),
         Evidence::present(0.7F),
         {Feature::SubscriptionSolicitation, Feature::NonsexualContext},
         {hit("sexual-vocabulary", 2, false), hit("subscription-solicitation", 2, true),
          hit("reviewed-nonsexual-context", 3, false)}},
    };
    for (const ReadingCase& row : rows) {
        SCOPED_TRACE(row.name);
        const ContextAnalysis analysis = analyze_rules(row.sources);
        EXPECT_EQ(analysis.has_text, !row.sources.empty());
        const domain::TextReading reading = text_reading_from_analysis(analysis);
        EXPECT_EQ(reading.signal, row.signal);
        EXPECT_EQ(reading.features, row.features);
        EXPECT_EQ(reading.fired, row.fired);
        // Neither the model nor apply_suppression has run here, so both parts must stay empty.
        EXPECT_EQ(reading.model, std::nullopt);
        EXPECT_EQ(reading.suppression, std::nullopt);
    }
}

// One rule gives one hit however many sources match it. The input starts with AltText and has two
// matching hashtags, yet the hit lists Title, AltText and Hashtag, each once.
TEST(AnalyzeRules, HitSourcesAreDistinctKindsInOrder) {
    const ContextAnalysis analysis = analyze_rules(sources({{SourceKind::AltText, "nude"},
                                                            {SourceKind::Hashtag, "nude art"},
                                                            {SourceKind::Hashtag, "naked"},
                                                            {SourceKind::Title, "nudity"}}));
    ASSERT_EQ(analysis.hits.size(), 1U);
    EXPECT_EQ(analysis.hits[0].rule->id, "sexual-vocabulary");
    EXPECT_EQ(analysis.hits[0].sources,
              (SourceKinds{SourceKind::Title, SourceKind::AltText, SourceKind::Hashtag}));
}

TEST(AnalyzeRules, NegatedAndSuppressedHitsStillGiveTheirFeatures) {
    ContextAnalysis analysis = analyze_rules(sources({{SourceKind::Title, "uncensored"}}));
    ASSERT_EQ(analysis.hits.size(), 1U);
    // Sets by hand the state that a suppressor leaves behind. Counted, "uncensored" would read as
    // present at 0.9; uncounted, the signal falls to the 0.6 of harmless text, while the feature
    // and the hit remain visible.
    analysis.hits[0].counted = false;
    analysis.hits[0].suppressed_by = "NEWS";
    const domain::TextReading reading = text_reading_from_analysis(analysis);
    EXPECT_EQ(reading.signal, Evidence::absent(0.6F));
    EXPECT_EQ(reading.features, (std::vector<Feature>{Feature::AdultContentPromotion}));
    ASSERT_EQ(reading.fired.size(), 1U);
    EXPECT_EQ(reading.fired[0].suppressed_by, std::optional<std::string>("NEWS"));
    EXPECT_FALSE(reading.fired[0].counted);
}

}  // namespace
}  // namespace tamsel::context
