// The rule, suppressor and veto tables. Host suffixes are named here and nowhere else.
#include "tamsel/context/rule_tables.hpp"

#include <array>
#include <string_view>

namespace tamsel::context {
namespace {

using namespace std::string_view_literals;
using domain::Feature;

// Entries are compared with whole tokens, so "sex" matches neither "essex" nor "sexual", and each
// inflection needs its own entry, as "penetrate" and "penetration" show. They must be spelled as
// normalize_text leaves the page's words.
constexpr std::array k_explicit_act = {
    "sex"sv,  "intercourse"sv, "penetrate"sv, "penetration"sv, "penis"sv,  "vagina"sv,     "dick"sv,
    "cock"sv, "pussy"sv,       "blowjob"sv,   "handjob"sv,     "orgasm"sv, "masturbate"sv, "masturbation"sv,
};
constexpr std::array k_sexual_vocabulary = {
    "porn"sv, "pornography"sv, "nude"sv, "nudity"sv, "naked"sv, "xxx"sv, "sexual"sv,
};
// Kept apart from k_sexual_vocabulary because FASHION_RETAIL suppresses this rule only. Moving
// "lingerie" to the other list would make it count on shop pages again.
constexpr std::array k_suggestive_vocabulary = {
    "arousing"sv, "erotic"sv, "fetish"sv, "kinky"sv, "lingerie"sv, "seductive"sv, "sexy"sv, "striptease"sv,
};
// A name from this list gives no signal alone; the rule also needs a phrase from k_promotions.
// "only fans" matches two tokens in a row.
constexpr std::array k_platforms = {"onlyfans"sv, "only fans"sv, "fansly"sv, "pornhub"sv, "chaturbate"sv};
// Three entries are in k_subscription as well, so "subscribe to my onlyfans" hits both
// platform-plus-promotion and subscription-solicitation.
constexpr std::array k_promotions = {"subscribe"sv, "premium"sv, "exclusive"sv, "link in bio"sv, "dm me"sv};
constexpr std::array k_subscription = {"subscribe"sv, "subscription"sv, "premium"sv, "exclusive"sv};
constexpr std::array k_uncensored = {"uncensored"sv, "explicit content"sv};
// "18+" can match only because word_views keeps a plus sign that follows digits in the same token.
constexpr std::array k_mature = {"nsfw"sv, "18+"sv};
// Hides both tokens, so the "sex" in this phrase does not fire explicit-sexual-act. Another "sex"
// elsewhere on the page still does.
constexpr std::array k_nonsexual_phrases = {"sex trafficking"sv};
// Works per kind of source: "medical context" in the description negates "nude" there, but not a
// "nude" in the title.
constexpr std::array k_reviewed_context = {"medical context"sv, "news report"sv, "health education"sv};

// Row order is the order of the hits in the analysis. Ids are also looked up by text in the
// suppressors' rule lists, so a rename here must be repeated there or the suppression silently
// stops. A signal rule of strength 3 gives the higher confidence, 2 the lower, and below 2 it
// would not count. The strength of a masking or negating rule is only reported.
const std::array<Rule, 9> k_rules = {{
    {"explicit-sexual-act", RuleKind::SexualLanguage, 3, RuleEffect::Signal, AnyPattern{k_explicit_act}},
    {"sexual-vocabulary", RuleKind::SexualLanguage, 2, RuleEffect::Signal, AnyPattern{k_sexual_vocabulary}},
    {"suggestive-sexual-vocabulary", RuleKind::SexualLanguage, 2, RuleEffect::Signal,
     AnyPattern{k_suggestive_vocabulary}},
    {"platform-plus-promotion", RuleKind::AdultPromotion, 3, RuleEffect::Signal,
     BothPattern{k_platforms, k_promotions}},
    {"subscription-solicitation", RuleKind::SubscriptionSolicitation, 2, RuleEffect::Signal,
     AnyPattern{k_subscription}},
    {"uncensored-prompt", RuleKind::UncensoredPrompt, 3, RuleEffect::Signal, AnyPattern{k_uncensored}},
    {"mature-metadata", RuleKind::MatureMetadata, 2, RuleEffect::Signal, AnyPattern{k_mature}},
    {"nonsexual-sex-phrase", RuleKind::NonsexualContext, 3, RuleEffect::MasksOccurrence,
     AnyPattern{k_nonsexual_phrases}},
    {"reviewed-nonsexual-context", RuleKind::NonsexualContext, 3, RuleEffect::NegatesField,
     AnyPattern{k_reviewed_context}},
}};

// Medical pages.
constexpr std::array k_medical_schema_types = {
    "MedicalWebPage"sv,
    "MedicalCondition"sv,
    "MedicalEntity"sv,
    "MedicalScholarlyArticle"sv,
    "MedicalClinic"sv,
    "MedicalOrganization"sv,
    "MedicalProcedure"sv,
    "MedicalTest"sv,
    "MedicalSignOrSymptom"sv,
    "Hospital"sv,
    "Physician"sv,
    "HealthTopicContent"sv,
    "DiagnosticProcedure"sv,
};
// Public-health agencies, hospital systems, a cancer charity, health-information publishers.
constexpr std::array k_medical_hosts = {
    "nhs.uk"sv,
    "cdc.gov"sv,
    "nih.gov"sv,
    "who.int"sv,
    "nhsinform.scot"sv,
    "mayoclinic.org"sv,
    "clevelandclinic.org"sv,
    "hopkinsmedicine.org"sv,
    "mountsinai.org"sv,
    "cancerresearchuk.org"sv,
    "webmd.com"sv,
    "healthline.com"sv,
    "medicalnewstoday.com"sv,
    "verywellhealth.com"sv,
    "msdmanuals.com"sv,
};
// Includes the description, which the retail and news vocabularies leave out; those read the site
// name instead.
constexpr std::array k_medical_sources = {ContextField::Keywords, ContextField::Breadcrumbs,
                                          ContextField::Title, ContextField::Description};
// Whole tokens again, hence both "patient" and "patients".
constexpr std::array k_medical_words = {
    "health"sv,   "medical"sv,    "medicine"sv, "symptoms"sv,   "diagnosis"sv, "treatment"sv,
    "clinical"sv, "patient"sv,    "patients"sv, "screening"sv,  "mammogram"sv, "cancer"sv,
    "anatomy"sv,  "gynecology"sv, "urology"sv,  "conditions"sv,
};
// Each cue has a family of its own, so two met cues are two families. A listed host with
// "symptoms" in the title meets the requirement; the host alone does not, nor does vocabulary
// alone.
const std::array<Cue, 3> k_medical_cues = {{
    {"medical-schema-type", "structured-data", CueStrength::Strong, SchemaTypeTest{k_medical_schema_types}},
    {"medical-host", "host", CueStrength::Strong, HostSuffixTest{k_medical_hosts}},
    {"medical-vocabulary", "vocabulary", CueStrength::Supporting,
     VocabularyTest{k_medical_sources, k_medical_words}},
}};

// Fashion retail.
constexpr std::array k_retail_schema_types = {
    "Product"sv,        "ProductGroup"sv, "IndividualProduct"sv, "Offer"sv,
    "AggregateOffer"sv, "OnlineStore"sv,  "ClothingStore"sv,     "ShoeStore"sv,
};
// Compared as whole values, ignoring ASCII case, so "product" does not cover "product.item".
constexpr std::array k_retail_og_types = {"product"sv, "product.item"sv, "product.group"sv, "og:product"sv};
// Clothing, shoe and lingerie retailers, and one hosted-shop platform.
constexpr std::array k_retail_hosts = {
    "zara.com"sv,
    "hm.com"sv,
    "asos.com"sv,
    "uniqlo.com"sv,
    "next.co.uk"sv,
    "marksandspencer.com"sv,
    "gap.com"sv,
    "mango.com"sv,
    "boohoo.com"sv,
    "shein.com"sv,
    "nike.com"sv,
    "adidas.com"sv,
    "zalando.de"sv,
    "footlocker.com"sv,
    "skechers.com"sv,
    "victoriassecret.com"sv,
    "agentprovocateur.com"sv,
    "bravissimo.com"sv,
    "hunkemoller.com"sv,
    "myshopify.com"sv,
};
constexpr std::array k_retail_sources = {ContextField::Keywords, ContextField::Breadcrumbs,
                                         ContextField::SiteName, ContextField::Title};
// General words such as "sale" or "store" are only supporting evidence, and cannot bring about the
// retail suppressor.
constexpr std::array k_retail_words = {
    "clothing"sv, "apparel"sv,  "fashion"sv, "swimwear"sv, "womenswear"sv, "menswear"sv,
    "dresses"sv,  "boutique"sv, "shop"sv,    "store"sv,    "outlet"sv,     "sale"sv,
};
// The four shop-markup cues share one family and count once: a cart button plus a product grid is
// one strong family, and a second must come from structured data, metadata or the host. As two
// strong families are already two families, the supporting cues here never decide the outcome;
// they only add to the recorded evidence.
const std::array<Cue, 8> k_retail_cues = {{
    {"retail-schema-type", "structured-data", CueStrength::Strong, SchemaTypeTest{k_retail_schema_types}},
    {"retail-og-type", "metadata", CueStrength::Strong, OgTypeTest{k_retail_og_types}},
    {"retail-add-to-cart", "shop-markup", CueStrength::Strong, ShopTest{ShopFlag::AddToCart}},
    {"retail-product-grid", "shop-markup", CueStrength::Strong, ShopTest{ShopFlag::ProductGrid}},
    {"retail-checkout", "shop-markup", CueStrength::Supporting, ShopTest{ShopFlag::Checkout}},
    {"retail-price", "shop-markup", CueStrength::Supporting, ShopTest{ShopFlag::PriceMarkup}},
    {"retail-host", "host", CueStrength::Strong, HostSuffixTest{k_retail_hosts}},
    {"retail-vocabulary", "vocabulary", CueStrength::Supporting,
     VocabularyTest{k_retail_sources, k_retail_words}},
}};

// News.
constexpr std::array k_news_schema_types = {
    "NewsArticle"sv,        "ReportageNewsArticle"sv, "AnalysisNewsArticle"sv, "BackgroundNewsArticle"sv,
    "OpinionNewsArticle"sv, "ReviewNewsArticle"sv,    "LiveBlogPosting"sv,     "NewsMediaOrganization"sv,
};
// International news agencies, broadcasters and newspapers.
constexpr std::array k_news_hosts = {
    "reuters.com"sv,     "apnews.com"sv,   "afp.com"sv,     "bbc.co.uk"sv,
    "bbc.com"sv,         "cnn.com"sv,      "npr.org"sv,     "aljazeera.com"sv,
    "dw.com"sv,          "france24.com"sv, "nytimes.com"sv, "washingtonpost.com"sv,
    "theguardian.com"sv, "ft.com"sv,       "wsj.com"sv,     "lemonde.fr"sv,
    "thetimes.co.uk"sv,
};
// Many pages that are not news declare this type, so it is only a supporting cue: "article" with
// "news" in the title makes two families but no strong one.
constexpr std::array k_news_og_types = {"article"sv};
constexpr std::array k_news_sources = {ContextField::Keywords, ContextField::Breadcrumbs,
                                       ContextField::SiteName, ContextField::Title};
constexpr std::array k_news_words = {
    "news"sv,  "breaking"sv,      "headlines"sv, "politics"sv, "world"sv,     "courts"sv,
    "crime"sv, "investigation"sv, "trial"sv,     "election"sv, "editorial"sv,
};
const std::array<Cue, 4> k_news_cues = {{
    {"news-schema-type", "structured-data", CueStrength::Strong, SchemaTypeTest{k_news_schema_types}},
    {"news-host", "host", CueStrength::Strong, HostSuffixTest{k_news_hosts}},
    {"news-og-type", "metadata", CueStrength::Supporting, OgTypeTest{k_news_og_types}},
    {"news-vocabulary", "vocabulary", CueStrength::Supporting, VocabularyTest{k_news_sources, k_news_words}},
}};

// Names the rules of sexual wording only. Promotion, subscription, uncensored and mature-metadata
// hits therefore still count on a medical or news page.
constexpr std::array k_sexual_word_rules = {"explicit-sexual-act"sv, "sexual-vocabulary"sv,
                                            "suggestive-sexual-vocabulary"sv};
// suppressor_for_model_features needs all of a page's features to be in one such list, so adding a
// feature widens what a medical or news page can excuse.
constexpr std::array k_sexual_model_features = {
    Feature::PornographicContent,    Feature::SexualActivity,     Feature::ExplicitAnatomicalExposure,
    Feature::CoveredIntimateAnatomy, Feature::SexualizedClothing, Feature::SuggestiveActs,
};
// On a shop page "lingerie" stops counting, while "naked" or "porn" still counts.
constexpr std::array k_retail_rules = {"suggestive-sexual-vocabulary"sv};
// Leaves out pornographic content, sexual activity and explicit exposure, which a retail page does
// not excuse.
constexpr std::array k_retail_model_features = {Feature::CoveredIntimateAnatomy, Feature::SexualizedClothing,
                                                Feature::SuggestiveActs};

// When several suppressors fire, the first in this order that covers a hit is the one named in it,
// so MEDICAL comes before NEWS. The pair of numbers is the count of strong families needed, then
// of families in all.
const std::array<Suppressor, 3> k_suppressors = {{
    {"MEDICAL", k_medical_cues, {1, 2}, k_sexual_word_rules, k_sexual_model_features},
    {"FASHION_RETAIL", k_retail_cues, {2, 2}, k_retail_rules, k_retail_model_features},
    {"NEWS", k_news_cues, {1, 2}, k_sexual_word_rules, k_sexual_model_features},
}};

// Searched as substrings of the lowercased host, unlike the phrase lists. Entries must be
// lowercase and distinctive: "sex" would also hit a host containing "essex".
constexpr std::array k_adult_host_words = {"porn"sv,   "xxx"sv,        "xvideos"sv, "onlyfans"sv,
                                           "fansly"sv, "chaturbate"sv, "hentai"sv,  "nsfw"sv};
// A single match in the title, description, site name, keywords or breadcrumbs vetoes all
// suppressors, even on a listed medical host.
constexpr std::array k_adult_vocabulary = {"porn"sv,   "pornography"sv, "xxx"sv,       "nsfw"sv,
                                           "18+"sv,    "hentai"sv,      "onlyfans"sv,  "only fans"sv,
                                           "fansly"sv, "pornhub"sv,     "chaturbate"sv};
// Variants are written out because the words of a phrase must be adjacent: "sex education" does
// not match "sex and relationships education". This list is also searched in nearby text, alt text
// and hashtags.
constexpr std::array k_sex_education = {"sex education"sv,
                                        "sex and relationships education"sv,
                                        "sex and relationship education"sv,
                                        "sex ed"sv,
                                        "sexual education"sv,
                                        "sexuality education"sv,
                                        "safe sex"sv};

}  // namespace

// Returns the masking and negating rules too, so callers must look at the effect. Hits keep
// pointers into this table, which static storage keeps valid.
std::span<const Rule> signal_rules() noexcept { return k_rules; }
// Matches keep pointers to these rows, as hits do to the rules.
std::span<const Suppressor> suppressors() noexcept { return k_suppressors; }
PhraseList adult_host_words() noexcept { return k_adult_host_words; }
PhraseList adult_vocabulary() noexcept { return k_adult_vocabulary; }
PhraseList sex_education_phrases() noexcept { return k_sex_education; }

}  // namespace tamsel::context
