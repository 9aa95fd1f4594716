#pragma once
// Page classes that explain sexual words (medical, fashion retail, news), recognised from the
// page's cues and wording; a fired class cancels the hits of the rules it lists and covers the
// text-model features it lists. Adult and sex-education pages veto every suppression. Pure
// computation: every text is cut to 600 bytes and every list to 64 entries before it is read.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/context/rule_tables.hpp"
#include "tamsel/context/rules.hpp"
#include "tamsel/domain/feature.hpp"
#include "tamsel/domain/page_context.hpp"

namespace tamsel::context {

inline constexpr std::size_t k_cue_text_limit = 600;  // bytes of every text a cue reads
inline constexpr std::size_t k_cue_list_limit = 64;   // keyword pieces, breadcrumbs, schema types

struct SuppressorMatch {
    std::vector<std::string> cues;  // "cue-id=evidence", in cue order
    const Suppressor* suppressor = nullptr;
    friend bool operator==(const SuppressorMatch&, const SuppressorMatch&) = default;
};

// At most one of the two lists is non-empty.
struct SuppressionOutcome {
    std::vector<SuppressorMatch> fired;  // in table order
    std::vector<std::string> vetoed_by;
    friend bool operator==(const SuppressionOutcome&, const SuppressionOutcome&) = default;
};

// The texts that only the sex-education veto reads, in this order.
struct ExtraTexts {
    std::string_view nearby_text;
    std::string_view alt_text;
    std::string_view hashtags;  // joined with single spaces
};

[[nodiscard]] SuppressionOutcome evaluate_suppressors(const domain::PageCues& cues, std::string_view title,
                                                      std::string_view description, const ExtraTexts& extra);

// Cancels the counted hits of the rules that a fired suppressor lists and stores the trace.
void apply_suppression(ContextAnalysis& analysis, const SuppressionOutcome& outcome);

// The hashtags joined with single spaces, as the suppressors read them.
[[nodiscard]] std::string joined_hashtags(std::span<const std::string> hashtags);

// The first fired suppressor (none when vetoed) whose model features hold all of `features`;
// none for an empty list.
[[nodiscard]] std::optional<std::string> suppressor_for_model_features(
    const domain::PageContext& context, std::span<const domain::Feature> features);

}  // namespace tamsel::context
