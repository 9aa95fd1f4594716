/*
 * Plain value types that carry stage results, with no logic beyond defaults and memberwise
 * equality. The smaller records nest into larger ones: hits, a model reading and a suppression
 * trace make up a TextReading, while contributions sit in findings and findings in a
 * ScrutinyReview. Optional members keep "no value" apart from a zero or an empty text. Equality
 * compares scores exactly and lists in order.
 */
#pragma once
// What each stage of the cascade read when it ran: the safe-mark and manual-block matches, the
// destination check, the two image models, the page's words and the personal scrutiny review.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/words.hpp"

#include "tamsel/domain/evidence.hpp"
#include "tamsel/domain/feature.hpp"
#include "tamsel/domain/media.hpp"

namespace tamsel::domain {

struct MarkMatch {
    Sha256Digest digest;  // of the marked media
    friend bool operator==(const MarkMatch&, const MarkMatch&) = default;
};

struct BlockMatch {
    Subject subject;  // the override subject that matched
    friend bool operator==(const BlockMatch&, const BlockMatch&) = default;
};

// The host travels with its answer because a check may return fewer results than hosts asked for;
// match by name, not by count.
struct DnsHostResult {
    std::string host;
    bool blocked = false;
    friend bool operator==(const DnsHostResult&, const DnsHostResult&) = default;
};

// Results in the order the destination check returned them.
struct DnsReading {
    std::vector<DnsHostResult> results;
    friend bool operator==(const DnsReading&, const DnsReading&) = default;
};

// The score lies in [0, 1]. A default reading holds 0, which looks the same as a real score of 0.
struct MarqoReading {
    float nsfw_score = 0.0F;
    friend bool operator==(const MarqoReading&, const MarqoReading&) = default;
};

struct AnatomyReading {
    Evidence exposed_anatomy;
    friend bool operator==(const AnatomyReading&, const AnatomyReading&) = default;
};

enum class ScrutinyOutcome : std::uint8_t { Normal = 0, Elevated = 1 };
constexpr auto enum_words(core::WordsOf<ScrutinyOutcome>) {
    return core::word_table<ScrutinyOutcome>("normal", "elevated");
}

struct ScrutinyContribution {
    Feature feature = Feature::BroadNsfw;
    double weight = 0.0;
    friend bool operator==(const ScrutinyContribution&, const ScrutinyContribution&) = default;
};

// The flag is stored beside the score and threshold, and nothing here ties them together, so
// whoever fills a finding must keep the three consistent.
struct ScrutinyFinding {
    std::string method;
    bool elevated = false;
    double score = 0.0;
    double threshold = 0.0;
    std::vector<ScrutinyContribution> contributions;
    friend bool operator==(const ScrutinyFinding&, const ScrutinyFinding&) = default;
};

struct ScrutinyReview {
    ScrutinyOutcome outcome = ScrutinyOutcome::Normal;
    std::vector<ScrutinyFinding> findings;
    friend bool operator==(const ScrutinyReview&, const ScrutinyReview&) = default;
};

enum class TextMode : std::uint8_t { Off = 0, Shadow = 1, Active = 2 };
constexpr auto enum_words(core::WordsOf<TextMode>) {
    return core::word_table<TextMode>("off", "shadow", "active");
}

enum class TextOutcome : std::uint8_t {
    SkippedRulesPresent = 0,
    SkippedNoText = 1,
    Below = 2,
    Hint = 3,
    Signal = 4,
    Unavailable = 5,
    Failed = 6,
};
constexpr auto enum_words(core::WordsOf<TextOutcome>) {
    return core::word_table<TextOutcome>("skipped_rules_present", "skipped_no_text", "below", "hint", "signal", "unavailable", "failed");
}

struct TextSignalHit {
    std::string rule_id;
    // The smaller number is the stronger one, so a hit left at its default is strong.
    std::uint8_t strength = 0;  // 0 strong, 1 supporting
    bool counted = false;
    std::optional<std::string> suppressed_by;
    friend bool operator==(const TextSignalHit&, const TextSignalHit&) = default;
};

struct TextModelReading {
    TextMode mode = TextMode::Off;
    TextOutcome outcome = TextOutcome::SkippedNoText;
    std::optional<float> score;
    // A FeatureSet would lose this: SuggestiveActs, BroadNsfw, SuggestiveActs stays three entries
    // here, but a set would hold two, with BroadNsfw (0) before SuggestiveActs (6).
    std::vector<Feature> features;  // in the model's order, repeats kept
    bool counted = false;
    std::string prototypes_version;
    std::optional<std::string> suppressed_by;
    std::optional<std::string> detail;
    friend bool operator==(const TextModelReading&, const TextModelReading&) = default;
};

struct SuppressorFiring {
    std::string suppressor;
    std::vector<std::string> cues;
    friend bool operator==(const SuppressorFiring&, const SuppressorFiring&) = default;
};

struct SuppressionTrace {
    std::string version;
    std::vector<SuppressorFiring> fired;
    std::vector<std::string> vetoed_by;
    friend bool operator==(const SuppressionTrace&, const SuppressionTrace&) = default;
};

struct TextReading {
    Evidence signal;
    std::vector<Feature> features;
    std::vector<TextSignalHit> fired;
    // Empty means that no model reading was recorded, which differs from a reading whose mode is
    // Off.
    std::optional<TextModelReading> model;
    std::optional<SuppressionTrace> suppression;
    friend bool operator==(const TextReading&, const TextReading&) = default;
};

}  // namespace tamsel::domain
