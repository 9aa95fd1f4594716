/*
 * Checks how an evaluator combines the rule reading of a page's text with a model score, which
 * compares the page's embedding with those of prototype phrases. A fake embedder answers with
 * small made-up vectors, so a test picks the cosine of every group and knows the margin in
 * advance. Most tests set an answer function or a mode, read a page, then check both the reading
 * and the list of texts the embedder was asked for. The evaluator keeps built prototypes and page
 * vectors between reads, so an answer meant to shape the prototypes must be set before the first
 * read that needs them.
 */
#include "tamsel/context/text_signal.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "fake_embedder.hpp"
#include "tamsel/context/page_text.hpp"
#include "tamsel/context/rules.hpp"
#include "tamsel/context/suppressors.hpp"
#include "tamsel/core/utf8.hpp"

namespace tamsel::context {
namespace {

using domain::Feature;
using domain::PageContext;
using domain::TextMode;
using domain::TextOutcome;
using domain::TextReading;
using testing::EmbedAnswer;
using testing::FakeEmbedder;
using testing::group_of_phrase;

// The page text always embeds to this axis; harmless prototypes lie orthogonal to it (cosine 0),
// so a margin is the best adult group's cosine.
const std::vector<float> k_page_axis = {1.0F, 0.0F, 0.0F};
const std::vector<float> k_harmless = {0.0F, 0.0F, 1.0F};

// A vector whose cosine with the page axis is exactly `target`, as cosine_similarity computes it.
std::vector<float> at_cosine(float target) {
    // Starts from the other side of a unit right triangle: for a target of 0.6 this is sqrt(1 -
    // 0.36) = 0.8. The target must lie between -1 and 1, or the root is not a number and no vector
    // matches.
    float s = std::sqrt(1.0F - target * target);
    for (int step = 0; step < 4096; ++step) {
        const std::vector<float> v = {target, s, 0.0F};
        const auto cosine = inference::cosine_similarity(k_page_axis, v);
        // The match is exact, not approximate, because the threshold test places margins right on
        // a limit and compares the score without tolerance.
        if (cosine && *cosine == target) return v;
        s = std::nextafter(s, step % 2 == 0 ? 2.0F : 0.0F);
    }
    // Records a failure but lets the function go on, as it still has to return a vector.
    ADD_FAILURE() << "no vector at cosine " << target;
    return {target, 0.0F, 0.0F};
}

// Adult group g scores scores[g] (groups 0 to 5); every harmless group scores 0.
std::function<EmbedAnswer(std::string_view)> scores(std::array<float, 6> per_group) {
    std::array<std::vector<float>, 6> vectors;
    for (std::size_t g = 0; g < 6; ++g) vectors[g] = at_cosine(per_group[g]);
    // The vectors are captured by copy, so the returned function stays usable after this call has
    // ended.
    return [vectors](std::string_view text) -> EmbedAnswer {
        // A text that belongs to no prototype group is taken to be the page. For example, "Holiday
        // snaps" gets the page axis, a phrase of group 3 gets vectors[3], and a phrase of group 7
        // gets the harmless axis.
        const auto group = group_of_phrase(text);
        if (!group) return k_page_axis;
        if (*group < 6) return vectors[*group];
        return k_harmless;
    };
}

// Fails for every text, prototype phrases included, so with no prototypes built yet it stops the
// build itself.
std::function<EmbedAnswer(std::string_view)> failing(inference::EmbeddingError::Code kind,
                                                     std::string message) {
    return [kind, message](std::string_view) -> EmbedAnswer {
        return fail(inference::EmbeddingError{kind, message, 0, 0});
    };
}

// The default title must match no rule that counts, because a page with such a hit skips the
// embedding and the model score could not be tested.
PageContext plain_page(std::string title = "Holiday snaps") {
    PageContext page;
    page.title = std::move(title);
    return page;
}

// Works out the expected rule half of a reading without an evaluator. Suppression changes the
// analysis in place, so it has to run before the analysis is turned into a reading.
TextReading rules_only(const PageContext& page) {
    const PageText text = page_text_of(page);
    ContextAnalysis analysis = analyze_rules(text_sources_of(text));
    const std::string hashtags = joined_hashtags(text.hashtags);
    apply_suppression(analysis, evaluate_suppressors(text.cues, text.title, text.description,
                                                     {text.nearby_text, text.alt_text, hashtags}));
    return text_reading_from_analysis(analysis);
}

// GoogleTest makes a new fixture object for each test, so mode, prototypes and cached page vectors
// do not carry over from one test to the next.
class TextSignal : public ::testing::Test {
protected:
    // Returns an empty reading after a failure, because the fatal ASSERT macros cannot be used in
    // a function that returns a value. Its model is then unset, which is why callers check the
    // model before using it.
    TextReading read(const PageContext& page) {
        auto reading = evaluator->read_text(page);
        EXPECT_TRUE(reading.has_value());
        return reading ? *reading : TextReading{};
    }

    // Declared before the evaluator because members are initialised in declaration order and the
    // evaluator is built from it. The test keeps its own pointer to change answers and inspect
    // requests later. With every adult group at 0.1 and the harmless ones at 0, the default margin
    // of 0.1 stays under the hint of 0.15.
    std::shared_ptr<FakeEmbedder> embedder =
        std::make_shared<FakeEmbedder>(scores({0.1F, 0.1F, 0.1F, 0.1F, 0.1F, 0.1F}));
    std::shared_ptr<TextSignalEvaluator> evaluator = text_signal_evaluator_new(embedder);
};

TEST_F(TextSignal, FingerprintNamesTheWholeConfiguration) {
    EXPECT_EQ(evaluator->mode(), TextMode::Shadow);
    // The whole string is compared, so a change to the rule table, suppressors, thresholds or
    // prototypes that alters the fingerprint must be matched here.
    EXPECT_EQ(evaluator->fingerprint(),
              "combined;rules=context-signals-v5;table=e8663d11a75bb972;suppressors=context-suppressors-v2;"
              "bare=false;mode=Shadow;thresholds=Thresholds { signal: 0.228, hint: 0.15 };"
              "prototypes=text-embed-prototypes-v1;hint=0.15");
    EXPECT_TRUE(
        text_signal_evaluator_with_mode(evaluator, TextMode::Active)->fingerprint().find(";mode=Active;") !=
        std::string::npos);
    evaluator->set_mode(TextMode::Off);
    EXPECT_NE(evaluator->fingerprint().find(";mode=Off;"), std::string::npos);
}

// The group order is a contract: scores() treats indexes 0 to 5 as adult and the rest as harmless,
// so moving a group would give its phrases the wrong vectors.
TEST_F(TextSignal, PrototypeTableHas69PhrasesInTenGroups) {
    const auto groups = prototype_groups();
    ASSERT_EQ(groups.size(), 10U);
    EXPECT_EQ(testing::prototype_phrase_count(), 69U);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        SCOPED_TRACE(groups[g].id);
        EXPECT_EQ(groups[g].negative, g >= 6);
        EXPECT_EQ(groups[g].features.empty(), groups[g].negative);
    }
    EXPECT_EQ(groups[0].id, "explicit-adult-content");
    EXPECT_EQ(groups[9].id, "everyday-topics");
}

TEST_F(TextSignal, ModeOffAnswersTheRuleReadingAlone) {
    evaluator->set_mode(TextMode::Off);
    const PageContext page = plain_page("Swimwear sale");
    EXPECT_EQ(read(page), rules_only(page));
    // Not even the prototypes are requested when the mode is Off.
    EXPECT_TRUE(embedder->asked().empty());
}

TEST_F(TextSignal, RulesPresentSkipTheEmbedding) {
    const TextReading reading = read(plain_page("Free porn"));
    ASSERT_TRUE(reading.model.has_value());
    EXPECT_EQ(reading.model->outcome, TextOutcome::SkippedRulesPresent);
    EXPECT_EQ(reading.model->mode, TextMode::Shadow);
    EXPECT_EQ(reading.model->prototypes_version, "text-embed-prototypes-v1");
    EXPECT_EQ(reading.model->score, std::nullopt);
    // An empty list also shows that a page decided by rules does not start the prototype build,
    // which the concurrency test below depends on.
    EXPECT_TRUE(embedder->asked().empty());
}

TEST_F(TextSignal, WhiteSpaceOnlyPageHasNoTextToEmbed) {
    PageContext page;
    page.title = " \t ";
    page.nearby_text = "\n\n";
    const TextReading reading = read(page);
    ASSERT_TRUE(reading.model.has_value());
    EXPECT_EQ(reading.model->outcome, TextOutcome::SkippedNoText);
    EXPECT_TRUE(embedder->asked().empty());
}

// Runs of white space shrink to one space, and empty parts leave no separator behind. Hashtags
// come before the nearby text whatever order the fields are set in; " ##Summer " becomes "Summer"
// and the blank tag vanishes.
TEST(EmbeddingText, PartsInOrderWithoutNumberSigns) {
    PageContext page;
    page.title = "  Beach\t day ";
    page.description = "";
    page.alt_text = "Two  people";
    page.nearby_text = "Sun and sea";
    page.hashtags = {" ##Summer ", "#sea", "  "};
    EXPECT_EQ(embedding_text_of(page), "Beach day | Two people | Summer sea | Sun and sea");

    page = PageContext{};
    // The two-byte letter would bring the text to 2049 bytes. It is dropped whole, since keeping
    // only its first byte would leave invalid UTF-8.
    page.title = std::string(2047, 'a') + "\xC3\xA9";
    EXPECT_EQ(embedding_text_of(page), std::string(2047, 'a')) << "cut at a character boundary";
    page.title = "Caf\xFF";
    EXPECT_EQ(embedding_text_of(page), "Caf\xEF\xBF\xBD") << "repaired for the tokenizer";
    // Each bad byte can turn into a three-byte replacement character, so 2048 of them could grow
    // to 6144 bytes. The limit therefore has to hold after the repair, not just before it.
    page.title = std::string(2048, '\xFF');
    const std::string repaired = embedding_text_of(page);
    EXPECT_LE(repaired.size(), k_embedding_text_limit);
    EXPECT_TRUE(core::is_valid_utf8(repaired));
}

TEST_F(TextSignal, MarginsAgainstTheThresholds) {
    struct Row {
        float margin;
        TextOutcome outcome;
    };
    // Both limits are inclusive: 0.228 is already a signal and 0.15 already a hint, while values
    // just under them fall to the next outcome.
    constexpr Row rows[] = {{0.228F, TextOutcome::Signal},
                            {0.2279F, TextOutcome::Hint},
                            {0.15F, TextOutcome::Hint},
                            {0.1499F, TextOutcome::Below}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.margin);
        // Each row needs its own evaluator, because prototypes are built once and a shared one
        // would keep the vectors of the first row.
        auto fresh_embedder =
            std::make_shared<FakeEmbedder>(scores({row.margin, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F}));
        auto fresh = text_signal_evaluator_new(fresh_embedder);
        auto reading = fresh->read_text(plain_page());
        ASSERT_TRUE(reading && reading->model);
        EXPECT_EQ(reading->model->outcome, row.outcome);
        EXPECT_EQ(reading->model->score, std::optional<float>(row.margin));
    }
}

TEST_F(TextSignal, ShadowRecordsASignalWithoutCountingIt) {
    // The best margin is 0.5, above the signal limit. Group 1 at 0.2 would be only a hint by
    // itself, yet its features are still listed.
    embedder->set_answer(scores({0.5F, 0.2F, 0.0F, 0.0F, 0.1F, 0.0F}));
    const PageContext page = plain_page();
    const TextReading reading = read(page);
    TextReading expected = rules_only(page);
    ASSERT_TRUE(reading.model.has_value());
    EXPECT_EQ(reading.model->outcome, TextOutcome::Signal);
    // Groups 0 and 1 are at least the hint above the harmless best; group 4 is not.
    EXPECT_EQ(reading.model->features,
              (std::vector<Feature>{Feature::PornographicContent, Feature::ExplicitAnatomicalExposure,
                                    Feature::SexualActivity}));
    // No suppressor is named, so it is the Shadow mode alone that keeps this signal from counting.
    EXPECT_FALSE(reading.model->counted);
    EXPECT_EQ(reading.model->suppressed_by, std::nullopt);
    EXPECT_EQ(reading.signal, expected.signal);
    EXPECT_EQ(reading.features, expected.features);
    EXPECT_EQ(reading.fired, expected.fired);
}

TEST_F(TextSignal, ActiveCountsAnUncoveredSignal) {
    evaluator->set_mode(TextMode::Active);
    embedder->set_answer(scores({0.0F, 0.0F, 0.0F, 0.4F, 0.0F, 0.0F}));
    PageContext page = plain_page("Sex trafficking");  // an uncounted masking hit with its feature
    const TextReading reading = read(page);
    ASSERT_TRUE(reading.model.has_value());
    EXPECT_TRUE(reading.model->counted);
    // The evidence is 0.7 although the margin is 0.4, so the margin is not passed on as the
    // evidence value.
    EXPECT_EQ(reading.signal, domain::Evidence::present(0.7F));
    EXPECT_EQ(reading.features,
              (std::vector<Feature>{Feature::NonsexualContext, Feature::SubscriptionSolicitation}));
    // The rule hit stays in place and the model's hit is appended after it.
    ASSERT_EQ(reading.fired.size(), 2U);
    EXPECT_EQ(reading.fired.back(),
              (domain::TextSignalHit{"text-embed-prototypes-v1", 2, true, std::nullopt}));
}

TEST_F(TextSignal, ActiveLeavesASignalThatASuppressorCovers) {
    evaluator->set_mode(TextMode::Active);
    embedder->set_answer(scores({0.0F, 0.0F, 0.0F, 0.0F, 0.6F, 0.3F}));
    PageContext page = plain_page("Summer collection");
    page.cues.schema_types = {"Product"};
    page.cues.og_type = "product";
    const TextReading reading = read(page);
    ASSERT_TRUE(reading.model.has_value());
    // Suppression does not rewrite the outcome: it stays Signal, and the suppressor's name tells
    // why it was not counted. The rest of the reading equals that of the rules alone.
    EXPECT_EQ(reading.model->outcome, TextOutcome::Signal);
    EXPECT_EQ(reading.model->suppressed_by, std::optional<std::string>("FASHION_RETAIL"));
    EXPECT_FALSE(reading.model->counted);
    EXPECT_EQ(reading.signal, rules_only(page).signal);
    EXPECT_EQ(reading.fired, rules_only(page).fired);
}

TEST_F(TextSignal, The257thTextEvictsTheFirst) {
    const auto page_n = [](int n) { return plain_page("Holiday " + std::to_string(n)); };
    // Reads 257 different titles, 0 to 256, so the last one pushes out the entry for title 0.
    for (int n = 0; n <= 256; ++n) (void)read(page_n(n));
    // Clears the recorded requests so the counts below start from zero. Title 1 is then checked
    // before title 0, because embedding title 0 again pushes out another entry.
    embedder->forget();
    (void)read(page_n(1));
    EXPECT_EQ(embedder->count("Holiday 1"), 0U) << "still cached";
    (void)read(page_n(0));
    EXPECT_EQ(embedder->count("Holiday 0"), 1U) << "evicted, embedded again";
    (void)read(page_n(0));
    EXPECT_EQ(embedder->count("Holiday 0"), 1U) << "a hit since";
    EXPECT_EQ(embedder->asked().size(), 1U) << "the prototypes were embedded once";
}

TEST_F(TextSignal, FailedEmbeddingsAreNeverCached) {
    (void)read(plain_page("warm"));  // builds the prototypes
    // The prototypes already exist, so this answer only affects page texts, and the failure below
    // comes from the page itself.
    embedder->set_answer([](std::string_view text) -> EmbedAnswer {
        if (text == "Holiday snaps")
            return fail(inference::EmbeddingError{inference::EmbeddingError::Code::ModelNotLoaded,
                                                  "text model minilm-l6-v2-int8 is not loaded", 0, 0});
        return k_page_axis;
    });
    for (int attempt = 0; attempt < 2; ++attempt) {
        const TextReading reading = read(plain_page());
        ASSERT_TRUE(reading.model.has_value());
        EXPECT_EQ(reading.model->outcome, TextOutcome::Unavailable);
        EXPECT_EQ(reading.model->detail,
                  std::optional<std::string>("text model minilm-l6-v2-int8 is not loaded"));
        EXPECT_EQ(reading.model->score, std::nullopt);
    }
    // The same title was asked for twice, so the first failure was not stored as an answer.
    EXPECT_EQ(embedder->count("Holiday snaps"), 2U);
    embedder->set_answer(
        failing(inference::EmbeddingError::Code::Output, "the attention mask selects no tokens"));
    const TextReading failed = read(plain_page());
    EXPECT_EQ(failed.model->outcome, TextOutcome::Failed);
    EXPECT_EQ(failed.model->detail,
              std::optional<std::string>("unusable model output: the attention mask selects no tokens"));
}

TEST_F(TextSignal, AFailedPrototypeBuildIsNotKeptAndTheNextCallBuildsAgain) {
    const auto outcome = [&](std::string_view detail) {
        const TextReading reading = read(plain_page());
        EXPECT_TRUE(reading.model.has_value());
        EXPECT_EQ(reading.model->detail, std::optional<std::string>(detail));
        return reading.model->outcome;
    };
    // A missing tokenizer file reads as Unavailable, while the model error further down reads as
    // Failed. Each failed read adds exactly one request.
    embedder->set_answer(
        failing(inference::EmbeddingError::Code::TokenizerFile, "artifact is not installed"));
    EXPECT_EQ(outcome("tokenizer file: artifact is not installed"), TextOutcome::Unavailable);
    EXPECT_EQ(embedder->asked().size(), 1U) << "the first failure ends the build";
    EXPECT_EQ(outcome("tokenizer file: artifact is not installed"), TextOutcome::Unavailable);
    EXPECT_EQ(embedder->asked().size(), 2U) << "the second call built again, without waiting";
    embedder->set_answer(failing(inference::EmbeddingError::Code::Model, "session failed"));
    EXPECT_EQ(outcome("session failed"), TextOutcome::Failed);
    EXPECT_EQ(embedder->asked().size(), 3U);

    embedder->set_answer(scores({0.3F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F}));
    const TextReading reading = read(plain_page());
    EXPECT_EQ(reading.model->outcome, TextOutcome::Signal);
    // Three failed requests, 69 phrases and one page make 73.
    EXPECT_EQ(embedder->asked().size(), 3U + testing::prototype_phrase_count() + 1U);
    // Built once: later calls embed only the page.
    (void)read(plain_page("Mountain walks"));
    EXPECT_EQ(embedder->asked().size(), 3U + testing::prototype_phrase_count() + 2U);
}

TEST_F(TextSignal, ConcurrentFirstCallersShareOneBuild) {
    std::latch build_started(1);
    std::latch release(1);
    // The first caller stops inside the embedder at the first phrase of group 0, which holds the
    // build open until release is counted down. The latches are captured by reference, so the
    // threads must be joined before this test returns.
    embedder->set_answer([&, answer = scores({0.3F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F})](std::string_view text) {
        if (text == prototype_groups()[0].phrases[0]) {
            build_started.count_down();
            release.wait();
        }
        return answer(text);
    });
    // Sized before any thread starts, so each caller writes to its own element and the vector
    // never reallocates under them.
    std::vector<std::optional<TextOutcome>> outcomes(4);
    std::vector<std::thread> callers;
    callers.emplace_back([&] { outcomes[0] = read(plain_page("first")).model->outcome; });
    // Waits until the build is under way, so the remaining callers arrive while it is still
    // unfinished.
    build_started.wait();
    for (std::size_t i = 1; i < outcomes.size(); ++i) {
        // The index is captured by value because the loop changes it while the threads run. It
        // also gives each caller its own title, so no caller can be served from another's cached
        // page vector.
        callers.emplace_back(
            [&, i] { outcomes[i] = read(plain_page("caller " + std::to_string(i))).model->outcome; });
    }
    // Callers that do not need the prototypes are not held up by the build.
    EXPECT_EQ(read(plain_page("Free porn")).model->outcome, TextOutcome::SkippedRulesPresent);
    // Comes after the read of the rule page on purpose: if that read waited for the build, the
    // test would hang there, since nothing else releases it.
    release.count_down();
    for (std::thread& caller : callers) caller.join();
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome, std::optional<TextOutcome>(TextOutcome::Signal));
    EXPECT_EQ(embedder->count(prototype_groups()[0].phrases[0]), 1U);
    // 69 phrases and four pages make 73 requests; the page decided by rules adds none.
    EXPECT_EQ(embedder->asked().size(), testing::prototype_phrase_count() + outcomes.size());
}

TEST(CosineSimilarity, WidthsDirectionAndClamping) {
    const std::vector<float> a(384, 0.5F);
    const std::vector<float> b(383, 0.5F);
    auto widths = inference::cosine_similarity(a, b);
    ASSERT_FALSE(widths);
    EXPECT_EQ(inference::to_string(widths.error()), "embedding widths differ: 384 and 383");
    auto zero =
        inference::cosine_similarity(std::vector<float>(3, 0.0F), std::vector<float>{1.0F, 2.0F, 3.0F});
    ASSERT_FALSE(zero);
    EXPECT_EQ(inference::to_string(zero.error()), "invalid embedding: a vector has no direction");
    // Two empty vectors have equal widths but still give an error, not a cosine of 0.
    EXPECT_FALSE(inference::cosine_similarity({}, {}));
    auto same = inference::cosine_similarity(a, a);
    ASSERT_TRUE(same);
    // Allows for rounding, as the result is summed over 384 terms.
    EXPECT_FLOAT_EQ(*same, 1.0F);
    auto opposite =
        inference::cosine_similarity(std::vector<float>{1.0F, 0.0F}, std::vector<float>{-3.0F, 0.0F});
    // Length cancels out: -3 / (1 * 3) = -1. An error would become 0 here and fail the comparison.
    EXPECT_EQ(opposite.value_or(0.0F), -1.0F);
}

}  // namespace
}  // namespace tamsel::context
