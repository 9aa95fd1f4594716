/*
 * Turns a filter text such as info,deps=off into a yes or no for an event's target and level.
 * parse_filter reads the text, resolve_filter fills gaps and applies the caps of the run's mode,
 * build_directives flattens the result into prefix rules, and make_event_filter wraps them for the
 * collector. The steps must run in that order, since later ones no longer cap anything.
 * Separately, swallowed_should_log thins out repeated reports with its own locked counter table.
 */
#include "tamsel/observe/filter.hpp"
#include "tamsel/core/ascii.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace tamsel::observe {
namespace {

constexpr std::uint8_t k_own_area_count = 14;  // every area but `dep`

std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

bool valid_name(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == ':' || c == '_';
    });
}

// dep is refused here, so dep=info becomes an ordinary target rule; the fallback level is set
// under the name deps.
std::optional<Area> own_area_named(std::string_view name) {
    auto area = core::parse_word<Area>(name);
    if (!area || *area == Area::dep) return std::nullopt;
    return area;
}

// Lowers a level to at most `cap`; off stays off.
LevelFilter capped(LevelFilter level, LevelFilter cap) {
    return static_cast<std::uint8_t>(level) > static_cast<std::uint8_t>(cap) ? cap : level;
}

}  // namespace

std::optional<LevelFilter> parse_level_word(std::string_view word) {
    const std::string lowered = core::ascii_lowered(word);
    if (lowered == "off") return LevelFilter::off;
    if (auto level = core::parse_word<Level>(lowered)) return admit_up_to(*level);
    return std::nullopt;
}

// Gives nullopt at the first bad item, so one typo or a trailing comma discards the whole text.
// Blank text is valid and leaves everything unset. A later item overwrites an earlier one:
// ours=warn,info leaves ours at info.
std::optional<FilterConfig> parse_filter(std::string_view text) {
    FilterConfig config;
    text = trim(text);
    if (text.empty()) return config;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view item = trim(text.substr(0, comma));
        if (item.empty()) return std::nullopt;
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            auto level = parse_level_word(item);
            if (!level) return std::nullopt;
            config.ours = *level;
        } else {
            auto level = parse_level_word(trim(item.substr(equals + 1)));
            if (!level) return std::nullopt;
            const std::string_view name = trim(item.substr(0, equals));
            if (!valid_name(name)) return std::nullopt;
            if (name == "ours") {
                config.ours = *level;
            } else if (name == "deps") {
                config.deps = *level;
            } else if (auto area = own_area_named(name)) {
                config.areas[*area] = *level;
            } else {
                config.targets[std::string(name)] = *level;
            }
        }
        if (comma == std::string_view::npos) break;
        text = text.substr(comma + 1);
    }
    return config;
}

FilterConfig resolve_filter(FilterConfig config, bool development) {
    if (development) {
        if (!config.ours) config.ours = LevelFilter::debug;
        if (!config.deps) config.deps = LevelFilter::error;
        return config;
    }
    // Outside development the text cannot raise anything past the caps: ours=debug becomes info,
    // deps=off stays off, and a target rule stops at warn.
    config.ours = config.ours ? capped(*config.ours, LevelFilter::info) : LevelFilter::info;
    config.deps = config.deps ? capped(*config.deps, LevelFilter::warn) : LevelFilter::warn;
    for (auto& [area, level] : config.areas) level = capped(level, LevelFilter::info);
    for (auto& [target, level] : config.targets) level = capped(level, LevelFilter::warn);
    return config;
}

// m_by_specificity is copied from m_given, so m_given must be declared first. Sorting by falling
// target length lets enabled stop at its first match, the longest prefix; the stable sort keeps
// equal lengths in the given order.
Directives::Directives(LevelFilter fallback, std::vector<FilterRule> rules)
    : m_fallback(fallback), m_given(std::move(rules)), m_by_specificity(m_given) {
    std::stable_sort(m_by_specificity.begin(), m_by_specificity.end(),
                     [](const FilterRule& a, const FilterRule& b) { return a.target.size() > b.target.size(); });
    m_max = fallback;
    for (const auto& rule : m_given) m_max = std::max(m_max, rule.level);
}

// Compares plain text, not whole name parts. With rules ab=warn and abc=debug, abcd is decided by
// abc, abx by ab, and xyz by the fallback.
bool Directives::enabled(std::string_view target, Level level) const {
    for (const auto& rule : m_by_specificity)
        if (target.starts_with(rule.target)) return admits(rule.level, level);
    return admits(m_fallback, level);
}

Directives build_directives(const FilterConfig& resolved) {
    const LevelFilter ours = resolved.ours.value_or(LevelFilter::info);
    std::vector<FilterRule> rules;
    rules.reserve(k_own_area_count + resolved.targets.size());
    // Each index below the count must name an area, since the result is dereferenced here. An area
    // without a level of its own takes that of ours.
    for (std::uint8_t i = 0; i < k_own_area_count; ++i) {
        const Area area = *area_from_index(i);
        auto it = resolved.areas.find(area);
        rules.push_back({std::string(core::word(area)), it != resolved.areas.end() ? it->second : ours});
    }
    for (const auto& [target, level] : resolved.targets) rules.push_back({target, level});
    return Directives(resolved.deps.value_or(LevelFilter::warn), std::move(rules));
}

namespace {

class DirectivesFilter final : public EventFilter {
public:
    explicit DirectivesFilter(Directives directives) : m_directives(std::move(directives)) {}
    bool admits(std::string_view target, Level level) const override { return m_directives.enabled(target, level); }
    LevelFilter max_level() const override { return m_directives.max_level(); }

private:
    Directives m_directives;
};

}  // namespace

std::shared_ptr<const EventFilter> make_event_filter(Directives directives) {
    return std::make_shared<DirectivesFilter>(std::move(directives));
}

// Hits are counted per file and line: 1 to 5 return true, then 100, 200 and so on. Entries stay
// for the life of the process.
bool swallowed_should_log(std::string_view file, std::uint32_t line) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::uint32_t>, std::uint64_t> counts;
    std::lock_guard lock(mutex);
    const std::uint64_t count = ++counts[{std::string(file), line}];
    return count <= 5 || count % 100 == 0;
}

}  // namespace tamsel::observe
