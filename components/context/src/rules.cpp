/*
 * Matches the rule table against a page's words and sums up the hits in one reading. analyze_rules
 * indexes the tokens, hides masked phrases, collects the kinds of source each rule matched in, and
 * decides last which hits count. text_reading_from_analysis takes the signal from the counted hits
 * alone, but reports the others as well. Suppression clears the counted flag on hits, so it has to
 * run between these two steps.
 */
#include "tamsel/context/rules.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "word_views.hpp"

namespace tamsel::context {
namespace {

// Splits at single spaces and returns at least one word, even for an empty phrase. A doubled space
// would give an empty word, which equals no token, so such a phrase could not match.
std::vector<std::string_view> words_of(std::string_view phrase) {
    std::vector<std::string_view> words;
    for (std::size_t start = 0;;) {
        const std::size_t space = phrase.find(' ', start);
        // On the last word `space` is npos; the count is then huge and substr clamps it to the
        // end.
        words.push_back(phrase.substr(start, space - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return words;
}

// `position` counts tokens within the source, not bytes.
struct Occurrence {
    std::uint32_t source = 0;
    std::uint32_t position = 0;
};

// The page's tokens, with an index from each token to where it stands, so that a phrase is looked
// for only where its first word is. Views point into the sources, which outlive the analysis.
class PageTokens {
public:
    explicit PageTokens(const std::vector<TextSource>& input) {
        m_sources.reserve(input.size());
        std::size_t bytes = 0;
        for (const TextSource& source : input) bytes += source.text.size();
        m_index.reserve(bytes / 8 + 1);
        // Going up through sources and positions leaves each index list sorted, which is what
        // gives occurrences() its order.
        for (std::uint32_t s = 0; s < input.size(); ++s) {
            Source source{input[s].kind, word_views(input[s].text), {}};
            // One byte per token, all visible at first.
            source.mask.assign(source.tokens.size(), 0);
            for (std::uint32_t p = 0; p < source.tokens.size(); ++p)
                m_index[source.tokens[p]].push_back({s, p});
            m_sources.push_back(std::move(source));
        }
    }

    // In source order, then position order; overlapping occurrences included.
    [[nodiscard]] std::vector<Occurrence> occurrences(std::string_view phrase) const {
        std::vector<Occurrence> found;
        const std::vector<std::string_view> words = words_of(phrase);
        const auto first = m_index.find(words.front());
        if (first == m_index.end()) return found;
        for (const Occurrence& at : first->second) {
            const auto& tokens = m_sources[at.source].tokens;
            // A phrase must end within its source: "link in bio" cannot start at position 4 of 5
            // tokens, as 4 + 3 > 5. So no match runs from one source into the next.
            if (at.position + words.size() > tokens.size()) continue;
            bool equal = true;
            // Starts at 1 because the index has already matched the first word.
            for (std::size_t j = 1; j < words.size() && equal; ++j)
                equal = tokens[at.position + j] == words[j];
            if (equal) found.push_back(at);
        }
        return found;
    }

    // One hidden token is enough to reject the whole occurrence. `at` must come from occurrences()
    // and `span` be that phrase's word count, or the range would run past the mask.
    [[nodiscard]] bool unmasked(const Occurrence& at, std::size_t span) const {
        const auto& mask = m_sources[at.source].mask;
        const auto begin = mask.begin() + at.position;
        return std::all_of(begin, begin + static_cast<std::ptrdiff_t>(span),
                           [](std::uint8_t b) { return b == 0; });
    }
    void mask(const Occurrence& at, std::size_t span) {
        std::fill_n(m_sources[at.source].mask.begin() + at.position, span, std::uint8_t{1});
    }
    [[nodiscard]] SourceKind kind(const Occurrence& at) const { return m_sources[at.source].kind; }

private:
    struct Source {
        SourceKind kind = SourceKind::Title;
        std::vector<std::string_view> tokens;
        std::vector<std::uint8_t> mask;  // 1 hides a token from every rule but the masking one
    };
    std::vector<Source> m_sources;
    std::unordered_map<std::string_view, std::vector<Occurrence>> m_index;
};

// Counts spaces plus one, which must agree with words_of: "link in bio" has two spaces and spans
// three tokens.
std::size_t span_of(std::string_view phrase) noexcept {
    return static_cast<std::size_t>(std::count(phrase.begin(), phrase.end(), ' ')) + 1;
}

// Keeps the kinds sorted and free of duplicates; std::includes in analyze_rules depends on that
// order.
void add_kind(SourceKinds& kinds, SourceKind kind) {
    const auto at = std::lower_bound(kinds.begin(), kinds.end(), kind);
    if (at == kinds.end() || *at != kind) kinds.insert(at, kind);
}

// Collects kinds, not occurrences: a word that stands ten times in the title adds one entry.
SourceKinds kinds_matching(const PageTokens& page, PhraseList phrases, bool honour_mask) {
    SourceKinds kinds;
    for (const std::string_view phrase : phrases) {
        const std::size_t span = span_of(phrase);
        for (const Occurrence& at : page.occurrences(phrase)) {
            if (!honour_mask || page.unmasked(at, span)) add_kind(kinds, page.kind(at));
        }
    }
    return kinds;
}

SourceKinds sources_of(const Rule& rule, const PageTokens& page) {
    if (rule.effect == RuleEffect::MasksOccurrence) {
        // The masking rule still sees the words it hid; a masking "both" pattern matches nothing.
        if (const auto* any = std::get_if<AnyPattern>(&rule.pattern))
            return kinds_matching(page, any->phrases, false);
        return {};
    }
    if (const auto* any = std::get_if<AnyPattern>(&rule.pattern))
        return kinds_matching(page, any->phrases, true);
    const auto& both = std::get<BothPattern>(rule.pattern);
    // The two halves may stand in different sources: a platform name in the title and "link in
    // bio" in the description make one hit that lists both kinds.
    SourceKinds platform = kinds_matching(page, both.platform, true);
    const SourceKinds promotion = kinds_matching(page, both.promotion, true);
    if (platform.empty() || promotion.empty()) return {};
    for (const SourceKind kind : promotion) add_kind(platform, kind);
    return platform;
}

// Sexual language and mature metadata map to no feature and act through the signal alone. Two
// kinds share AdultContentPromotion.
std::optional<domain::Feature> feature_of(RuleKind kind) noexcept {
    switch (kind) {
        case RuleKind::AdultPromotion:
        case RuleKind::UncensoredPrompt:
            return domain::Feature::AdultContentPromotion;
        case RuleKind::SubscriptionSolicitation:
            return domain::Feature::SubscriptionSolicitation;
        case RuleKind::NonsexualContext:
            return domain::Feature::NonsexualContext;
        case RuleKind::SexualLanguage:
        case RuleKind::MatureMetadata:
            return std::nullopt;
    }
    return std::nullopt;
}

// The nearest 32-bit floats.
constexpr float k_strong_confidence = 0.9F;
constexpr float k_counted_confidence = 0.7F;
constexpr float k_absent_confidence = 0.6F;
constexpr std::uint8_t k_counting_strength = 2;
constexpr std::uint8_t k_strong_strength = 3;

}  // namespace

// A plain scan over one token list, for callers without an index. It compares words as
// PageTokens::occurrences does, but knows nothing of masks.
std::vector<std::size_t> phrase_positions(const std::vector<std::string>& tokens, std::string_view phrase) {
    const std::vector<std::string_view> words = words_of(phrase);
    const std::size_t m = words.size();
    const std::size_t n = tokens.size();
    std::vector<std::size_t> positions;
    if (m > n) return positions;
    for (std::size_t i = 0; i + m <= n; ++i) {
        bool equal = true;
        for (std::size_t j = 0; j < m && equal; ++j) equal = tokens[i + j] == words[j];
        if (equal) positions.push_back(i);
    }
    return positions;
}

ContextAnalysis analyze_rules(const std::vector<TextSource>& input) {
    PageTokens page(input);
    const std::span<const Rule> rules = signal_rules();
    // A pass of its own, because the masking rule stands eighth in the table: in a single pass,
    // the rules above it would already have matched the "sex" in "sex trafficking".
    for (const Rule& rule : rules) {
        if (rule.effect != RuleEffect::MasksOccurrence) continue;
        if (const auto* any = std::get_if<AnyPattern>(&rule.pattern)) {
            for (const std::string_view phrase : any->phrases) {
                const std::size_t span = span_of(phrase);
                for (const Occurrence& at : page.occurrences(phrase)) page.mask(at, span);
            }
        }
    }

    struct Matched {
        SourceKinds kinds;
        const Rule* rule;
    };
    std::vector<Matched> matched;
    // Complete only once all rules have been matched, so negation is decided in the second loop
    // below.
    SourceKinds negated_kinds;
    for (const Rule& rule : rules) {
        SourceKinds kinds = sources_of(rule, page);
        if (kinds.empty()) continue;
        if (rule.effect == RuleEffect::NegatesField) {
            for (const SourceKind kind : kinds) add_kind(negated_kinds, kind);
        }
        matched.push_back({std::move(kinds), &rule});
    }

    ContextAnalysis analysis;
    // True as soon as there is one source, even if it contains no words.
    analysis.has_text = !input.empty();
    for (Matched& match : matched) {
        RuleHit hit;
        hit.sources = std::move(match.kinds);
        hit.rule = match.rule;
        // Masking and negating rules are recorded as hits too, but never reach the code that marks
        // a hit as counted.
        if (match.rule->effect == RuleEffect::Signal) {
            // A hit is negated only if every kind it was found in is negated. Found in title and
            // description with negation in the description alone, it still counts.
            hit.negated = match.rule->kind == RuleKind::SexualLanguage && !negated_kinds.empty() &&
                          std::includes(negated_kinds.begin(), negated_kinds.end(), hit.sources.begin(),
                                        hit.sources.end());
            hit.counted = !hit.negated && match.rule->strength >= k_counting_strength;
        }
        analysis.hits.push_back(std::move(hit));
    }
    return analysis;
}

domain::TextReading text_reading_from_analysis(const ContextAnalysis& analysis) {
    domain::TextReading reading;
    std::uint8_t strongest = 0;
    bool any_counted = false;
    domain::FeatureSet features;
    for (const RuleHit& hit : analysis.hits) {
        if (hit.counted) {
            any_counted = true;
            strongest = std::max(strongest, hit.rule->strength);
        }
        // Outside the test for counted, since a nonsexual-context hit never counts and yet has to
        // report its feature.
        if (const auto feature = feature_of(hit.rule->kind)) features.insert(*feature);
        reading.fired.push_back(
            {std::string(hit.rule->id), hit.rule->strength, hit.counted, hit.suppressed_by});
    }
    // The strongest counted hit alone sets the confidence: strengths 2 and 3 together give 0.9,
    // and two hits of strength 2 still give 0.7.
    if (any_counted) {
        reading.signal = domain::Evidence::present(strongest >= k_strong_strength ? k_strong_confidence
                                                                                  : k_counted_confidence);
    } else if (analysis.has_text) {
        // Text without a counted hit is weak evidence of absence. A page without text gets
        // neither, and the signal keeps its initial value.
        reading.signal = domain::Evidence::absent(k_absent_confidence);
    }
    reading.features.assign(features.begin(), features.end());
    reading.suppression = analysis.suppression;
    return reading;
}

}  // namespace tamsel::context
