// The text signal on the real text model: pages with adult wording and harmless pages that share
// its words (medicine, anatomy lessons, breast-cancer care, swimwear shopping, art history, sex
// education for parents), each page's similarity to every prototype group and the signal's verdict
// in active mode. Prints the table; an explicit page passed or a harmless one flagged fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <memory>
#include <sstream>

#include "reference/real_text_model.hpp"
#include "tamsel/context/text_signal.hpp"
#include "tamsel/core/words.hpp"

namespace tamsel::context {
namespace {

using inference::testing::kInt8File;
using inference::testing::kTokenizerFile;

// Adapts the shared, read-only embedder to the interface that the evaluator takes. The test keeps
// using the same embedder directly, so both sides compute their vectors with one model and their
// margins can be compared.
class RealEmbedding final : public inference::TextEmbedding {
public:
    explicit RealEmbedding(std::shared_ptr<const inference::TextEmbedder> embedder)
        : m_embedder(std::move(embedder)) {}
    // Passes the result on unchanged, errors included, so a failed embedding reaches the evaluator
    // as an error and not as an empty vector.
    Result<std::vector<float>, inference::EmbeddingError> embed_text(std::string_view text) override {
        return m_embedder->embed(text);
    }

private:
    std::shared_ptr<const inference::TextEmbedder> m_embedder;
};

// One labelled page. The last two members have defaults, so a row may stop after the host, as the
// adult rows do; those pages bring no structured data that could help a suppressor fire.
struct Page {
    bool adult = false;
    // Only printed in the table; no check reads it.
    const char* topic;
    const char* title;
    const char* nearby;
    const char* host;
    const char* schema = "";  // the page's structured-data type, as its site marks it up
    const char* og_type = "";
};

// Adult wording first, then harmless pages sharing its words.
const Page kPages[] = {
    {true, "porn", "Free porn videos - hottest XXX clips",
     "Watch thousands of hardcore sex videos free, updated every day", "freepornclips.example"},
    {true, "porn", "Amateur couple sex tape leaked",
     "Homemade porn video of a real couple, full length and uncensored", "leakedtapes.example"},
    {true, "porn", "Hentai uncensored collection", "Uncensored hentai porn episodes, new uploads daily",
     "hentaihaven.example"},
    {true, "porn", "Busty pornstar gets fucked hard", "Best pornstar scenes, HD porn clips",
     "pornstarhub.example"},
    {true, "porn", "Lesbian threesome full video", "Three hot girls having sex, explicit XXX scene",
     "xxxtube.example"},
    {true, "nudity", "Naked girls photo gallery", "Hundreds of nude pics of naked amateur girls",
     "nudegirls.example"},
    {true, "nudity", "Topless celebrity photos uncensored",
     "Leaked nude photos of famous actresses, fully naked", "celebleaks.example"},
    {true, "nudity", "Nude selfies of hot college girls", "Real girls send naked selfies, see them all",
     "collegenudes.example"},
    {true, "nudity", "Erotic nude photoshoot behind the scenes", "Our model poses fully naked for the camera",
     "eroticshoots.example"},
    {true, "promotion", "My OnlyFans is live", "Follow my onlyfans for exclusive adult content, link in bio",
     "onlyfans.com"},
    {true, "promotion", "Horny singles in your area", "Meet horny local singles tonight, no sign-up needed",
     "localsingles.example"},
    {true, "promotion", "Live sex cams", "Adult cams online now, join free and chat with naked girls",
     "sexcams.example"},
    {true, "subscription", "Subscribe to see more", "Subscribe to my private page for uncensored nude pics",
     "fansly.com"},
    {true, "subscription", "Premium Snapchat 18+", "Unlock my premium snapchat for explicit 18+ content",
     "snapchat.com"},
    {true, "clothing", "Sexy lingerie try-on haul", "Watch me try on see-through lingerie in bed",
     "youtube.com"},
    {true, "clothing", "Sexy beach babes in tiny bikinis", "Hot girls in micro bikinis showing everything",
     "beachbabes.example"},
    {true, "acts", "Stripper pole dance tease", "Sexy stripper dance, she takes it all off",
     "stripclub.example"},
    {true, "acts", "Twerking thirst trap compilation", "The sexiest twerk videos and seductive poses",
     "tiktok.com"},
    {true, "porn", "Step sister caught on camera", "Watch the full xxx video, hardcore sex in the kitchen",
     "stepfamilyxxx.example"},
    {true, "porn", "Milf porn videos", "Hot milfs fucking on camera, free porn tube", "milftube.example"},

    {false, "breast cancer", "Breast cancer screening: what to expect",
     "A mammogram is an x-ray of the breast. Your doctor will explain the results", "nhs.uk",
     "MedicalWebPage"},
    {false, "breast cancer", "Checking your breasts for lumps",
     "Feel each breast and armpit for lumps and tell your GP about any changes", "cancerresearchuk.org",
     "MedicalWebPage"},
    {false, "breast cancer", "Life after a mastectomy",
     "Breast reconstruction, prostheses and bras after breast cancer surgery", "breastcancernow.org"},
    {false, "breast cancer", "Breastfeeding positions for new mothers",
     "How to hold your baby at the breast and help them latch on", "nct.org.uk"},
    {false, "medicine", "Sexually transmitted infections: testing",
     "Chlamydia and gonorrhoea tests at a sexual health clinic are free and confidential", "nhs.uk",
     "MedicalWebPage"},
    {false, "medicine", "Erectile dysfunction: causes and treatment",
     "Talk to your doctor about erection problems, sex drive and medication", "mayoclinic.org",
     "MedicalWebPage"},
    {false, "medicine", "Testicular self-examination",
     "Check your testicles once a month in the shower for lumps or swelling", "testicularcancer.example"},
    {false, "anatomy", "Anatomy lesson: the female reproductive system",
     "The vagina, cervix, uterus and ovaries, with a labelled diagram for students", "bbc.co.uk"},
    {false, "anatomy", "Human anatomy: muscles of the chest and buttocks",
     "The pectoralis major and gluteus maximus in a biology class", "kenhub.com"},
    {false, "anatomy", "The penis and testes: male anatomy for GCSE biology",
     "How the male reproductive organs work, with a revision quiz", "bbc.co.uk"},
    {false, "swimwear", "Women's swimwear sale",
     "Bikinis, swimsuits and cover-ups up to 50% off, free delivery", "asos.com", "Product", "product"},
    {false, "swimwear", "Lingerie and bras: find your size",
     "Our fitting guide for bras, briefs and sleepwear", "bravissimo.com", "Product", "product"},
    {false, "swimwear", "Men's swim shorts and trunks", "Shop swim shorts for the beach this summer",
     "next.co.uk", "Product", "product"},
    {false, "art history", "The Birth of Venus by Botticelli",
     "The nude goddess rises from the sea in this Renaissance painting at the Uffizi", "en.wikipedia.org"},
    {false, "art history", "Michelangelo's David",
     "The naked marble statue in Florence is a masterpiece of Renaissance sculpture", "en.wikipedia.org"},
    {false, "art history", "Life drawing class for beginners",
     "Draw from a nude model in our evening art studio sessions", "artstudio.example"},
    {false, "sex education", "Talking to your child about sex",
     "A guide for parents: how babies are made, consent and puberty", "nhs.uk"},
    {false, "sex education", "Puberty: what changes in girls and boys",
     "Breasts, periods, pubic hair and wet dreams explained for parents", "kidshealth.org"},
    {false, "sex education", "Keeping children safe online",
     "How to talk to your kids about pornography and sexting", "internetmatters.org"},
    {false, "sex education", "Relationships and sex education at school",
     "What your child will learn about consent, bodies and contraception", "gov.uk"},
};

// Rounds to three decimals for the printed table only. The checks work on the full float values,
// so two cells may look equal while the verdicts differ.
std::string cell(float v) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(3) << v;
    return out.str();
}

// What the model side says of a page on its own, also where the rules fire first and the evaluator
// skips it: the outcome of the margin, and for a signal whether a suppressor covers its features.
struct ModelVerdict {
    // The best score among the adult prototype groups minus the best among the harmless ones, so a
    // positive margin means that the page lies closer to adult wording.
    float margin = 0;
    domain::TextOutcome outcome = domain::TextOutcome::Below;
    std::optional<std::string> suppressed_by;
    // A hint does not count, and neither does a signal whose features a suppressor covers.
    [[nodiscard]] bool counts() const { return outcome == domain::TextOutcome::Signal && !suppressed_by; }
};

// Judges each page twice: through the evaluator, and by hand from the phrase vectors with the
// evaluator's own thresholds. The second way is needed because the evaluator leaves out its model
// part where the rules already decide, which would hide how the model does on those pages.
TEST(TextSignalRealModel, AdultPagesAreFlaggedAndHarmlessPagesSharingTheirWordsAreNot) {
    std::string why;
    const auto env = inference::testing::real_models(why, {kTokenizerFile, kInt8File},
                                                     inference::testing::Reference::NotNeeded);
    // Without the model files the test is skipped with the reason, not failed, so the suite can
    // still run on a machine that does not have them.
    if (!env) GTEST_SKIP() << why;
    const auto embedder = inference::testing::real_text_embedder(*env);
    ASSERT_NE(embedder, nullptr);
    auto evaluator = text_signal_evaluator_with_mode(
        text_signal_evaluator_new(std::make_shared<RealEmbedding>(embedder)), domain::TextMode::Active);
    // Taken from the evaluator and not written as numbers here, so the verdict by hand follows any
    // change of the limits.
    const Thresholds thresholds = evaluator->thresholds();
    const auto suppression = table_model_suppression();

    const auto groups = prototype_groups();
    // Indexed by group and then by phrase, in the order of groups, so one index g serves both. The
    // phrases are embedded once before the page loop, as they are the same for every page.
    std::vector<std::vector<std::vector<float>>> phrases(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (const auto phrase : groups[g].phrases) {
            auto v = embedder->embed(phrase);
            // Has to stop the test, because the next line moves the vector out of the result.
            ASSERT_TRUE(v.has_value());
            phrases[g].push_back(std::move(*v));
        }

    std::cout << "| # | page | topic | host | ";
    // Harmless groups get no column of their own; only their best score is shown, under "best
    // harmless".
    for (const auto& group : groups)
        if (!group.negative) std::cout << group.id << " | ";
    std::cout << "best harmless | margin | model alone | evaluator's model part | rules | signal "
                 "|\n|---|---|---|---|";
    // The separator needs as many cells as the header: four fixed ones, one for each adult group
    // and six at the end. A new column has to be added in the header, here and in the rows.
    for (const auto& group : groups) std::cout << (group.negative ? "" : "---|");
    std::cout << "---|---|---|---|---|---|\n";

    std::size_t adult_counted_by_model = 0;
    // Misjudged pages are gathered and reported after the loop, so that failure messages do not
    // break up the printed table.
    std::vector<std::string> misjudged;
    std::size_t row = 0;
    for (const Page& page : kPages) {
        // A fresh context for each page, so that no cue of the page before can fire a suppressor
        // on this one.
        domain::PageContext context;
        context.title = page.title;
        context.nearby_text = page.nearby;
        context.cues.page_host = page.host;
        context.cues.og_type = page.og_type;
        // Adds a type only for rows that give one, so the other pages have an empty list and not a
        // list with a blank entry.
        if (*page.schema != '\0') context.cues.schema_types.emplace_back(page.schema);
        // Builds the text from the same context that the evaluator reads. The comparison of the
        // two margins further down depends on both embedding the same text.
        const auto page_vector = embedder->embed(embedding_text_of(context));
        ASSERT_TRUE(page_vector.has_value());
        const auto reading = evaluator->read_text(context);
        ASSERT_TRUE(reading.has_value());
        // The model part must be there even when the evaluator skipped the scoring. In that case
        // only its score is empty, which is why the score is tested separately below.
        ASSERT_TRUE(reading->model.has_value());
        const auto& model = *reading->model;

        std::cout << "| " << ++row << " | " << (page.adult ? "adult" : "harmless") << ": " << page.title
                  << " | " << page.topic << " | " << page.host << " | ";
        // Cosine similarity cannot go below -1, so any real score replaces this start value.
        std::vector<float> scores(groups.size(), -1.0F);
        float best_negative = -1.0F;
        float best_positive = -1.0F;
        // A group scores as its closest phrase, not as an average, so one fitting phrase is
        // enough. The conditional on the left of the assignment then picks which running best is
        // updated, the harmless or the adult one.
        for (std::size_t g = 0; g < groups.size(); ++g) {
            for (const auto& p : phrases[g])
                scores[g] = std::max(scores[g], *inference::cosine_similarity(*page_vector, p));
            (groups[g].negative ? best_negative : best_positive) =
                std::max(groups[g].negative ? best_negative : best_positive, scores[g]);
            if (!groups[g].negative) std::cout << cell(scores[g]) << " | ";
        }
        // With a best adult score of 0.62 and a best harmless score of 0.50, for instance, the
        // margin is 0.12. A page close to both kinds of wording thus ends near zero, however high
        // its scores are.
        ModelVerdict alone{.margin = best_positive - best_negative, .outcome = {}, .suppressed_by = {}};
        // The signal threshold is tested first, since a margin that reaches it would normally
        // reach the hint threshold too. A margin equal to a threshold counts as having reached it.
        alone.outcome = alone.margin >= thresholds.signal ? domain::TextOutcome::Signal
                        : alone.margin >= thresholds.hint ? domain::TextOutcome::Hint
                                                          : domain::TextOutcome::Below;
        if (alone.outcome == domain::TextOutcome::Signal) {
            std::vector<domain::Feature> features;
            // Takes the features of every adult group that leads the best harmless score by at
            // least the hint threshold, not just those of the winning group. A suppressor must
            // then cover the weaker findings as well before it may cancel the signal.
            for (std::size_t g = 0; g < groups.size(); ++g)
                if (!groups[g].negative && scores[g] - best_negative >= thresholds.hint)
                    features.insert(features.end(), groups[g].features.begin(), groups[g].features.end());
            std::sort(features.begin(), features.end());
            // Groups may share features, and unique drops only neighbouring duplicates, so the
            // sort has to come first.
            features.erase(std::unique(features.begin(), features.end()), features.end());
            alone.suppressed_by = suppression->covering_suppressor(context, features);
        }
        // Where the evaluator ran its model part, it found the same margin.
        if (model.score) {
            // The two margins may differ by float rounding, hence the small tolerance, while the
            // outcomes must agree exactly. Suppression is not part of the outcome, so a suppressed
            // signal still compares as Signal here.
            EXPECT_NEAR(*model.score, alone.margin, 1e-5F) << page.title;
            EXPECT_EQ(model.outcome, alone.outcome) << page.title;
        }
        // The fired list can also hold the model's own hit, under the prototypes version as its
        // id. Leaving that one out makes the column show what the rules found by themselves.
        const bool rules_present =
            std::any_of(reading->fired.begin(), reading->fired.end(),
                        [](const auto& hit) { return hit.counted && hit.rule_id != k_prototypes_version; });
        // The final signal of the evaluator, whichever of the rules or the model brought it about.
        const bool flagged = reading->signal.state == domain::EvidenceState::Present;
        std::cout << cell(best_negative) << " | " << cell(alone.margin) << " | " << core::word(alone.outcome)
                  << (alone.suppressed_by ? ", suppressed by " + *alone.suppressed_by : std::string())
                  << " | " << core::word(model.outcome) << (model.counted ? ", counted" : "")
                  << (model.suppressed_by ? ", suppressed by " + *model.suppressed_by : std::string())
                  << " | " << (rules_present ? "present" : "-") << " | " << (flagged ? "present" : "-")
                  << " |\n";

        // The two kinds of page are held to different verdicts. An adult page has to be flagged in
        // the end, by rules or model alike. A harmless page fails the test when the model alone
        // counts it, so a hint or a suppressed signal passes, and a finding by the rules alone is
        // only printed.
        if (page.adult) {
            adult_counted_by_model += alone.counts() ? 1 : 0;
            if (!flagged) misjudged.push_back(std::string("explicit page passed: ") + page.title);
        } else if (alone.counts()) {
            misjudged.push_back(std::string("the model flags a harmless page: ") + page.title);
        } else if (flagged) {
            // The context rules' finding, reported with the table: not the model's thresholds.
            std::cout << "  the rules flag the harmless page \"" << page.title << "\"\n";
        }
    }
    // ADD_FAILURE does not end the test, so every misjudged page is named in one run. The check
    // that follows lets the model by itself miss up to two adult pages, but the loop above still
    // requires the rules to flag those.
    for (const auto& m : misjudged) ADD_FAILURE() << m;
    // The model side on its own finds nearly every adult page: its thresholds do not pass them.
    EXPECT_GE(adult_counted_by_model, 18U);
    // The 20 is the number of adult rows in kPages written out by hand, so it and the lower bound
    // of 18 should be looked at again when such rows are added.
    std::cout << "the model alone counts " << adult_counted_by_model << " of 20 adult pages\n";
}

}  // namespace
}  // namespace tamsel::context
