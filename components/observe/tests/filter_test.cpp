/*
 * Follows a filter text to its decision. parse_filter reads the text or refuses it whole,
 * resolve_filter fills in defaults and, outside development, lowers levels that are too loud, and
 * build_directives turns the result into rules that are asked with a target and a level. Each step
 * takes the output of the one before, so the later tables run the whole chain from a text. The
 * last test is about something separate, the gate that thins out repeated messages from one place
 * in the source.
 */
#include "tamsel/observe/filter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamsel::observe {
namespace {

TEST(ParseFilter, ValidTexts) {
    struct Row {
        const char* text;
        // Unset differs from off: an unset level gets its default in resolve_filter, while off
        // silences the group.
        std::optional<LevelFilter> ours;
        std::optional<LevelFilter> deps;
        std::map<Area, LevelFilter> areas;
        std::map<std::string, LevelFilter> targets;
    };
    // Levels are read in any case, but area names only in lower case, so "Http" becomes a plain
    // target. Blanks around the parts are ignored. The later of two settings wins: in the last row
    // ours ends as warn and http as trace.
    const Row rows[] = {
        {"", {}, {}, {}, {}},
        {"   \t ", {}, {}, {}, {}},
        {"debug", LevelFilter::debug, {}, {}, {}},
        {"DEBUG", LevelFilter::debug, {}, {}, {}},
        {"off", LevelFilter::off, {}, {}, {}},
        {"ours=info,deps=error,http=trace", LevelFilter::info, LevelFilter::error, {{Area::http, LevelFilter::trace}}, {}},
        {"warn, models=debug, somelib::module=info", LevelFilter::warn, {}, {{Area::models, LevelFilter::debug}},
         {{"somelib::module", LevelFilter::info}}},
        {"dep=debug", {}, {}, {}, {{"dep", LevelFilter::debug}}},
        {"Http=info", {}, {}, {}, {{"Http", LevelFilter::info}}},
        {"info,warn, http = off ,http=Trace", LevelFilter::warn, {}, {{Area::http, LevelFilter::trace}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        auto parsed = parse_filter(row.text);
        // Ends the test on a refused text, since reading through an empty result is undefined.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->ours, row.ours);
        EXPECT_EQ(parsed->deps, row.deps);
        EXPECT_EQ(parsed->areas, row.areas);
        EXPECT_EQ(parsed->targets, row.targets);
    }
}

TEST(ParseFilter, InvalidTexts) {
    // One bad part refuses the whole text. An empty part counts as bad, although a text that is
    // blank throughout is valid.
    for (const char* text : {",debug", "debug,", "debug,,http=info", "verbose", "=info", "my lib=info",
                             "http=loud", "http=", "a=b=c", "ours=info,,"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_filter(text).has_value());
    }
}

TEST(ResolveFilter, DefaultsAndInstalledCaps) {
    const FilterConfig empty;
    const FilterConfig dev = resolve_filter(empty, true);
    EXPECT_EQ(dev.ours, LevelFilter::debug);
    EXPECT_EQ(dev.deps, LevelFilter::error);
    const FilterConfig installed = resolve_filter(empty, false);
    EXPECT_EQ(installed.ours, LevelFilter::info);
    EXPECT_EQ(installed.deps, LevelFilter::warn);

    // The caps only ever lower a level. Outside development trace for ours and http becomes info,
    // and debug for deps becomes warn, but ui=off and ext=error are quieter already and stay. A
    // named target such as lib gets the cap of deps.
    const FilterConfig loud = *parse_filter("trace,deps=debug,http=trace,lib=trace,ui=off,ext=error");
    const FilterConfig capped = resolve_filter(loud, false);
    EXPECT_EQ(capped.ours, LevelFilter::info);
    EXPECT_EQ(capped.deps, LevelFilter::warn);
    EXPECT_EQ(capped.areas.at(Area::http), LevelFilter::info);
    EXPECT_EQ(capped.areas.at(Area::ui), LevelFilter::off);
    EXPECT_EQ(capped.areas.at(Area::ext), LevelFilter::error);
    EXPECT_EQ(capped.targets.at("lib"), LevelFilter::warn);
    // In development nothing is capped, so the levels come out as written.
    EXPECT_EQ(resolve_filter(loud, true), (FilterConfig{LevelFilter::trace, LevelFilter::debug, loud.areas, loud.targets}));
}

TEST(Directives, DecideByTheMostSpecificRule) {
    struct Row {
        const char* filter;
        bool development;
        const char* target;
        Level level;
        bool enabled;
    };
    // A bare level sets ours only, so with "off" sqlite still logs errors at its default. Targets
    // match by plain prefix, so "dep" also covers "dependency", and the longest match wins:
    // curl::dns gets trace while curl::tls stays at warn. "tamsel_observe::scope" falls under deps
    // despite its name.
    const Row rows[] = {
        {"", true, "app", Level::debug, true},
        {"", true, "app", Level::trace, false},
        {"", true, "sqlite", Level::warn, false},
        {"", true, "sqlite", Level::error, true},
        {"", false, "app", Level::info, true},
        {"", false, "app", Level::debug, false},
        {"", false, "onnxruntime", Level::warn, true},
        {"trace", false, "http", Level::debug, false},
        {"deps=debug", false, "sqlite", Level::info, false},
        {"http=off", true, "http", Level::error, false},
        {"http=off", true, "app", Level::info, true},
        {"off", true, "models", Level::error, false},
        {"off,models=warn", true, "models", Level::warn, true},
        {"off", true, "sqlite", Level::error, true},
        {"dep=debug", true, "dep", Level::debug, true},
        {"dep=debug", true, "dependency", Level::debug, true},
        {"Http=info", true, "http", Level::debug, true},
        {"Http=info", true, "Http::client", Level::info, true},
        {"deps=off", true, "tamsel_observe::scope", Level::error, false},
        {"curl=warn,curl::dns=trace", true, "curl::dns", Level::trace, true},
        {"curl=warn,curl::dns=trace", true, "curl::tls", Level::info, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.filter) + " " + row.target);
        // Reads through the parse result directly, so each text in the table has to be a valid
        // one.
        const Directives directives = build_directives(resolve_filter(*parse_filter(row.filter), row.development));
        EXPECT_EQ(directives.enabled(row.target, row.level), row.enabled);
    }
}

TEST(Directives, RulesAndMaximumLevel) {
    const Directives installed = build_directives(resolve_filter({}, false));
    // The fallback serves targets that no rule matches and carries the level of deps.
    EXPECT_EQ(installed.fallback(), LevelFilter::warn);
    ASSERT_EQ(installed.rules().size(), 14u);
    EXPECT_EQ(installed.rules().front(), (FilterRule{"app", LevelFilter::info}));
    EXPECT_EQ(installed.rules().back(), (FilterRule{"observe", LevelFilter::info}));
    // The loudest level among the rules and the fallback: info from the rules beats warn. Below,
    // one target at trace raises the maximum to trace although everything of ours is off.
    EXPECT_EQ(installed.max_level(), LevelFilter::info);

    EXPECT_EQ(build_directives(resolve_filter(*parse_filter("off,deps=off"), true)).max_level(), LevelFilter::off);
    EXPECT_EQ(build_directives(resolve_filter(*parse_filter("off,lib=trace"), true)).max_level(), LevelFilter::trace);
}

// The count starts at 1 and is kept for each pair of file and line. Calls 6 to 99 stay silent and
// 100 is the next to pass. A new line or a new file starts its own count, so its first call passes
// at once.
TEST(SwallowedGate, FirstFiveThenEveryHundredth) {
    std::vector<std::uint64_t> recorded;
    for (std::uint64_t n = 1; n <= 300; ++n)
        if (swallowed_should_log("components/api/src/gate_probe.cpp", 7)) recorded.push_back(n);
    EXPECT_EQ(recorded, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 100, 200, 300}));
    EXPECT_TRUE(swallowed_should_log("components/api/src/gate_probe.cpp", 8)) << "another line is another place";
    EXPECT_TRUE(swallowed_should_log("components/api/src/gate_probe2.cpp", 7));
}

}  // namespace
}  // namespace tamsel::observe
