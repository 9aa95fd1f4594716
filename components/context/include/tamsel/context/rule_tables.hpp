#pragma once
// The fixed vocabulary of the page-text analysis: the signal rules that find sexual language,
// adult promotion and the like (and two that recognise non-sexual uses of sexual words), the
// suppressors that recognise medical, retail and news pages from their cues, and the veto lists
// that refuse every suppression on adult and sex-education pages. Compiled-in constants, shared
// by every evaluation without locking; the fingerprint names their exact content.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "tamsel/core/words.hpp"
#include "tamsel/domain/feature.hpp"

namespace tamsel::context {

// A phrase is lowercase words separated by single spaces, matched word for word against tokens.
using PhraseList = std::span<const std::string_view>;

enum class RuleKind : std::uint8_t {
    SexualLanguage = 0,
    AdultPromotion = 1,
    SubscriptionSolicitation = 2,
    UncensoredPrompt = 3,
    MatureMetadata = 4,
    NonsexualContext = 5,
};
// The words are the names the table fingerprint writes.
constexpr auto enum_words(core::WordsOf<RuleKind>) {
    return core::word_table<RuleKind>("SexualLanguage", "AdultPromotion", "SubscriptionSolicitation",
                                      "UncensoredPrompt", "MatureMetadata", "NonsexualContext");
}

// Signal: a match is a hit that may count. MasksOccurrence: the rule's phrases hide their words
// from every other rule. NegatesField: sexual-language hits found only in the sources where the
// rule matches do not count.
enum class RuleEffect : std::uint8_t { Signal = 0, MasksOccurrence = 1, NegatesField = 2 };
constexpr auto enum_words(core::WordsOf<RuleEffect>) {
    return core::word_table<RuleEffect>("Signal", "MasksOccurrence", "NegatesField");
}

// Matches when one of the phrases occurs.
struct AnyPattern {
    PhraseList phrases;
};
// Matches when a platform phrase and a promotion phrase both occur, anywhere on the page.
struct BothPattern {
    PhraseList platform;
    PhraseList promotion;
};
using RulePattern = std::variant<AnyPattern, BothPattern>;

struct Rule {
    std::string_view id;
    RuleKind kind = RuleKind::SexualLanguage;
    std::uint8_t strength = 0;  // a hit counts only from 2; a counted hit from 3 raises the confidence
    RuleEffect effect = RuleEffect::Signal;
    RulePattern pattern;
};

enum class CueStrength : std::uint8_t { Strong = 0, Supporting = 1 };
constexpr auto enum_words(core::WordsOf<CueStrength>) {
    return core::word_table<CueStrength>("Strong", "Supporting");
}

// The parts of the page text that a vocabulary cue may search.
enum class ContextField : std::uint8_t {
    Title = 0,
    Description = 1,
    Keywords = 2,
    Breadcrumbs = 3,
    SiteName = 4
};
constexpr auto enum_words(core::WordsOf<ContextField>) {
    return core::word_table<ContextField>("Title", "Description", "Keywords", "Breadcrumbs", "SiteName");
}

enum class ShopFlag : std::uint8_t { PriceMarkup = 0, AddToCart = 1, Checkout = 2, ProductGrid = 3 };
constexpr auto enum_words(core::WordsOf<ShopFlag>) {
    return core::word_table<ShopFlag>("PriceMarkup", "AddToCart", "Checkout", "ProductGrid");
}

struct SchemaTypeTest {
    PhraseList names;
};
struct OgTypeTest {
    PhraseList values;
};
// Lowercase registrable domains without a leading dot.
struct HostSuffixTest {
    PhraseList suffixes;
};
struct ShopTest {
    ShopFlag flag = ShopFlag::PriceMarkup;
};
struct VocabularyTest {
    std::span<const ContextField> sources;
    PhraseList phrases;
};
using CueTest = std::variant<SchemaTypeTest, OgTypeTest, HostSuffixTest, ShopTest, VocabularyTest>;

struct Cue {
    std::string_view id;
    std::string_view family;  // cues of one family count once
    CueStrength strength = CueStrength::Strong;
    CueTest test;
};

// Both counts must be reached: distinct families among the fired Strong cues, and among all.
struct Requirement {
    std::size_t strong_families = 0;
    std::size_t families = 0;
};

struct Suppressor {
    std::string_view id;
    std::span<const Cue> cues;
    Requirement requirement;
    PhraseList rules;  // ids of the rules whose counted hits it cancels
    std::span<const domain::Feature> model_features;
};

inline constexpr std::string_view k_rules_version = "context-signals-v5";
inline constexpr std::string_view k_suppressors_version = "context-suppressors-v2";

// In evaluation order.
[[nodiscard]] std::span<const Rule> signal_rules() noexcept;
[[nodiscard]] std::span<const Suppressor> suppressors() noexcept;

// Searched as substrings of the lowercased page host.
[[nodiscard]] PhraseList adult_host_words() noexcept;
// Searched as phrases.
[[nodiscard]] PhraseList adult_vocabulary() noexcept;
[[nodiscard]] PhraseList sex_education_phrases() noexcept;

// The text the fingerprint hashes: both tables in their structural form, rules then suppressors.
[[nodiscard]] std::string rule_table_text();
[[nodiscard]] std::string rule_table_text(std::span<const Rule> rules,
                                          std::span<const Suppressor> suppressors);

// "rules=context-signals-v5;table=<FNV-1a-64 of the table text, hex>;suppressors=
// context-suppressors-v2;bare=<true|false>".
[[nodiscard]] std::string rule_table_fingerprint(bool bare);

// FNV-1a, 64 bits, over bytes.
[[nodiscard]] std::uint64_t fnv1a_64(std::string_view bytes) noexcept;

}  // namespace tamsel::context
