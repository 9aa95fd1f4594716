/*
 * Pins how a theme document is parsed: what a valid one yields, which spellings count as equal,
 * and the exact text and precedence of the errors. Most cases change one piece of the small
 * fixture document through replaced and pass the result to outcome, which reduces a parse to one
 * string. Cases about the built-in document remove roles from its JSON instead. The last check
 * calls the shared theme from several threads and expects one object.
 */
#include "tamsel/icon/theme.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "tamsel/icon/style.hpp"
#include "theme_fixture.hpp"

namespace tamsel::icon::test {
namespace {

// Success and failure become one string, so a table can hold the expected result of either kind
// and a mismatch prints the actual error.
std::string outcome(std::string_view text) {
    const auto theme = parse_theme(text);
    return theme ? "ok" : to_string(theme.error());
}

// The built-in document with members removed, as a test would edit it by hand.
std::string builtin_without_roles(std::initializer_list<const char*> roles) {
    // ordered_json keeps the members in document order, so the text differs from the built-in one
    // by the removed roles and by layout alone.
    auto doc = nlohmann::ordered_json::parse(builtin_theme_json());
    // Erasing a name that is not there does nothing, so a misspelled role leaves a valid document
    // and shows up as the outcome ok.
    for (const char* role : roles) doc["roles"].erase(role);
    return doc.dump(2);
}

TEST(ThemeTest, BuiltInDocumentHasItsCounts) {
    const auto theme = parse_theme(builtin_theme_json());
    ASSERT_TRUE(theme.has_value()) << to_string(theme.error());
    // These counts decide the line indexes in the style checks: 32 palette entries, 51 roles, 1
    // family, 15 + 4 + 2 typography values, 7 spacings, 5 radii, 23 sizes and 2 shadows, with the
    // selector and the brace, make 144 lines. The contrast rules write no lines.
    EXPECT_EQ(theme->palette.size(), 32u);
    EXPECT_EQ(theme->roles.size(), 51u);
    EXPECT_EQ(theme->contrast.size(), 28u);
    EXPECT_EQ(theme->typography.sizes.size(), 15u);
    EXPECT_EQ(theme->typography.weights.size(), 4u);
    EXPECT_EQ(theme->typography.line_heights.size(), 2u);
    EXPECT_EQ(theme->spacing.size(), 7u);
    EXPECT_EQ(theme->radii.size(), 5u);
    EXPECT_EQ(theme->sizes.size(), 23u);
    EXPECT_EQ(theme->shadows.size(), 2u);
    // A parsed role holds the colour itself and no longer the palette name it was written with,
    // together with its opacity in percent.
    EXPECT_EQ(theme->roles.at("overlay-control-background"), (Tint{Rgb{0x17, 0x25, 0x1F}, 72}));
    EXPECT_EQ(theme->shadows.at("card"), (Shadow{0, 12, 40, Tint{Rgb{0x17, 0x25, 0x1F}, 7}}));
    EXPECT_EQ(theme->typography.family.name, "Plus Jakarta Sans");
    // The first and last rules show that the list keeps its order from the document.
    EXPECT_EQ(theme->contrast.front(), (ContrastRule{"text", "background", 4.5}));
    EXPECT_EQ(theme->contrast.back(), (ContrastRule{"icon-arch-line", "icon-tile", 3.0}));
}

TEST(ThemeTest, SmallDocumentReadsAndKeepsWhatItSays) {
    const auto theme = parse_theme(k_small_theme);
    ASSERT_TRUE(theme.has_value()) << to_string(theme.error());
    // A role written as a plain palette name gets opacity 100.
    EXPECT_EQ(theme->roles.at("accent"), (Tint{Rgb{0xE6, 0xD6, 0x82}, 100}));
    EXPECT_EQ(theme->typography.family.fallback, (std::vector<std::string>{"Segoe UI", "sans-serif"}));
    EXPECT_EQ(theme->typography.line_heights.at("body"), 1.5);
}

TEST(ThemeTest, EquivalentSpellingsGiveEqualThemes) {
    const auto base = parse_theme(k_small_theme);
    ASSERT_TRUE(base.has_value());
    struct Row {
        const char* name;
        std::string_view from;
        std::string_view to;
    };
    // A name repeated inside a map such as the font sizes is accepted and the last value wins,
    // here 14 over 9. A repeated member of a record is an error instead, as the table of broken
    // documents shows. The tint row also swaps its two members, so their order must not matter.
    const Row rows[] = {
        {"lower-case hexadecimal", R"("gold": "#E6D682")", R"("gold": "#e6d682")"},
        {"tint at 100 is the plain name", R"("accent": "gold")",
         R"("accent": {"opacity": 100, "color": "gold"})"},
        {"a repeated map name keeps the last value", R"("sizes": {"md": 14})",
         R"("sizes": {"md": 9, "md": 14})"},
        {"white space around the document", "{\n\"palette\"", " \t\r\n{\n\"palette\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto theme = parse_theme(replaced(k_small_theme, row.from, row.to));
        ASSERT_TRUE(theme.has_value()) << to_string(theme.error());
        // Compares the whole theme, so a spelling that also disturbed another section would be
        // caught.
        EXPECT_EQ(*theme, *base);
    }
}

// A row changes one piece of the small document and states the complete error text. The groups
// follow the order of the checks: reading the JSON into records, token names, empty sections,
// colours, roles, contrast rules and shadows. A document that cannot be read gets no further than
// the first group.
TEST(ThemeTest, BrokenDocumentsGiveTheirExactError) {
    struct Row {
        const char* name;
        // Has to occur in the document, and its first occurrence is the one replaced. A piece that
        // would be ambiguous therefore carries some context: "card": {"x" selects the shadow and
        // not the radius of the same name.
        std::string_view from;
        std::string_view to;
        const char* expected;
    };
    const Row rows[] = {
        // Reading.
        {"an opacity of 256 fits no role form", R"("accent": "gold")",
         R"("accent": {"color": "gold", "opacity": 256})",
         "theme.json does not parse: data did not match any variant of untagged enum RawRole at line 3 "
         "column 92"},
        {"an opacity of -1", R"("accent": "gold")", R"("accent": {"color": "gold", "opacity": -1})",
         "theme.json does not parse: data did not match any variant of untagged enum RawRole at line 3 "
         "column 91"},
        {"an opacity with a fraction", R"("accent": "gold")",
         R"("accent": {"color": "gold", "opacity": 7.5})",
         "theme.json does not parse: data did not match any variant of untagged enum RawRole at line 3 "
         "column 92"},
        {"a tint with a third member", R"("accent": "gold")",
         R"("accent": {"color": "gold", "opacity": 5, "x": 1})",
         "theme.json does not parse: data did not match any variant of untagged enum RawRole at line 3 "
         "column 98"},
        {"a role given as a number", R"("accent": "gold")", R"("accent": 7)",
         "theme.json does not parse: data did not match any variant of untagged enum RawRole at line 3 "
         "column 60"},
        {"an undeclared member in a shadow", R"("opacity": 7}})", R"("opacity": 7, "spread": 1}})",
         "theme.json does not parse: unknown field `spread`, expected one of `x`, `y`, `blur`, `color`, "
         "`opacity` "
         "at line 9 column 89"},
        {"a ninth top-level member", R"("radii": {"card": 16},)", R"("radii": {"card": 16}, "motion": {},)",
         "theme.json does not parse: unknown field `motion`, expected one of `palette`, `roles`, `contrast`, "
         "`typography`, `spacing`, `radii`, `sizes`, `shadows` at line 7 column 31"},
        {"a missing shadows member", R"(,
"shadows": {"card": {"x": 0, "y": 12, "blur": 40, "color": "dark", "opacity": 7}})",
         "", "theme.json does not parse: missing field `shadows` at line 9 column 1"},
        {"a repeated record member", R"("spacing": {"1": 4},)",
         R"("spacing": {"1": 4}, "spacing": {"1": 4},)",
         "theme.json does not parse: duplicate field `spacing` at line 6 column 30"},
        {"a negative shadow blur", R"("blur": 40)", R"("blur": -40)",
         "theme.json does not parse: invalid value: integer `-40`, expected u32 at line 9 column 49"},
        {"a shadow x beyond 32 bits", R"("x": 0)", R"("x": 2147483648)",
         "theme.json does not parse: invalid value: integer `2147483648`, expected i32 at line 9 column 36"},
        {"a font size with a fraction", R"("md": 14)", R"("md": 14.5)",
         "theme.json does not parse: invalid type: floating point `14.5`, expected u32 at line 5 column 116"},
        {"text after the document", "}\n}\n", "}\n} x\n",
         "theme.json does not parse: trailing characters at line 10 column 3"},
        // Names, before empty sections.
        {"an upper-case palette name", R"("gold": "#E6D682"})", R"("gold": "#E6D682", "Gold": "#E6D682"})",
         "token name `Gold` is not lowercase kebab-case"},
        {"a trailing hyphen", R"("md": 14)", R"("md-": 14)", "token name `md-` is not lowercase kebab-case"},
        {"a leading hyphen", R"("card": 16)", R"("-card": 16)",
         "token name `-card` is not lowercase kebab-case"},
        {"two hyphens", R"("site-mark": 40)", R"("site--mark": 40)",
         "token name `site--mark` is not lowercase kebab-case"},
        {"an underscore", R"("body": 1.5)", R"("body_x": 1.5)",
         "token name `body_x` is not lowercase kebab-case"},
        {"a space", R"("regular": 400)", R"("regular x": 400)",
         "token name `regular x` is not lowercase kebab-case"},
        {"a non-ASCII letter", R"("1": 4)", R"("\u00e9": 4)",
         "token name `\xC3\xA9` is not lowercase kebab-case"},
        {"an empty name", R"("card": {"x")", R"("": {"x")", "token name `` is not lowercase kebab-case"},
        {"roles are named before shadows", R"("accent": "gold")", R"("Accent": "gold")",
         "token name `Accent` is not lowercase kebab-case"},
        // Empty sections, in their order.
        {"an empty palette", R"({"dark": "#17251F", "ivory": "#F6F3EC", "gold": "#E6D682"})", "{}",
         "section `palette` is empty"},
        {"empty font sizes", R"("sizes": {"md": 14})", R"("sizes": {})",
         "section `typography.sizes` is empty"},
        {"empty weights", R"("weights": {"regular": 400})", R"("weights": {})",
         "section `typography.weights` is empty"},
        {"a family of spaces", R"("name": "Plus Jakarta Sans")", R"("name": "   ")",
         "section `typography.family` is empty"},
        {"an empty spacing", R"("spacing": {"1": 4})", R"("spacing": {})", "section `spacing` is empty"},
        {"empty radii", R"("radii": {"card": 16})", R"("radii": {})", "section `radii` is empty"},
        // Colours.
        {"three digits", R"("gold": "#E6D682")", R"("gold": "#FFF")", "`#FFF` is not a #RRGGBB color"},
        {"no number sign", R"("gold": "#E6D682")", R"("gold": "E6D6820")",
         "`E6D6820` is not a #RRGGBB color"},
        {"a letter beyond F", R"("gold": "#E6D682")", R"("gold": "#E6D68G")",
         "`#E6D68G` is not a #RRGGBB color"},
        {"a trailing space", R"("gold": "#E6D682")", R"("gold": "#E6D682 ")",
         "`#E6D682 ` is not a #RRGGBB color"},
        // Roles.
        {"opacity 0", R"("accent": "gold")", R"("accent": {"color": "gold", "opacity": 0})",
         "role `accent` has opacity 0%, which is outside 1 to 100"},
        {"opacity 101", R"("accent": "gold")", R"("accent": {"color": "gold", "opacity": 101})",
         "role `accent` has opacity 101%, which is outside 1 to 100"},
        {"an undefined name is reported before its opacity", R"("accent": "gold")",
         R"("accent": {"color": "golden", "opacity": 0})",
         "role `accent` refers to `golden`, which is not defined"},
        {"a role naming a role", R"("surface": "dark")", R"("surface": "accent")",
         "role `surface` refers to `accent`, which is not defined"},
        {"a missing required role", R"("badge-fault-content": "dark", )", "",
         "required role `badge-fault-content` is missing"},
        // Contrast rules name roles, not palette entries.
        {"a contrast rule naming a palette entry", R"("background": "background")", R"("background": "gold")",
         "contrast rule refers to `gold`, which is not defined"},
        {"the foreground is checked first", R"("foreground": "text", "background": "background")",
         R"("foreground": "texts", "background": "gold")",
         "contrast rule refers to `texts`, which is not defined"},
        // Shadows.
        {"a shadow of an unknown colour", R"("color": "dark", "opacity": 7)",
         R"("color": "darker", "opacity": 7)", "shadow `card` refers to `darker`, which is not defined"},
        {"a shadow at opacity 0", R"("color": "dark", "opacity": 7)", R"("color": "dark", "opacity": 0)",
         "shadow `card` has opacity 0%, which is outside 1 to 100"},
    };
    for (const Row& row : rows) {
        // The rows share one assertion, so the trace is what names the failing row.
        SCOPED_TRACE(row.name);
        // replaced records its own failure when from is absent, so a row that has fallen out of
        // step with the fixture can be told from a change in the parser's messages.
        EXPECT_EQ(outcome(replaced(k_small_theme, row.from, row.to)), row.expected);
    }
}

// Each step gives a document two faults and expects the one whose check comes earlier. Where a
// fault is not already covered by the table above, it is first shown on its own.
TEST(ThemeTest, ChecksComeInTheirOrder) {
    // Names before empty sections, and the maps' names in their order.
    std::string text = replaced(k_small_theme, R"("radii": {"card": 16})", R"("radii": {})");
    EXPECT_EQ(outcome(text), "section `radii` is empty");
    // The empty radii are still in the text. The bad palette name is reported instead, so names
    // are checked in the whole document before emptiness is looked at.
    text = replaced(text, R"("gold": "#E6D682"})", R"("gold": "#E6D682", "Gold": "#E6D682"})");
    EXPECT_EQ(outcome(text), "token name `Gold` is not lowercase kebab-case");
    text = replaced(k_small_theme, R"("card": {"x")", R"("Card": {"x")");
    EXPECT_EQ(outcome(text), "token name `Card` is not lowercase kebab-case");
    // The text still holds the shadow named Card. Site is reported, so the names of the sizes are
    // checked before those of the shadows.
    text = replaced(text, R"("site-mark": 40)", R"("Site": 40)");
    EXPECT_EQ(outcome(text), "token name `Site` is not lowercase kebab-case");
    // Empty sections before colours, colours before roles, roles before contrast rules and shadows.
    text = replaced(k_small_theme, R"("gold": "#E6D682")", R"("gold": "#E6D68")");
    // The colour now has five digits, and the empty weights still win over it. The emptied section
    // is put into a temporary, so text keeps just the bad colour for the next step.
    EXPECT_EQ(outcome(replaced(text, R"("weights": {"regular": 400})", R"("weights": {})")),
              "section `typography.weights` is empty");
    // Adds a role with an undefined colour beside the bad palette value. The palette has to be
    // converted before roles can be resolved against it, and its error comes first.
    text = replaced(text, R"("accent": "gold")", R"("accent": "golden")");
    EXPECT_EQ(outcome(text), "`#E6D68` is not a #RRGGBB color");
    text = replaced(k_small_theme, R"("accent": "gold")", R"("accent": "golden")");
    // This matches in the contrast rule: the background role is written with "dark" and so does
    // not contain the searched piece.
    text = replaced(text, R"("background": "background")", R"("background": "gold")");
    EXPECT_EQ(outcome(text), "role `accent` refers to `golden`, which is not defined");
    text = replaced(k_small_theme, R"("background": "background")", R"("background": "gold")");
    // A contrast rule and a shadow now both refer to unknown names, and the rule is reported.
    text = replaced(text, R"("color": "dark", "opacity": 7)", R"("color": "darker", "opacity": 7)");
    EXPECT_EQ(outcome(text), "contrast rule refers to `gold`, which is not defined");
}

// Empties the contrast rules, the fallback list, the line heights, the sizes and the shadows in
// one document. These are the counterpart of the sections in the table above, whose emptiness is
// an error. The members must still be present, since leaving out shadows altogether is a reading
// error.
TEST(ThemeTest, OptionalSectionsMayBeEmpty) {
    std::string text(k_small_theme);
    text = replaced(text, R"([{"foreground": "text", "background": "background", "minimum": 4.5}])", "[]");
    text = replaced(text, R"("fallback": ["Segoe UI", "sans-serif"])", R"("fallback": [])");
    text = replaced(text, R"("line-heights": {"body": 1.5})", R"("line-heights": {})");
    // Written with its content so that the font sizes, which come first and must not be empty, are
    // left alone.
    text = replaced(text, R"("sizes": {"site-mark": 40})", R"("sizes": {})");
    text = replaced(text, R"({"card": {"x": 0, "y": 12, "blur": 40, "color": "dark", "opacity": 7}})", "{}");
    EXPECT_EQ(outcome(text), "ok");
    // The minimum of a contrast rule is not range-checked when the document is read: 0 and a
    // negative number both pass.
    EXPECT_EQ(outcome(replaced(k_small_theme, "4.5}]", "0}]")), "ok");
    EXPECT_EQ(outcome(replaced(k_small_theme, "4.5}]", "-1}]")), "ok");
}

TEST(ThemeTest, RequiredRolesAreTakenInTheirOrder) {
    EXPECT_EQ(outcome(builtin_without_roles({"badge-fault-content"})),
              "required role `badge-fault-content` is missing");
    // The roles are removed with text first, yet background is reported, so the order is the
    // parser's own and not that of the removal. The first contrast rule names both removed roles
    // as well, which shows that required roles are checked before the rules are resolved.
    EXPECT_EQ(outcome(builtin_without_roles({"text", "background"})),
              "required role `background` is missing");
}

// Builds the errors directly, so the wording is checked apart from the parser. What text holds
// depends on the kind: a reader message, an offending value, a section or role name, or, for
// undefined names and opacities, a phrase such as role `focus` that opens the sentence. name
// matters for the undefined kind and opacity for the opacity kind; elsewhere they are left empty
// and 0.
TEST(ThemeTest, ErrorTextsOfEveryKind) {
    struct Row {
        ThemeError error;
        const char* expected;
    };
    const Row rows[] = {
        {{.kind = ThemeErrorKind::Parse,
          .text = "expected value at line 1 column 1",
          .name = {},
          .opacity = 0},
         "theme.json does not parse: expected value at line 1 column 1"},
        {{.kind = ThemeErrorKind::Color, .text = "#12", .name = {}, .opacity = 0},
         "`#12` is not a #RRGGBB color"},
        {{.kind = ThemeErrorKind::TokenName, .text = "A", .name = {}, .opacity = 0},
         "token name `A` is not lowercase kebab-case"},
        {{.kind = ThemeErrorKind::Undefined, .text = "role `focus`", .name = "primary-brite", .opacity = 0},
         "role `focus` refers to `primary-brite`, which is not defined"},
        {{.kind = ThemeErrorKind::Opacity, .text = "shadow `card`", .name = {}, .opacity = 255},
         "shadow `card` has opacity 255%, which is outside 1 to 100"},
        {{.kind = ThemeErrorKind::EmptySection, .text = "radii", .name = {}, .opacity = 0},
         "section `radii` is empty"},
        {{.kind = ThemeErrorKind::MissingRole, .text = "text", .name = {}, .opacity = 0},
         "required role `text` is missing"},
    };
    for (const Row& row : rows) EXPECT_EQ(to_string(row.error), row.expected);
}

TEST(ThemeTest, BuiltInThemeIsBuiltOnceForAllThreads) {
    constexpr int k_threads = 8;
    // Holds the threads until all 8 have arrived, so that their first calls to theme() come as
    // close together as possible and a second construction has a real chance to show.
    std::latch start(k_threads);
    // Sized before the threads start, so the vector does not move and each thread writes to a slot
    // of its own without a lock. A slot stays null if theme() fails.
    std::vector<const Theme*> seen(k_threads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < k_threads; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            const auto shared = theme();
            if (shared) seen[static_cast<std::size_t>(i)] = *shared;
        });
    }
    // Joining comes before the checks for two reasons: it makes the writes to seen visible here,
    // and a fatal assertion that returned early with joinable threads would end the program in
    // their destructors.
    for (std::thread& t : threads) t.join();
    ASSERT_NE(seen.front(), nullptr);
    // Equal addresses show that the threads were given the same object, which a comparison of
    // values could not.
    for (const Theme* each : seen) EXPECT_EQ(each, seen.front());
    // The shared object must also equal a fresh parse of the built-in document.
    EXPECT_EQ(*seen.front(), *parse_theme(builtin_theme_json()));
}

}  // namespace
}  // namespace tamsel::icon::test
