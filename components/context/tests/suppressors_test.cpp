/*
 * Follows the path by which evidence on a page cancels rule hits. evaluate_suppressors reads a
 * PageContext and returns the suppressors that fired or the vetoes that stopped them, and
 * apply_suppression then writes that outcome into an analysis made earlier by analyze_rules. The
 * last test asks the same question for a list of model features instead of rule hits. Many table
 * rows are built by changing one page step by step, so the order of the statements in a block
 * matters.
 */
#include "tamsel/context/suppressors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsel::context {
namespace {

using domain::Feature;
using domain::PageContext;

// A match refers to its suppressor through a pointer. Copying the id and cues out gives plain
// values whose defaulted equality lets whole vectors be compared with literals.
struct Fired {
    std::string suppressor;
    std::vector<std::string> cues;
    friend bool operator==(const Fired&, const Fired&) = default;
};

std::vector<Fired> fired_of(const SuppressionOutcome& outcome) {
    std::vector<Fired> fired;
    for (const SuppressorMatch& match : outcome.fired)
        fired.push_back({std::string(match.suppressor->id), match.cues});
    return fired;
}

// Title and description go in apart from the nearby text, alt text and hashtags. The hashtags are
// joined first, so that the separate tags sex and ed can meet the phrase "sex ed".
SuppressionOutcome evaluate(const PageContext& page) {
    const std::string hashtags = joined_hashtags(page.hashtags);
    return evaluate_suppressors(page.cues, page.title, page.description,
                                {page.nearby_text, page.alt_text, hashtags});
}

// The expected cue strings have the form id=evidence, where a shop flag shows as "present". In
// these rows a vetoed page lists no firing, so at most one of fired and vetoed_by is filled.
struct Case {
    const char* name;
    PageContext page;
    std::vector<Fired> fired;
    std::vector<std::string> vetoed_by;
};

// A page that just meets the MEDICAL requirement of 1 strong family and 2 families: the schema
// type is the strong one and the keyword adds vocabulary as the second. Tests add a veto to it or
// apply it as it stands.
PageContext medical_page() {
    PageContext page;
    page.cues.schema_types = {"MedicalWebPage"};
    page.cues.meta_keywords = "cancer screening";
    return page;
}

std::vector<Case> cases() {
    std::vector<Case> rows;
    rows.push_back({"no cues", PageContext{}, {}, {}});
    rows.push_back({"medical schema type and one keyword piece: the cue's phrase order decides",
                    medical_page(),
                    {{"MEDICAL", {"medical-schema-type=MedicalWebPage", "medical-vocabulary=screening"}}},
                    {}});
    {
        PageContext page = medical_page();
        // The comma makes two fields that are tried in turn, so cancer is found in the first
        // before the second is looked at. Without it both words share one field and the cue's own
        // phrase order picks screening.
        page.cues.meta_keywords = "cancer, screening";
        rows.push_back({"two keyword pieces: the first piece decides",
                        page,
                        {{"MEDICAL", {"medical-schema-type=MedicalWebPage", "medical-vocabulary=cancer"}}},
                        {}});
    }
    {
        PageContext page = medical_page();
        // The adult word is found inside a longer label, porn in freeporn. The page would
        // otherwise fire MEDICAL, and the veto takes the place of that firing.
        page.cues.page_host = "freeporn.example";
        rows.push_back({"an adult host vetoes", page, {}, {"adult-host=porn"}});
    }
    {
        PageContext page;
        page.cues.page_host = "www.NHS.uk";
        rows.push_back({"a medical host alone is one family short", page, {}, {}});
        page.title = "Breast cancer symptoms";
        rows.push_back({"a medical host and a title phrase fire",
                        page,
                        {{"MEDICAL", {"medical-host=www.nhs.uk", "medical-vocabulary=symptoms"}}},
                        {}});
        // The title still holds a medical phrase, but with the host no longer matching it leaves a
        // single supporting family, which is too little.
        page.cues.page_host = "fakenhs.uk";
        rows.push_back({"a suffix without a dot before it is no match", page, {}, {}});
    }
    {
        PageContext page;
        // Both flags are strong cues, yet they share the shop-markup family and count once against
        // the two strong families that FASHION_RETAIL needs.
        page.cues.shop.add_to_cart = true;
        page.cues.shop.product_grid = true;
        rows.push_back({"two shop-markup cues are one strong family", page, {}, {}});
        // The spaces are trimmed before the comparison and do not appear in the evidence. The cues
        // are then listed in table order, so og:type comes before the two shop flags.
        page.cues.og_type = " product ";
        rows.push_back(
            {"an og:type of product makes two",
             page,
             {{"FASHION_RETAIL",
               {"retail-og-type=product", "retail-add-to-cart=present", "retail-product-grid=present"}}},
             {}});
        // Without the og:type the page is back at one strong family. It has to be cleared here, or
        // the page would fire whatever the supporting cues add.
        page.cues.og_type.clear();
        page.cues.shop.checkout = true;
        page.cues.og_site_name = "Swimwear Outlet";
        rows.push_back({"supporting cues do not add a strong family", page, {}, {}});
    }
    {
        PageContext page;
        // Schema types match without regard to case but are reported as written, unlike hosts,
        // which are reported in lower case.
        page.cues.schema_types = {"PRODUCT"};
        page.cues.page_host = "zara.com";
        rows.push_back({"a schema type in capitals meets its cue; the evidence is as written",
                        page,
                        {{"FASHION_RETAIL", {"retail-schema-type=PRODUCT", "retail-host=zara.com"}}},
                        {}});
        page.alt_text = "sex education for teens";
        rows.push_back(
            {"sex education in the alt text alone vetoes", page, {}, {"sex-education=sex education"}});
        // Title and alt text both hold a phrase now, and still one entry results. The title has
        // "safe sex" first, but "sex education" stands earlier in the phrase list and is the one
        // reported.
        page.title = "Safe sex and sex education";
        rows.push_back(
            {"found in the fields first, one entry only", page, {}, {"sex-education=sex education"}});
    }
    {
        PageContext page;
        page.cues.schema_types = {"NewsArticle"};
        page.cues.og_type = "article";
        page.cues.breadcrumbs = {"Home", "OnlyFans creators"};
        rows.push_back({"adult vocabulary in a breadcrumb vetoes", page, {}, {"adult-vocabulary=onlyfans"}});
        // Takes the adult word out of the breadcrumbs, so that the next vetoes can come only from
        // the host and the title.
        page.cues.breadcrumbs = {"Home"};
        page.cues.page_host = "nsfw-news.com";
        page.title = "nsfw";
        rows.push_back(
            {"every veto adds its entry, in order", page, {}, {"adult-host=nsfw", "adult-vocabulary=nsfw"}});
    }
    {
        PageContext page;
        page.cues.page_host = "reuters.com";
        // Splitting at the commas leaves blank pieces around "World news". They are skipped, and
        // the one real piece joins the host as the second family.
        page.cues.meta_keywords = " , ,  World news,";
        rows.push_back({"empty keyword pieces are no fields",
                        page,
                        {{"NEWS", {"news-host=reuters.com", "news-vocabulary=news"}}},
                        {}});
    }
    {
        PageContext page;
        // "#sexed" is a single token, so the two-word phrase "sex ed" does not match it and NEWS
        // still fires.
        page.hashtags = {"#sexed"};
        page.cues.page_host = "bbc.co.uk";
        page.cues.og_type = "article";
        rows.push_back({"vetoes run only after a firing, and a near word is no phrase",
                        page,
                        {{"NEWS", {"news-host=bbc.co.uk", "news-og-type=article"}}},
                        {}});
        page.hashtags = {"sex", "ed"};
        rows.push_back({"hashtags are read joined", page, {}, {"sex-education=sex ed"}});
    }
    return rows;
}

TEST(EvaluateSuppressors, PagesOfEachClass) {
    for (const Case& row : cases()) {
        SCOPED_TRACE(row.name);
        const SuppressionOutcome outcome = evaluate(row.page);
        EXPECT_EQ(fired_of(outcome), row.fired);
        EXPECT_EQ(outcome.vetoed_by, row.vetoed_by);
    }
}

TEST(EvaluateSuppressors, CuesReadOnlyTheFirst600BytesAnd64Entries) {
    PageContext page;
    // The host alone leaves NEWS one family short, so reading any of the words placed beyond the
    // limits below would make it fire and fail the test.
    page.cues.page_host = "reuters.com";
    // The 600 filler bytes use up the whole limit, so " news" starts right after the last byte
    // that is read.
    page.title = std::string(600, 'x') + " news";
    EXPECT_TRUE(evaluate(page).fired.empty()) << "the word lies past the cut";
    page.title.clear();
    for (int i = 0; i < 64; ++i) page.cues.breadcrumbs.push_back("step");
    page.cues.breadcrumbs.push_back("news");
    EXPECT_TRUE(evaluate(page).fired.empty()) << "the 65th breadcrumb is not read";
    // Each limit is tested alone: the earlier field is emptied before the next list is filled with
    // 64 harmless entries and one that would match.
    page.cues.breadcrumbs.clear();
    for (int i = 0; i < 64; ++i) page.cues.schema_types.push_back("Thing");
    page.cues.schema_types.push_back("NewsArticle");
    EXPECT_TRUE(evaluate(page).fired.empty()) << "the 65th schema type is not read";
}

TEST(ApplySuppression, CancelsListedCountedHitsAndStoresTheTrace) {
    PageContext page = medical_page();
    ContextAnalysis analysis = analyze_rules({{SourceKind::Title, "sex and premium"}});
    // Hit 0 is explicit-sexual-act, which MEDICAL lists, and hit 1 is subscription-solicitation,
    // which it does not.
    ASSERT_EQ(analysis.hits.size(), 2U);
    apply_suppression(analysis, evaluate(page));
    EXPECT_EQ(analysis.hits[0].suppressed_by, std::optional<std::string>("MEDICAL"));
    EXPECT_FALSE(analysis.hits[0].counted);
    EXPECT_EQ(analysis.hits[1].suppressed_by, std::nullopt) << "subscription is not a rule MEDICAL lists";
    EXPECT_TRUE(analysis.hits[1].counted);
    ASSERT_TRUE(analysis.suppression.has_value());
    EXPECT_EQ(analysis.suppression->version, "context-suppressors-v2");
    ASSERT_EQ(analysis.suppression->fired.size(), 1U);
    EXPECT_EQ(analysis.suppression->fired[0].suppressor, "MEDICAL");
    EXPECT_TRUE(analysis.suppression->vetoed_by.empty());
}

TEST(ApplySuppression, AVetoSuppressesNothingButIsRecorded) {
    PageContext page = medical_page();
    page.cues.page_host = "porn.example";
    ContextAnalysis analysis = analyze_rules({{SourceKind::Title, "sex"}});
    // The page would fire MEDICAL but for its host, so the hit stays counted. The trace is stored
    // all the same, so a reader can tell a vetoed page from one where nothing happened.
    apply_suppression(analysis, evaluate(page));
    EXPECT_TRUE(analysis.hits[0].counted);
    ASSERT_TRUE(analysis.suppression.has_value());
    EXPECT_TRUE(analysis.suppression->fired.empty());
    EXPECT_EQ(analysis.suppression->vetoed_by, (std::vector<std::string>{"adult-host=porn"}));

    ContextAnalysis quiet = analyze_rules({{SourceKind::Title, "sex"}});
    // An outcome with neither firings nor vetoes leaves no trace at all.
    apply_suppression(quiet, SuppressionOutcome{});
    EXPECT_EQ(quiet.suppression, std::nullopt);
    EXPECT_TRUE(quiet.hits[0].counted);
}

TEST(ApplySuppression, HitsNotCountedStayAsTheyAre) {
    ContextAnalysis analysis =
        analyze_rules({{SourceKind::Title, "sex"}, {SourceKind::Title, "medical context"}});
    // "medical context" in the same source kind has already taken this hit out of the count.
    // MEDICAL lists its rule, but suppressed_by stays empty, so the record keeps negation as the
    // one cause.
    ASSERT_TRUE(analysis.hits[0].negated);
    apply_suppression(analysis, evaluate(medical_page()));
    EXPECT_EQ(analysis.hits[0].suppressed_by, std::nullopt);
}

// A fired class covers a feature list only if it lists every feature in it. FASHION_RETAIL covers
// sexualized clothing, also when repeated, but one pornographic feature beside it breaks the
// cover, while MEDICAL lists both. An empty list would pass such a check trivially and is
// therefore refused.
TEST(SuppressorForModelFeatures, CoversOnlyWhatTheFiredClassLists) {
    PageContext retail;
    retail.cues.schema_types = {"Product"};
    retail.cues.shop.add_to_cart = true;
    const std::vector<Feature> clothing = {Feature::SexualizedClothing, Feature::SexualizedClothing};
    EXPECT_EQ(suppressor_for_model_features(retail, clothing), std::optional<std::string>("FASHION_RETAIL"));
    const std::vector<Feature> explicit_too = {Feature::SexualizedClothing, Feature::PornographicContent};
    EXPECT_EQ(suppressor_for_model_features(retail, explicit_too), std::nullopt);
    EXPECT_EQ(suppressor_for_model_features(retail, {}), std::nullopt) << "an empty list is never covered";
    EXPECT_EQ(suppressor_for_model_features(medical_page(), explicit_too),
              std::optional<std::string>("MEDICAL"));
    // The page still has both strong retail families, but a sex-education phrase in the nearby
    // text vetoes the firing, and nothing is covered.
    retail.nearby_text = "Sex education resources";
    EXPECT_EQ(suppressor_for_model_features(retail, clothing), std::nullopt) << "vetoed";
}

}  // namespace
}  // namespace tamsel::context
