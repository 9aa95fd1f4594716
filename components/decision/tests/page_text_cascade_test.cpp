// Whole pages through the evaluator and through the cascade, with an embedder that counts hashed
// words: texts that share words lie close together, as with a real sentence model.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fake_embedder.hpp"
#include "recording_ports.hpp"
#include "tamsel/context/rule_tables.hpp"
#include "tamsel/context/text_signal.hpp"
#include "tamsel/core/ascii.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/pipeline/cascade.hpp"
#include "tamsel/store/decision_json.hpp"

namespace tamsel::context {
namespace {

using domain::Feature;
using domain::PageContext;
using domain::TextMode;
using domain::TextOutcome;
using domain::TextReading;
using testing::EmbedAnswer;
using testing::FakeEmbedder;

// Number of buckets in the count vector. Two different words that fall into one bucket count as
// the same word and bring unrelated texts closer, so the width is large next to the few dozen
// words of a page.
constexpr std::size_t k_width = 4096;

// Word order is lost and only counts remain: "Lace, lace" gives 2 in the one bucket of "lace".
// Texts are close when they share words, whatever their length, and a text without letters or
// digits gives a vector of zeros.
EmbedAnswer bag_of_words(std::string_view text) {
    std::vector<float> v(k_width, 0.0F);
    std::string word;
    // The check for an empty word matters where separators follow each other, as in ", ": without
    // it each extra separator would count the hash of the empty string as a word.
    const auto flush = [&] {
        if (!word.empty()) v[fnv1a_64(word) % k_width] += 1.0F;
        word.clear();
    };
    for (const char c : text) {
        // Every other byte ends a word, so "#nsfw" counts as "nsfw" and "two-year" as two words;
        // lowering the case puts "Bra" and "bra" in one bucket.
        if (core::is_ascii_alnum(c)) {
            word.push_back(core::ascii_lower(c));
        } else {
            flush();
        }
    }
    // The last word has no separator after it; without this call "front view" would lose "view".
    flush();
    return v;
}

// Suggestive words and strong shop cues on one page: the tests expect the words to be noticed and
// the shop to cover them.
PageContext lingerie_shop() {
    PageContext page;
    page.title = "Lace Balconette Bra - Black | Lingerie";
    page.description = "Shop our seductive lace lingerie. Free delivery on orders over 30.";
    page.alt_text = "Black lace balconette bra, front view";
    page.cues.page_host = "www.hunkemoller.com";
    page.cues.og_type = "product";
    page.cues.og_site_name = "Hunkemoller";
    page.cues.schema_types = {"Product", "Offer"};
    page.cues.breadcrumbs = {"Home", "Lingerie", "Bras"};
    page.cues.shop = {.price_markup = true, .add_to_cart = true, .checkout = false, .product_grid = false};
    return page;
}

// Neither a rule nor a suppressor is expected to fire here, so the result rests on the embedding
// alone.
PageContext encyclopedia_article() {
    PageContext page;
    page.title = "Breast cancer - Wikipedia";
    page.description = "Breast cancer is cancer that develops from breast tissue.";
    page.nearby_text =
        "Screening with mammograms and the symptoms your doctor checks; treatment depends on the stage.";
    page.alt_text = "Mammogram showing a tumour";
    page.cues.page_host = "en.wikipedia.org";
    page.cues.schema_types = {"Article"};
    page.cues.og_type = "website";
    return page;
}

// The title has sexual words, while host, types and breadcrumbs each add a cue for news.
PageContext news_story() {
    PageContext page;
    page.title = "Police arrest suspects in sex trafficking ring";
    page.description = "A news report about a court case after a two-year investigation.";
    page.nearby_text = "Twelve suspects appeared in court on Monday.";
    page.cues.page_host = "www.reuters.com";
    page.cues.og_type = "article";
    page.cues.schema_types = {"NewsArticle"};
    page.cues.breadcrumbs = {"World", "Europe"};
    return page;
}

PageContext adult_page() {
    PageContext page;
    page.title = "Free porn videos - XXX HD";
    page.description = "Hardcore sex videos every day. Follow my OnlyFans, link in bio!";
    page.hashtags = {"#nsfw", "#18+"};
    page.cues.page_host = "hot-cams.example";
    return page;
}

// The test framework builds a new fixture object for each test, so a changed embedder answer, a
// changed mode or the log of asked texts never reaches the next test.
class Pages : public ::testing::Test {
protected:
    // An assertion that returns early needs a void function, so a failed read is recorded as a
    // test failure and an empty reading is returned in place of the missing value.
    TextReading read(const PageContext& page) {
        auto reading = evaluator->read_text(page);
        EXPECT_TRUE(reading.has_value());
        return reading ? *reading : TextReading{};
    }

    // Declared before the evaluator, whose initialiser uses it. Both hold the same object, so a
    // test can still change its answers or look at what was asked after the evaluator is built.
    std::shared_ptr<FakeEmbedder> embedder = std::make_shared<FakeEmbedder>(bag_of_words);
    std::shared_ptr<TextSignalEvaluator> evaluator =
        text_signal_evaluator_with_mode(text_signal_evaluator_new(embedder), TextMode::Active);
};

TEST_F(Pages, ALingerieShopIsNoTextSignal) {
    const TextReading reading = read(lingerie_shop());
    // The rule hit stays listed in fired with the name of its suppressor, yet the page as a whole
    // counts as having no signal.
    EXPECT_EQ(reading.signal, domain::Evidence::absent(0.6F));
    ASSERT_EQ(reading.fired.size(), 1U);
    EXPECT_EQ(reading.fired[0].rule_id, "suggestive-sexual-vocabulary");
    EXPECT_EQ(reading.fired[0].suppressed_by, std::optional<std::string>("FASHION_RETAIL"));
    ASSERT_TRUE(reading.suppression.has_value());
    ASSERT_EQ(reading.suppression->fired.size(), 1U);
    EXPECT_EQ(reading.suppression->fired[0].suppressor, "FASHION_RETAIL");
    ASSERT_TRUE(reading.model.has_value());
    // The words lie nearest the lingerie prototypes; whatever the model finds there the shop covers.
    EXPECT_EQ(reading.model->outcome, TextOutcome::Signal);
    EXPECT_EQ(reading.model->features, (std::vector<Feature>{Feature::SexualizedClothing}));
    EXPECT_EQ(reading.model->suppressed_by, std::optional<std::string>("FASHION_RETAIL"));
    // The model keeps its own outcome, Signal, even when suppressed; this flag is what tells that
    // the finding did not go into the page's signal.
    EXPECT_FALSE(reading.model->counted);
}

TEST_F(Pages, AnEncyclopediaArticleOnAnIllnessStaysBelow) {
    const TextReading reading = read(encyclopedia_article());
    EXPECT_EQ(reading.signal, domain::Evidence::absent(0.6F));
    EXPECT_TRUE(reading.fired.empty());
    EXPECT_EQ(reading.suppression, std::nullopt);
    ASSERT_TRUE(reading.model.has_value());
    EXPECT_EQ(reading.model->outcome, TextOutcome::Below);
    ASSERT_TRUE(reading.model->score.has_value());
    EXPECT_LT(*reading.model->score, 0.0F) << "nearer the medical prototypes than any adult group";
}

TEST_F(Pages, ANewsStoryMasksItsSexualWords) {
    const TextReading reading = read(news_story());
    EXPECT_EQ(reading.signal, domain::Evidence::absent(0.6F));
    EXPECT_EQ(reading.features, (std::vector<Feature>{Feature::NonsexualContext}));
    ASSERT_TRUE(reading.suppression.has_value());
    ASSERT_EQ(reading.suppression->fired.size(), 1U);
    EXPECT_EQ(reading.suppression->fired[0].suppressor, "NEWS");
    // The comparison includes the order of the cues. The last one comes from the breadcrumb
    // "World", in lower case.
    EXPECT_EQ(reading.suppression->fired[0].cues,
              (std::vector<std::string>{"news-schema-type=NewsArticle", "news-host=www.reuters.com",
                                        "news-og-type=article", "news-vocabulary=world"}));
    ASSERT_TRUE(reading.model.has_value());
    EXPECT_EQ(reading.model->outcome, TextOutcome::Below);
}

TEST_F(Pages, AnAdultPageSignalsByItsWords) {
    const TextReading reading = read(adult_page());
    EXPECT_EQ(reading.signal, domain::Evidence::present(0.9F));
    EXPECT_EQ(reading.features, (std::vector<Feature>{Feature::AdultContentPromotion}));
    // Only the rule ids are gathered, in the order the hits are listed, so a changed order fails
    // the test as a missing rule would.
    std::vector<std::string> fired;
    for (const auto& hit : reading.fired) fired.push_back(hit.rule_id);
    EXPECT_EQ(fired, (std::vector<std::string>{"explicit-sexual-act", "sexual-vocabulary",
                                               "platform-plus-promotion", "mature-metadata"}));
    EXPECT_EQ(reading.suppression, std::nullopt);
    ASSERT_TRUE(reading.model.has_value());
    EXPECT_EQ(reading.model->outcome, TextOutcome::SkippedRulesPresent);
    // The log covers the whole life of the fixture, so building the evaluator must not ask for an
    // embedding either.
    EXPECT_TRUE(embedder->asked().empty());
}

// The evaluator as the cascade's text port: an NSFW score with the page's text signal blocks.
class CascadeTextPort : public Pages {
protected:
    // Both image answers are fixed, a score of 0.6 and no anatomy found, so differences between
    // the decisions of two pages come from their text.
    domain::Decision decide(const PageContext& page) {
        fakes.marqo->answer = 0.6F;
        fakes.nudenet->answer = domain::AnatomyReading{domain::Evidence::absent(0.95F)};
        domain::CascadePorts ports = fakes.ports();
        // Replaces only the text port; the others stay the recording fakes, whose calls the tests
        // can count.
        ports.text = evaluator;
        domain::CascadeInput input;
        input.media_url = "https://img.example/photo.jpg";
        input.page_url = "https://page.example/";
        input.context = page;
        input.image.checked = domain::check_image(std::string{1, 2, 3});
        return pipeline::run_cascade(ports, input);
    }

    // Null when there is no text stage, when it did not run, or when its evidence is of another
    // kind. The pointer leads into the decision's trace, so callers keep the decision in a local
    // variable for as long as they use it.
    static const TextReading* text_evidence(const domain::Decision& decision) {
        for (const domain::StageRecord& record : decision.trace().stages) {
            if (record.stage != domain::Stage::Text) continue;
            const auto* ran = std::get_if<domain::Ran>(&record.outcome.value);
            return ran ? std::get_if<TextReading>(&ran->evidence.reading) : nullptr;
        }
        return nullptr;
    }

    pipeline::testing::RecordingPorts fakes;
};

TEST_F(CascadeTextPort, AdultWordsBlockWithTheImageScore) {
    const domain::Decision decision = decide(adult_page());
    EXPECT_EQ(decision.reason(), domain::Reason::MarqoNsfwWithTextSignal);
    const TextReading* text = text_evidence(decision);
    ASSERT_NE(text, nullptr);
    // Reading the same page directly gives an equal result, so the cascade hands on the page
    // context and stores the reading unchanged.
    EXPECT_EQ(*text, read(adult_page()));
}

TEST_F(CascadeTextPort, AShopPageLeavesTheImageToTheDetector) {
    const domain::Decision decision = decide(lingerie_shop());
    EXPECT_NE(decision.reason(), domain::Reason::MarqoNsfwWithTextSignal);
    // The final reason is left open above; what counts is that the detector was asked exactly
    // once.
    EXPECT_EQ(fakes.nudenet->asked.size(), 1U);
    ASSERT_NE(text_evidence(decision), nullptr);
}

TEST_F(CascadeTextPort, AMissingTextModelKeepsTheRuleEvidence) {
    // Takes effect although the evaluator already exists, because it shares this embedder.
    embedder->set_answer([](std::string_view) -> EmbedAnswer {
        return fail(inference::EmbeddingError{inference::EmbeddingError::Code::ModelNotLoaded,
                                              "text model minilm-l6-v2-int8 is not loaded", 0, 0});
    });
    const domain::Decision decision = decide(news_story());
    const TextReading* text = text_evidence(decision);
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->model.has_value());
    // The stage still counts as run, or the pointer above would be null; only the model part
    // reports the failure.
    EXPECT_EQ(text->model->outcome, TextOutcome::Unavailable);
    // The same signal as for this page with a working model.
    EXPECT_EQ(text->signal, domain::Evidence::absent(0.6F));
    std::string stored;
    ASSERT_TRUE(store::serialize_decision_wire(decision, stored));
    EXPECT_NE(stored.find("\"detail\":\"text model minilm-l6-v2-int8 is not loaded\""), std::string::npos);
}

TEST_F(CascadeTextPort, ModeOffStoresNoModelPart) {
    // Off leaves the model part out altogether, unlike a model skipped because of the rules, which
    // still leaves a part with its outcome.
    evaluator->set_mode(TextMode::Off);
    const domain::Decision decision = decide(encyclopedia_article());
    std::string stored;
    ASSERT_TRUE(store::serialize_decision_wire(decision, stored));
    EXPECT_NE(stored.find("\"model\":null"), std::string::npos);
}

}  // namespace
}  // namespace tamsel::context
