/*
 * Pins the style sheet text written from a theme. The built-in theme is compared byte for byte
 * with a stored sheet and then probed by line index, while variations of the fixture document,
 * made by small_theme, show one value form at a time. A sheet is one rule: the selector line, the
 * custom properties grouped by family in a fixed order, and the closing brace. The last checks
 * cover role lookup by name, and the empty sheet and logged event that an invalid theme gives.
 */
#include "tamsel/icon/style.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "style_internal.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel_build_paths.hpp"
#include "theme_fixture.hpp"

namespace tamsel::icon::test {
namespace {

Theme small_theme(std::string_view from = {}, std::string_view to = {}) {
    // An empty from leaves the document unchanged. A parse failure is recorded here and gives an
    // empty theme, so the caller can go on.
    const std::string text = from.empty() ? std::string(k_small_theme) : replaced(k_small_theme, from, to);
    auto theme = parse_theme(text);
    EXPECT_TRUE(theme.has_value()) << to_string(theme.error());
    return theme ? *theme : Theme{};
}

std::vector<std::string> lines_of(const std::string& sheet) {
    std::vector<std::string> lines;
    std::istringstream in(sheet);
    // getline drops the newline and yields nothing after the final one, so 144 newlines give 144
    // lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string golden_sheet() {
    // Binary mode prevents newline translation, which the byte comparison could not tolerate. A
    // file that cannot be opened gives an empty string, and the comparison then fails.
    std::ifstream in(std::string(TAMSEL_ICON_TEST_DATA) + "/builtin_tokens.css", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(StyleTest, BuiltInSheetByteForByte) {
    const auto shared = theme();
    ASSERT_TRUE(shared.has_value());
    const std::string sheet = theme_css(**shared);
    EXPECT_EQ(sheet.size(), 5162u);
    EXPECT_EQ(std::count(sheet.begin(), sheet.end(), '\n'), 144);
    EXPECT_EQ(sheet.find('\r'), std::string::npos);
    EXPECT_TRUE(sheet.starts_with(":root {\n  --qv-palette-amber-deep: #B9772F;\n"));
    EXPECT_TRUE(sheet.ends_with("  --qv-shadow-overlay: 0px 4px 16px rgb(23 37 31 / 35%);\n}\n"));
    EXPECT_EQ(sheet, golden_sheet());
    EXPECT_EQ(page_tokens_css(), sheet);
}

TEST(StyleTest, BuiltInSheetLinesInTheirFamilies) {
    const std::vector<std::string> lines = lines_of(theme_css(**theme()));
    ASSERT_EQ(lines.size(), 144u);
    const auto has = [&](std::string_view line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("  --qv-color-overlay-control-background: rgb(23 37 31 / 72%);"));
    EXPECT_TRUE(has("  --qv-color-overlay-menu-hover: rgb(246 243 236 / 10%);"));
    EXPECT_TRUE(has("  --qv-shadow-card: 0px 12px 40px rgb(23 37 31 / 7%);"));
    EXPECT_TRUE(
        has("  --qv-font-family: \"Plus Jakarta Sans\", system-ui, -apple-system, \"Segoe UI\", Roboto, "
            "\"Noto Sans\", sans-serif;"));
    EXPECT_EQ(lines[32], "  --qv-palette-warning-surface: #3F3214;");
    EXPECT_EQ(lines[33], "  --qv-color-accent: #286A48;");
    EXPECT_EQ(lines[83], "  --qv-color-text-muted: #B8C6BC;");
    EXPECT_EQ(lines[84].substr(0, 18), "  --qv-font-family");
    // Names sort as text, digits before letters, so 2xl opens the family and xs closes it.
    EXPECT_EQ(lines[85], "  --qv-font-size-2xl: 24px;");
    EXPECT_EQ(lines[99], "  --qv-font-size-xs: 11px;");
    EXPECT_EQ(lines[100], "  --qv-font-weight-bold: 700;");
    EXPECT_EQ(lines[104], "  --qv-font-line-height-body: 1.5;");
    EXPECT_EQ(lines[105], "  --qv-font-line-height-tight: 1.2;");
    EXPECT_EQ(lines[106], "  --qv-space-1: 4px;");
    EXPECT_EQ(lines[113], "  --qv-radius-card: 16px;");
    EXPECT_EQ(lines[117], "  --qv-radius-panel: 20px;");
    EXPECT_EQ(lines[118], "  --qv-size-overlay-control: 28px;");
    EXPECT_EQ(lines[140], "  --qv-size-site-wide: 1080px;");
    // Role colours below full opacity take the rgb() form. The prefix keeps the shadow lines,
    // which use it too, out of the count.
    const long rgb_lines = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("  --qv-color-") && l.find("rgb(") != std::string::npos;
    });
    EXPECT_EQ(rgb_lines, 3);
}

TEST(StyleTest, SmallThemesShowTheValueForms) {
    struct Row {
        const char* name;
        std::string_view from;
        std::string_view to;
        const char* line;  // a whole line the sheet must hold
    };
    // In the raw strings \" and \t are JSON escapes, so those family names hold a real quote and a
    // real tab; the tab does not bring the quotes that a space does. An empty fallback list must
    // leave no trailing comma.
    const Row rows[] = {
        {"a spacing named 10 sorts between 1 and 2", R"("spacing": {"1": 4})",
         R"("spacing": {"2": 8, "10": 6, "1": 4})",
         "  --qv-space-1: 4px;\n  --qv-space-10: 6px;\n  --qv-space-2: 8px;\n"},
        {"opacity 100 is the colour form", R"("accent": "gold")",
         R"("accent": {"color": "gold", "opacity": 100})", "  --qv-color-accent: #E6D682;\n"},
        {"opacity 1", R"("accent": "gold")", R"("accent": {"color": "gold", "opacity": 1})",
         "  --qv-color-accent: rgb(230 214 130 / 1%);\n"},
        {"a negative shadow x", R"("x": 0)", R"("x": -4)",
         "  --qv-shadow-card: -4px 12px 40px rgb(23 37 31 / 7%);\n"},
        {"a line height of 1", R"("body": 1.5)", R"("body": 1)", "  --qv-font-line-height-body: 1;\n"},
        {"a line height of 1.25", R"("body": 1.5)", R"("body": 1.25)",
         "  --qv-font-line-height-body: 1.25;\n"},
        {"a lower-case palette value in upper case everywhere", R"("gold": "#E6D682")",
         R"("gold": "#e6d68a")", "  --qv-palette-gold: #E6D68A;\n"},
        {"a lower-case value in its role lines too", R"("gold": "#E6D682")", R"("gold": "#e6d68a")",
         "  --qv-color-accent: #E6D68A;\n"},
        {"a family without a space is not quoted", R"("name": "Plus Jakarta Sans")", R"("name": "Inter")",
         "  --qv-font-family: Inter, \"Segoe UI\", sans-serif;\n"},
        {"a double quote is written unchanged", R"("name": "Plus Jakarta Sans")", R"("name": "A\"B")",
         "  --qv-font-family: A\"B, \"Segoe UI\", sans-serif;\n"},
        {"only a space character quotes", R"("name": "Plus Jakarta Sans")", R"("name": "A\tB")",
         "  --qv-font-family: A\tB, \"Segoe UI\", sans-serif;\n"},
        {"an empty fallback list", R"(["Segoe UI", "sans-serif"])", "[]",
         "  --qv-font-family: \"Plus Jakarta Sans\";\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string sheet = theme_css(small_theme(row.from, row.to));
        // The expected text runs from the indent to the newline, so it cannot match part of a
        // longer line. Where it holds several lines, it also fixes their order and that nothing
        // stands between them.
        EXPECT_NE(sheet.find(row.line), std::string::npos) << sheet;
    }
}

TEST(StyleTest, SelectorIsWrittenUnchangedAndEmptyMapsWriteNoLines) {
    // The member is matched with its content, because typography has a sizes member of its own
    // that comes first in the document.
    const Theme theme = small_theme(R"("sizes": {"site-mark": 40})", R"("sizes": {})");
    const std::string sheet = theme_css_block(theme, "html[data-x] .page");
    EXPECT_TRUE(sheet.starts_with("html[data-x] .page {\n  --qv-palette-dark: #17251F;\n"));
    EXPECT_EQ(sheet.find("--qv-size-"), std::string::npos);
    EXPECT_NE(sheet.find("  --qv-radius-card: 16px;\n  --qv-shadow-card: "), std::string::npos);
    // The selector is the sole difference: the tail from the first space and brace, put after
    // :root, must give the default sheet.
    EXPECT_EQ(theme_css(theme), ":root" + sheet.substr(sheet.find(" {")));
}

TEST(StyleTest, RoleColoursByExactName) {
    // The qualified name is needed because the new variable theme already hides the function
    // inside its own initializer.
    const Theme& theme = **icon::theme();
    EXPECT_EQ(theme_role_color(theme, "background"), (Tint{Rgb{0x17, 0x25, 0x1F}, 100}));
    EXPECT_EQ(theme_role_color(theme, "Background"), std::nullopt);
    EXPECT_EQ(theme_role_color(theme, "gold"), std::nullopt);
    EXPECT_EQ(color_hex(Rgb{0x0A, 0xB0, 0xFF}), "#0AB0FF");
    EXPECT_EQ(tint_css(Tint{Rgb{23, 37, 31}, 72}), "rgb(23 37 31 / 72%)");
}

TEST(StyleTest, InvalidThemeGivesEmptyTokensAndOneEventPerCall) {
    observe::CaptureSink events;
    // The failure is built by hand and passed to the inner function, since the built-in theme
    // itself parses.
    const Result<const Theme*, ThemeError> broken =
        fail(ThemeError{.kind = ThemeErrorKind::EmptySection, .text = "radii", .name = {}, .opacity = 0});
    EXPECT_EQ(detail::page_tokens_css_of(broken), "");
    EXPECT_EQ(detail::page_tokens_css_of(broken), "");
    // Two calls give two events: a repeated failure is not reduced to one report.
    EXPECT_EQ(events.count("app.theme_invalid"), 2u);
    const auto record = events.last("app.theme_invalid");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->msg, "the theme is invalid: \"theme/invalid: section `radii` is empty\"");
}

}  // namespace
}  // namespace tamsel::icon::test
