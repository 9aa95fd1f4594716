#include "tamsel/context/rules.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::context {
namespace {

struct RuleSource {
    SourceKind kind = SourceKind::Title;
    std::vector<std::string> tokens;
    std::vector<std::uint8_t> mask;  // 1 hides a token from every rule but the masking one
};

std::vector<std::string_view> words_of(std::string_view phrase) {
    std::vector<std::string_view> words;
    for (std::size_t start = 0;;) {
        const std::size_t space = phrase.find(' ', start);
        words.push_back(phrase.substr(start, space - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return words;
}

std::size_t span_of(std::string_view phrase) noexcept {
    return static_cast<std::size_t>(std::count(phrase.begin(), phrase.end(), ' ')) + 1;
}

void add_kind(SourceKinds& kinds, SourceKind kind) {
    const auto at = std::lower_bound(kinds.begin(), kinds.end(), kind);
    if (at == kinds.end() || *at != kind) kinds.insert(at, kind);
}

bool unmasked_occurrence(const RuleSource& source, std::string_view phrase) {
    const std::size_t m = span_of(phrase);
    for (const std::size_t at : phrase_positions(source.tokens, phrase)) {
        const auto begin = source.mask.begin() + static_cast<std::ptrdiff_t>(at);
        if (std::all_of(begin, begin + static_cast<std::ptrdiff_t>(m), [](std::uint8_t b) { return b == 0; }))
            return true;
    }
    return false;
}

SourceKinds kinds_matching(const std::vector<RuleSource>& sources, PhraseList phrases, bool honour_mask) {
    SourceKinds kinds;
    for (const RuleSource& source : sources) {
        const bool found = std::any_of(phrases.begin(), phrases.end(), [&](std::string_view phrase) {
            return honour_mask ? unmasked_occurrence(source, phrase)
                               : !phrase_positions(source.tokens, phrase).empty();
        });
        if (found) add_kind(kinds, source.kind);
    }
    return kinds;
}

SourceKinds sources_of(const Rule& rule, const std::vector<RuleSource>& sources) {
    if (rule.effect == RuleEffect::MasksOccurrence) {
        // The masking rule still sees the words it hid; a masking "both" pattern matches nothing.
        if (const auto* any = std::get_if<AnyPattern>(&rule.pattern))
            return kinds_matching(sources, any->phrases, false);
        return {};
    }
    if (const auto* any = std::get_if<AnyPattern>(&rule.pattern))
        return kinds_matching(sources, any->phrases, true);
    const auto& both = std::get<BothPattern>(rule.pattern);
    SourceKinds platform = kinds_matching(sources, both.platform, true);
    const SourceKinds promotion = kinds_matching(sources, both.promotion, true);
    if (platform.empty() || promotion.empty()) return {};
    for (const SourceKind kind : promotion) add_kind(platform, kind);
    return platform;
}

void mask_occurrences(RuleSource& source, PhraseList phrases) {
    for (const std::string_view phrase : phrases) {
        const std::size_t m = span_of(phrase);
        for (const std::size_t at : phrase_positions(source.tokens, phrase)) {
            std::fill_n(source.mask.begin() + static_cast<std::ptrdiff_t>(at), m, std::uint8_t{1});
        }
    }
}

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
    std::vector<RuleSource> sources;
    sources.reserve(input.size());
    for (const TextSource& source : input) {
        std::vector<std::string> tokens = tokenize(source.text);
        std::vector<std::uint8_t> mask(tokens.size(), 0);
        sources.push_back({source.kind, std::move(tokens), std::move(mask)});
    }

    const std::span<const Rule> rules = signal_rules();
    for (const Rule& rule : rules) {
        if (rule.effect != RuleEffect::MasksOccurrence) continue;
        if (const auto* any = std::get_if<AnyPattern>(&rule.pattern)) {
            for (RuleSource& source : sources) mask_occurrences(source, any->phrases);
        }
    }

    struct Matched {
        SourceKinds kinds;
        const Rule* rule;
    };
    std::vector<Matched> matched;
    SourceKinds negated_kinds;
    for (const Rule& rule : rules) {
        SourceKinds kinds = sources_of(rule, sources);
        if (kinds.empty()) continue;
        if (rule.effect == RuleEffect::NegatesField) {
            for (const SourceKind kind : kinds) add_kind(negated_kinds, kind);
        }
        matched.push_back({std::move(kinds), &rule});
    }

    ContextAnalysis analysis;
    analysis.has_text = !input.empty();
    for (Matched& match : matched) {
        RuleHit hit;
        hit.sources = std::move(match.kinds);
        hit.rule = match.rule;
        if (match.rule->effect == RuleEffect::Signal) {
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
        if (const auto feature = feature_of(hit.rule->kind)) features.insert(*feature);
        reading.fired.push_back(
            {std::string(hit.rule->id), hit.rule->strength, hit.counted, hit.suppressed_by});
    }
    if (any_counted) {
        reading.signal = domain::Evidence::present(strongest >= k_strong_strength ? k_strong_confidence
                                                                                  : k_counted_confidence);
    } else if (analysis.has_text) {
        reading.signal = domain::Evidence::absent(k_absent_confidence);
    }
    reading.features.assign(features.begin(), features.end());
    reading.suppression = analysis.suppression;
    return reading;
}

}  // namespace tamsel::context
