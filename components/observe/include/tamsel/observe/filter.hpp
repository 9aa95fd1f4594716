#pragma once
// Which events and library messages become records: the TAMSEL_LOG filter text, the defaults and caps
// of the two layouts, the rule set that callsites are checked against, and the gate that thins out a
// failure ignored over and over at one place.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/observe/collector.hpp"
#include "tamsel/observe/facility.hpp"
#include "tamsel/observe/levels.hpp"

namespace tamsel::observe {

// A level word, compared without regard to ASCII case; "off" is off. Nothing for any other word.
std::optional<LevelFilter> parse_level_word(std::string_view word);
// Whether a record of `level` passes a rule of `allowed`.
constexpr bool admits(LevelFilter allowed, Level level) {
    return static_cast<std::uint8_t>(level) < static_cast<std::uint8_t>(allowed);
}

struct FilterConfig {
    std::optional<LevelFilter> ours;            // the program's own areas, all at once
    std::optional<LevelFilter> deps;            // everything that is not an area (libraries)
    std::map<Area, LevelFilter> areas;          // one of the program's areas (never `dep`)
    std::map<std::string, LevelFilter> targets; // any other target text, matched as a prefix

    bool operator==(const FilterConfig&) const = default;
};

// Nothing when the text is not a valid filter; an empty or blank text gives the empty config.
std::optional<FilterConfig> parse_filter(std::string_view text);
// Fills in what the text left open and applies the caps of the installed layout.
FilterConfig resolve_filter(FilterConfig config, bool development);

struct FilterRule {
    std::string target;
    LevelFilter level = LevelFilter::off;

    bool operator==(const FilterRule&) const = default;
};

// The rules that decide each callsite: the most specific rule whose target is a prefix of the
// callsite's target wins, the default rule matching everything.
class Directives {
public:
    Directives() = default;
    Directives(LevelFilter fallback, std::vector<FilterRule> rules);

    bool enabled(std::string_view target, Level level) const;
    // The most verbose level any rule admits; off when none admits anything.
    LevelFilter max_level() const { return m_max; }
    LevelFilter fallback() const { return m_fallback; }
    // Rules in the order they were given.
    const std::vector<FilterRule>& rules() const { return m_given; }

private:
    LevelFilter m_fallback = LevelFilter::off;
    std::vector<FilterRule> m_given;
    std::vector<FilterRule> m_by_specificity;  // longest target first
    LevelFilter m_max = LevelFilter::off;
};

Directives build_directives(const FilterConfig& resolved);

// The rule set as the collector asks it.
std::shared_ptr<const EventFilter> make_event_filter(Directives directives);

// True for the occurrences of an ignored failure at (file, line) that are worth a record: the first five,
// then every hundredth. Counts live as long as the process.
bool swallowed_should_log(std::string_view file, std::uint32_t line);

}  // namespace tamsel::observe
