#pragma once
// The signal rules over the page's text sources: which rules matched in which kinds of source,
// which of those hits count, and the rule side of the text reading built from them. Pure
// computation; the suppressors may cancel hits between analysis and reading.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/context/page_text.hpp"
#include "tamsel/context/rule_tables.hpp"
#include "tamsel/domain/readings.hpp"

namespace tamsel::context {

// Ascending, one entry per kind.
using SourceKinds = std::vector<SourceKind>;

struct RuleHit {
    SourceKinds sources;         // where the rule matched
    const Rule* rule = nullptr;  // a row of the table
    std::optional<std::string> suppressed_by;
    bool negated = false;
    bool counted = false;
    friend bool operator==(const RuleHit&, const RuleHit&) = default;
};

struct ContextAnalysis {
    std::vector<RuleHit> hits;  // in table order
    std::optional<domain::SuppressionTrace> suppression;
    bool has_text = false;
    friend bool operator==(const ContextAnalysis&, const ContextAnalysis&) = default;
};

// The start positions, ascending, where the phrase's words occur as consecutive tokens,
// overlapping occurrences included.
[[nodiscard]] std::vector<std::size_t> phrase_positions(const std::vector<std::string>& tokens,
                                                        std::string_view phrase);

[[nodiscard]] ContextAnalysis analyze_rules(const std::vector<TextSource>& sources);

[[nodiscard]] domain::TextReading text_reading_from_analysis(const ContextAnalysis& analysis);

}  // namespace tamsel::context
