/*
 * Pins the context rule tables as data: which signal rules and suppressors exist, in what order,
 * with which strengths, requirements and word lists, and how the whole is written out as text and
 * hashed. Small helpers fetch a row or cue by id, and the table tests compare its fields with
 * literals. The fingerprint tests build on one another: the hash function alone, then the text
 * that is fed to it, then the finished string, and last the effect of edits on copied rows. A
 * deliberate change to a table therefore needs the matching literals here changed with it.
 */
#include "tamsel/context/rule_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::context {
namespace {

std::vector<std::string_view> rule_ids() {
    std::vector<std::string_view> ids;
    for (const Rule& rule : signal_rules()) ids.push_back(rule.id);
    return ids;
}

// The id must name an existing row, because the result of find_if is dereferenced without
// comparing it with end. The cue lookup below has the same precondition.
const Suppressor& suppressor(std::string_view id) {
    const auto rows = suppressors();
    return *std::find_if(rows.begin(), rows.end(), [&](const Suppressor& s) { return s.id == id; });
}

const Cue& cue(const Suppressor& row, std::string_view id) {
    return *std::find_if(row.cues.begin(), row.cues.end(), [&](const Cue& c) { return c.id == id; });
}

TEST(RuleTables, RowsInEvaluationOrder) {
    EXPECT_EQ(rule_ids(), (std::vector<std::string_view>{
                              "explicit-sexual-act", "sexual-vocabulary", "suggestive-sexual-vocabulary",
                              "platform-plus-promotion", "subscription-solicitation", "uncensored-prompt",
                              "mature-metadata", "nonsexual-sex-phrase", "reviewed-nonsexual-context"}));
    std::vector<std::string_view> ids;
    for (const Suppressor& row : suppressors()) ids.push_back(row.id);
    EXPECT_EQ(ids, (std::vector<std::string_view>{"MEDICAL", "FASHION_RETAIL", "NEWS"}));
    // Requirements count families, not cues: several cues of one family add up to one.
    EXPECT_EQ(suppressor("FASHION_RETAIL").requirement.strong_families, 2U);
    EXPECT_EQ(suppressor("MEDICAL").requirement.families, 2U);
}

TEST(RuleTables, EveryRuleAndSuppressorNamesKnownRules) {
    const std::vector<std::string_view> ids = rule_ids();
    for (const Suppressor& row : suppressors()) {
        for (const std::string_view rule : row.rules) {
            // Suppressors refer to rules by plain id strings, so the compiler cannot catch a
            // misspelt one. This check does, and the message names both the row and the id.
            EXPECT_NE(std::find(ids.begin(), ids.end(), rule), ids.end()) << row.id << " lists " << rule;
        }
    }
}

// Strength decides whether a cue can count towards strong_families. The same kind of evidence may
// differ by class: an og:type is strong for FASHION_RETAIL but only supporting for NEWS.
TEST(RuleTables, CueStrengths) {
    const Suppressor& retail = suppressor("FASHION_RETAIL");
    EXPECT_EQ(cue(retail, "retail-add-to-cart").strength, CueStrength::Strong);
    EXPECT_EQ(cue(retail, "retail-product-grid").strength, CueStrength::Strong);
    EXPECT_EQ(cue(retail, "retail-checkout").strength, CueStrength::Supporting);
    EXPECT_EQ(cue(retail, "retail-price").strength, CueStrength::Supporting);
    EXPECT_EQ(cue(retail, "retail-og-type").strength, CueStrength::Strong);
    EXPECT_EQ(cue(suppressor("NEWS"), "news-og-type").strength, CueStrength::Supporting);
}

// Lowercase registrable domains: two or three labels of letters, digits and hyphens.
bool is_registrable_domain(std::string_view host) {
    const auto dots = std::count(host.begin(), host.end(), '.');
    if (dots < 1 || dots > 2 || host.front() == '.' || host.back() == '.') return false;
    if (host.find("..") != std::string_view::npos) return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

TEST(RuleTables, HostSuffixListsHoldDistinctRegistrableDomains) {
    struct Row {
        std::string_view suppressor;
        std::string_view cue;
        std::size_t size;
    };
    // The sizes are exact, so adding or dropping a host means changing the number here as well.
    constexpr Row rows[] = {
        {"MEDICAL", "medical-host", 15}, {"FASHION_RETAIL", "retail-host", 20}, {"NEWS", "news-host", 17}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cue);
        // std::get by type throws if the cue holds another kind of test, so this line also checks
        // that the cue matches on host suffixes.
        const auto& list = std::get<HostSuffixTest>(cue(suppressor(row.suppressor), row.cue).test).suffixes;
        EXPECT_EQ(list.size(), row.size);
        std::vector<std::string_view> sorted(list.begin(), list.end());
        std::sort(sorted.begin(), sorted.end());
        // Sorting puts equal hosts side by side, so a result of end means that the list holds no
        // duplicate.
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        for (const std::string_view host : list) EXPECT_TRUE(is_registrable_domain(host)) << host;
    }
}

TEST(RuleTables, VetoListsInOrder) {
    EXPECT_EQ(adult_host_words().size(), 8U);
    EXPECT_EQ(adult_vocabulary().size(), 11U);
    // An ASSERT, not an EXPECT, since front and back below must not run on an empty list.
    ASSERT_EQ(sex_education_phrases().size(), 7U);
    EXPECT_EQ(sex_education_phrases().front(), "sex education");
    EXPECT_EQ(sex_education_phrases().back(), "safe sex");
}

// The expected numbers are the well-known 64-bit FNV-1a results for these inputs. With the hash
// settled here, a changed table fingerprint points to the table text.
TEST(RuleTableFingerprint, Fnv1a64) {
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ULL);
}

TEST(RuleTableFingerprint, TableTextInItsStructuralForm) {
    // Checks fragments, not the whole text. The start and end show that the rules come first and
    // the suppressors last, and the fragment with "}][Suppressor" shows that the two lists follow
    // each other with nothing between them.
    const std::string text = rule_table_text();
    EXPECT_TRUE(text.starts_with(
        R"([Rule { id: "explicit-sexual-act", kind: SexualLanguage, strength: 3, effect: Signal, pattern: Any(["sex", "intercourse", "penetrate", "penetration", "penis", "vagina", "dick", "cock", "pussy", "blowjob", "handjob", "orgasm", "masturbate", "masturbation"]) }, Rule { id: "sexual-vocabulary", )"));
    EXPECT_NE(
        text.find(
            R"(pattern: Both { platform: ["onlyfans", "only fans", "fansly", "pornhub", "chaturbate"], promotion: ["subscribe", "premium", "exclusive", "link in bio", "dm me"] } })"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            R"(effect: NegatesField, pattern: Any(["medical context", "news report", "health education"]) }][Suppressor { id: "MEDICAL", cues: [Cue { id: "medical-schema-type", family: "structured-data", strength: Strong, test: SchemaType(["MedicalWebPage", )"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            R"(Cue { id: "medical-vocabulary", family: "vocabulary", strength: Supporting, test: Vocabulary { sources: [Keywords, Breadcrumbs, Title, Description], phrases: ["health", )"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            R"("conditions"] } }], requirement: Requirement { strong_families: 1, families: 2 }, rules: ["explicit-sexual-act", "sexual-vocabulary", "suggestive-sexual-vocabulary"], model_features: [PornographicContent, SexualActivity, ExplicitAnatomicalExposure, CoveredIntimateAnatomy, SexualizedClothing, SuggestiveActs] }, Suppressor { id: "FASHION_RETAIL", )"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            R"(Cue { id: "retail-add-to-cart", family: "shop-markup", strength: Strong, test: Shop(AddToCart) })"),
        std::string::npos);
    EXPECT_TRUE(text.ends_with(
        R"(model_features: [PornographicContent, SexualActivity, ExplicitAnatomicalExposure, CoveredIntimateAnatomy, SexualizedClothing, SuggestiveActs] }])"));
}

TEST(RuleTableFingerprint, StableTextAndItsForm) {
    // The hash of today's tables: a change of any row, entry or order must show up here.
    EXPECT_EQ(
        rule_table_fingerprint(false),
        "rules=context-signals-v5;table=e8663d11a75bb972;suppressors=context-suppressors-v2;bare=false");
    EXPECT_TRUE(rule_table_fingerprint(true).ends_with(";bare=true"));
}

TEST(RuleTableFingerprint, ChangesWhenARuleOrAnOrderChanges) {
    const std::vector<Rule> rules(signal_rules().begin(), signal_rules().end());
    const std::vector<Suppressor> rows(suppressors().begin(), suppressors().end());
    // The copies must first hash to the same value as the built-in tables. Otherwise the
    // inequalities below would hold for any edit and prove nothing.
    const std::uint64_t base = fnv1a_64(rule_table_text(rules, rows));
    EXPECT_EQ(base, fnv1a_64(rule_table_text()));

    std::vector<Rule> stronger = rules;
    // Index 1 is sexual-vocabulary, whose strength is 2, so 3 is a real change.
    stronger[1].strength = 3;
    EXPECT_NE(fnv1a_64(rule_table_text(stronger, rows)), base);

    std::vector<Rule> swapped = rules;
    std::swap(swapped[1], swapped[2]);
    EXPECT_NE(fnv1a_64(rule_table_text(swapped, rows)), base);

    constexpr std::array fewer_words = {std::string_view("sex")};
    std::vector<Rule> shorter = rules;
    // Cuts the fourteen words of explicit-sexual-act to one, while its id, kind and strength stay,
    // so only the word list can move the hash.
    shorter[0].pattern = AnyPattern{fewer_words};
    EXPECT_NE(fnv1a_64(rule_table_text(shorter, rows)), base);

    std::vector<Suppressor> easier = rows;
    // Index 1 is FASHION_RETAIL, which asks for 2 strong families. Lowering that to 1 must show in
    // the hash just as a rule change does.
    easier[1].requirement.strong_families = 1;
    EXPECT_NE(fnv1a_64(rule_table_text(rules, easier)), base);
}

}  // namespace
}  // namespace tamsel::context
