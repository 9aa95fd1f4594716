/*
 * Changes the built-in icon document a spot at a time, parses the result against a theme and
 * compares the model or the exact error text. The helper edited builds the changed JSON and
 * outcome turns a parse into "ok" or the display text of its error, so a table row needs little
 * more than a search text, its replacement and the expected string. Tests that put several faults
 * in one document pin the order of the checks, since a parse reports a single error. The rest
 * covers size keys, the two text forms of an error, the stop on a broken built-in document, and
 * the shared icon and theme under threads.
 */
#include "tamsel/icon/icon.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "icon_internal.hpp"
#include "theme_fixture.hpp"

namespace tamsel::icon::test {
namespace {

// The first star unwraps the result and the second follows the pointer to the shared theme.
// Success is not checked here, so the built-in theme must be valid; a test that needs a different
// theme takes a copy and changes that.
const Theme& builtin_theme() { return **theme(); }

// Success shrinks to "ok", so a document that passes by surprise shows up as a plain string
// mismatch. The theme is a parameter because role names resolve against it: one document can pass
// with one theme and fail with another.
std::string outcome(const std::string& text, const Theme& with = builtin_theme()) {
    const auto icon = parse_icon(text, with);
    return icon ? "ok" : to_string(icon.error());
}

// Each call starts from the built-in text again, so the edits of separate rows cannot mix. To put
// several faults in one document, hand the result on to replaced, as FirstFaultInStepOrderWins
// does.
std::string edited(std::string_view from, std::string_view to) {
    return replaced(builtin_icon_json(), from, to);
}

// Role names are already resolved to colours in the model, so this test depends on the built-in
// theme as well as on the document: a changed theme colour fails it too.
TEST(IconTest, BuiltInDocumentGivesItsModel) {
    const auto model = parse_icon(builtin_icon_json(), builtin_theme());
    ASSERT_TRUE(model.has_value()) << to_string(model.error());
    EXPECT_EQ(model->compact.size(), 3u);
    EXPECT_EQ(model->full.size(), 4u);
    EXPECT_EQ(model->full_from, 48u);
    EXPECT_EQ(model->snap_below, 64u);
    // The string keys of the document are numbers here. These four sizes have a rise of 0,
    // although the arch itself has a rise of 4.
    EXPECT_EQ(model->overrides,
              (std::map<std::uint32_t, double>{{16, 0.0}, {20, 0.0}, {24, 0.0}, {32, 0.0}}));
    EXPECT_EQ(model->label, "Tamsel layered mihrab");
    EXPECT_EQ(model->tile_color, (Rgb{0x17, 0x25, 0x1F}));
    // A layer holds its apex, left edge and shoulder in this order, then its colour. Nested layers
    // run from the outermost inwards, so index 0 is the widest arch.
    EXPECT_EQ(model->compact[0], (Layer{11, 17, 76, Rgb{0x28, 0x6A, 0x48}}));
    EXPECT_EQ(model->full[2], (Layer{44, 39, 86, Rgb{0xE6, 0xD6, 0x82}}));
    ASSERT_EQ(model->muted.size(), 3u);
    // Key order: icon-arch-line, icon-arch-outer, icon-arch-shade.
    EXPECT_EQ(model->muted[0], (MutedColor{Rgb{0xE6, 0xD6, 0x82}, Rgb{0xA8, 0xB2, 0xAC}}));
    // Both sides of an entry are colours, not role names: 286A48 is also the colour of the
    // outermost compact layer checked above, and 7F8B84 is what it turns into.
    EXPECT_EQ(model->muted[1], (MutedColor{Rgb{0x28, 0x6A, 0x48}, Rgb{0x7F, 0x8B, 0x84}}));
    EXPECT_EQ(model->mono, (Mono{0.72, 0.72, 0.0, 0.27, 22, 17}));
    EXPECT_EQ(model->landscape.ridges.size(), 2u);
    // Apex x and y come first, then left and right. A left of -4 lies outside the drawing and is
    // still valid, because the rule only asks for left < apex < right, here -4 < 132.5 < 231.8,
    // with the apex above the horizon.
    EXPECT_EQ(model->landscape.ridges[0], (Ridge{132.5, 64.6, -4, 231.8, Rgb{0x3B, 0x52, 0x46}}));
    EXPECT_EQ(model->landscape.tree_at, (std::vector<double>{44, 77, 464, 497}));
    EXPECT_EQ(model->landscape.mark, (LandscapeMark{64, Point{276, 81}}));
    EXPECT_EQ(model->landscape.sun_opacity, 0.85);
    EXPECT_EQ(model->app_icon_inset, 0.1);
    EXPECT_EQ(value_at_size(model->badge, 16), 0.22);
    EXPECT_EQ(value_at_size(model->badge, 20), 0.22);
    // Sizes match exactly, with no nearest or in-between value: 17 lies between the listed 16 and
    // 20, which both give 0.22, yet it falls back to the general radius of 0.27.
    EXPECT_EQ(value_at_size(model->badge, 17), 0.27);
}

TEST(IconTest, AcceptedSpellings) {
    struct Row {
        const char* name;
        std::string_view from;
        std::string_view to;
    };
    // The search texts repeat the line breaks and indentation of the built-in document, so a
    // reformatted document needs new rows. Where a short text such as "rise": 0 would fit several
    // places, the row runs on to the next key, here "20", to pin the entry under "16".
    const Row rows[] = {
        {"viewBox with a fraction", R"("viewBox": 128,)", R"("viewBox": 128.0,)"},
        {"an override without rise", R"("16": {
      "rise": 0
    })",
         R"("16": {})"},
        {"an override with a null rise", R"("rise": 0
    },
    "20")",
         R"("rise": null
    },
    "20")"},
        {"a plus sign", R"("16": {)", R"("+16": {)"},
        {"the largest size", R"("32": {)", R"("1024": {)"},
        {"a leading zero", R"("20": 0.22)", R"("020": 0.22)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outcome(edited(row.from, row.to)), "ok");
    }
    // Being accepted is not enough for these two spellings, so their models are checked as well.
    // An override without a rise leaves no entry for its size, which differs from an entry holding
    // 0.
    const auto without_rise = parse_icon(edited(R"("16": {
      "rise": 0
    })",
                                                R"("16": {})"),
                                         builtin_theme());
    ASSERT_TRUE(without_rise.has_value());
    EXPECT_FALSE(without_rise->overrides.contains(16));
    // The sign is dropped in parsing, so "+16" ends up under the number 16 like the plain key.
    const auto plus = parse_icon(edited(R"("16": {)", R"("+16": {)"), builtin_theme());
    ASSERT_TRUE(plus.has_value());
    EXPECT_TRUE(plus->overrides.contains(16));
}

// All three keys mean 16 and are taken in byte order: "+16" with 0.3, "016" with 0.1, then "16"
// with 0.22, each replacing the one before. The document lists "+16" last, so going by document
// order would give 0.3 instead.
TEST(IconTest, TwoKeysOfOneSizeKeepTheOneSortingLast) {
    // "016" sorts before "16", so the value under "16" stays.
    const auto model =
        parse_icon(edited(R"("16": 0.22,)", R"("016": 0.1, "16": 0.22, "+16": 0.3,)"), builtin_theme());
    ASSERT_TRUE(model.has_value()) << to_string(model.error());
    EXPECT_EQ(model->badge.radius_at.at(16), 0.22);
}

// Each row brings in one fault and compares the whole message, including the line and column of
// reading errors. Adding or removing a line in the built-in document therefore shifts the expected
// positions of the rows that edit below it.
TEST(IconTest, BrokenDocumentsGiveTheirExactError) {
    struct Row {
        const char* name;
        std::string_view from;
        std::string_view to;
        const char* expected;
    };
    const Row rows[] = {
        // Reading.
        {"a fifth key in a layer", R"("shoulder": 76,)", R"("shoulder": 76, "width": 3,)",
         "icon.json does not parse: unknown field `width`, expected one of `apex`, `left`, `shoulder`, "
         "`color` at "
         "line 20 column 31"},
        {"a missing arch rise", R"("rise": 4,)", "",
         "icon.json does not parse: missing field `rise` at line 14 column 3"},
        {"full-from with a fraction", R"("full-from": 48)", R"("full-from": 48.0)",
         "icon.json does not parse: invalid type: floating point `48.0`, expected u32 at line 69 column 21"},
        {"a negative full-from", R"("full-from": 48)", R"("full-from": -48)",
         "icon.json does not parse: invalid value: integer `-48`, expected u32 at line 69 column 20"},
        {"a pair of three numbers", R"("center": [
      0.73,
      0.73
    ])",
         R"("center": [0.73, 0.73, 1])",
         "icon.json does not parse: trailing characters at line 90 column 28"},
        {"a pair of one number", R"("center": [
      0.73,
      0.73
    ])",
         R"("center": [0.73])",
         "icon.json does not parse: invalid length 1, expected a pair at line 90 column 20"},
        {"a duplicate key", R"("viewBox": 128,)", R"("viewBox": 128, "viewBox": 128,)",
         "icon.json does not parse: duplicate field `viewBox` at line 2 column 27"},
        {"text after the document", "}\n}\n", "}\n}\n]",
         "icon.json does not parse: trailing characters at line 179 column 1"},
        // Size keys.
        {"size 0", R"("16": {)", R"("0": {)", "icon.json is invalid: overrides key `0` is not a pixel size"},
        {"size 1025", R"("16": {)", R"("1025": {)",
         "icon.json is invalid: overrides key `1025` is not a pixel size"},
        {"a minus sign", R"("16": {)", R"("-16": {)",
         "icon.json is invalid: overrides key `-16` is not a pixel size"},
        {"a trailing space", R"("16": {)", R"("16 ": {)",
         "icon.json is invalid: overrides key `16 ` is not a pixel size"},
        {"an empty key", R"("16": {)", R"("": {)",
         "icon.json is invalid: overrides key `` is not a pixel size"},
        {"a sign alone", R"("16": {)", R"("+": {)",
         "icon.json is invalid: overrides key `+` is not a pixel size"},
        {"a fraction", R"("16": {)", R"("16.0": {)",
         "icon.json is invalid: overrides key `16.0` is not a pixel size"},
        {"beyond 32 bits", R"("16": {)", R"("4294967312": {)",
         "icon.json is invalid: overrides key `4294967312` is not a pixel size"},
        {"a badge size", R"("16": 0.22)", R"("16x": 0.22)",
         "icon.json is invalid: badge radius-at key `16x` is not a pixel size"},
        // Roles, in their order.
        {"the sky", R"("sky": "icon-landscape-sky")", R"("sky": "sky")",
         "icon.json: the landscape sky names the unknown theme role `sky`"},
        {"the sun", R"("color": "icon-landscape-sun")", R"("color": "sun")",
         "icon.json: the landscape sun names the unknown theme role `sun`"},
        {"a ridge", R"("color": "icon-landscape-near")", R"("color": "near")",
         "icon.json: a landscape ridge names the unknown theme role `near`"},
        {"the ground", R"("ground": "icon-landscape-ground")", R"("ground": "Ground")",
         "icon.json: the landscape ground names the unknown theme role `Ground`"},
        {"the trees", R"("color": "icon-landscape-tree")", R"("color": "tree")",
         "icon.json: the landscape trees names the unknown theme role `tree`"},
        {"the tile", R"("color": "icon-tile")", R"("color": "tile")",
         "icon.json: the tile names the unknown theme role `tile`"},
        {"a compact layer", R"("shoulder": 85,
        "color": "icon-arch-line")",
         R"("shoulder": 85,
        "color": "gold")",
         "icon.json: a layer of `compact` names the unknown theme role `gold`"},
        {"a muted key", R"("icon-arch-line": "icon-off-line")", R"("arch-line": "icon-off-line")",
         "icon.json: the muted map names the unknown theme role `arch-line`"},
        {"a muted value", R"("icon-arch-line": "icon-off-line")", R"("icon-arch-line": "off-line")",
         "icon.json: the muted map names the unknown theme role `off-line`"},
        {"an unknown role before a negative viewBox", R"("color": "icon-tile")", R"("color": "tile")",
         "icon.json: the tile names the unknown theme role `tile`"},
        // Mono.
        {"mark-points above points", R"("mark-points": 17)", R"("mark-points": 23)",
         "icon.json is invalid: mono.points and mono.mark-points are whole points, the mark within the "
         "canvas"},
        {"mark-points with a fraction", R"("mark-points": 17)", R"("mark-points": 17.5)",
         "icon.json is invalid: mono.points and mono.mark-points are whole points, the mark within the "
         "canvas"},
        {"points beyond 256", R"("points": 22)", R"("points": 257)",
         "icon.json is invalid: mono.points and mono.mark-points are whole points, the mark within the "
         "canvas"},
        {"a negative mono rise", R"("rise": 0,
    "badge")",
         R"("rise": -1,
    "badge")",
         "icon.json is invalid: mono.rise must not be negative"},
        {"a mono badge outside", R"("center": [
        0.72,
        0.72
      ])",
         R"("center": [0.9, 0.9])", "icon.json is invalid: mono.badge must lie inside the canvas"},
        {"a mono badge of radius 0", R"("radius": 0.27
    }
  },)",
         R"("radius": 0
    }
  },)",
         "icon.json is invalid: mono.badge must lie inside the canvas"},
        // The model.
        {"viewBox 0", R"("viewBox": 128,)", R"("viewBox": 0,)",
         "icon.json is invalid: viewBox must be positive"},
        {"a label of spaces", R"("label": "Tamsel layered mihrab")", R"("label": " \u3000\t ")",
         "icon.json is invalid: label must not be empty"},
        {"full-from 0", R"("full-from": 48)", R"("full-from": 0)",
         "icon.json is invalid: choose.full-from must be at least 1"},
        {"an inset of 0.25", R"("inset": 0.1)", R"("inset": 0.25)",
         "icon.json is invalid: app-icon.inset is a fraction of the canvas, at least 0 and under 0.25"},
        {"a tile radius over half", R"("radius": 25)", R"("radius": 64.5)",
         "icon.json is invalid: tile.radius must be between 0 and half the viewBox"},
        {"a foot on the edge", R"("foot": 113,)", R"("foot": 128,)",
         "icon.json is invalid: arch.foot must be inside the viewBox and rise not negative"},
        {"a negative rise", R"("rise": 4,)", R"("rise": -4,)",
         "icon.json is invalid: arch.foot must be inside the viewBox and rise not negative"},
        {"a shoulder curve over 1", R"("shoulder-curve": 0.6)", R"("shoulder-curve": 1.5)",
         "icon.json is invalid: arch.shoulder-curve must be between 0 and 1"},
        {"a negative override", R"("rise": 0
    },
    "20")",
         R"("rise": -1
    },
    "20")",
         "icon.json is invalid: rise overrides and bare.padding must not be negative"},
        {"a negative padding", R"("padding": 3)", R"("padding": -3)",
         "icon.json is invalid: rise overrides and bare.padding must not be negative"},
        {"a layer past the foot", R"("shoulder": 91,)", R"("shoulder": 113,)",
         "icon.json is invalid: a layer of `full` is outside the viewBox"},
        {"a layer at the centre line", R"("left": 49,)", R"("left": 64,)",
         "icon.json is invalid: a layer of `full` is outside the viewBox"},
        {"equal lefts", R"("left": 28,)", R"("left": 17,)",
         "icon.json is invalid: the layers of `full` must be nested, outermost first"},
        {"a landscape of no width", R"("width": 552,)", R"("width": 0,)",
         "icon.json is invalid: landscape width and height must be positive and radius not negative"},
        {"a horizon below the drawing", R"("horizon": 122.4,)", R"("horizon": 170,)",
         "icon.json is invalid: landscape.horizon must be inside the drawing"},
        {"no trees", R"("at": [
        44,
        77,
        464,
        497
      ])",
         R"("at": [])", "icon.json is invalid: the landscape needs at least one ridge and one tree"},
        {"a ridge apex past its right", R"("right": 231.8,)", R"("right": 132.5,)",
         "icon.json is invalid: a landscape ridge needs left < apex < right, above the horizon"},
        {"a sun opacity over 1", R"("opacity": 0.85,)", R"("opacity": 1.5,)",
         "icon.json is invalid: landscape opacity and shoulder are fractions; sizes must be positive"},
        {"a mark of no size", R"("size": 64,)", R"("size": 0,)",
         "icon.json is invalid: landscape opacity and shoulder are fractions; sizes must be positive"},
    };
    // Many rows sit right on a limit to show which side it belongs to. A foot of 128 equals the
    // viewBox and fails, a shoulder of 113 equals the foot and fails, and a left of 64 is the
    // centre line and fails. An inset of 0.25 is already too much, and a tile radius of 64.5 is
    // just over half of 128. The key 4294967312 is 2^32 + 16, so it would pass as 16 if it were
    // cut to 32 bits.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outcome(edited(row.from, row.to)), row.expected);
    }
}

// These edits work on the parsed JSON because removing whole layers by text search would be
// clumsy. The ordered type keeps the keys in document order when the text is written out again.
TEST(IconTest, VariantsNeedTwoLayers) {
    auto doc = nlohmann::ordered_json::parse(builtin_icon_json());
    // Erasing index 1 moves the third layer into its place, so the same call twice leaves just the
    // outermost layer.
    doc["variants"]["compact"].erase(1);
    doc["variants"]["compact"].erase(1);
    EXPECT_EQ(outcome(doc.dump(2)), "icon.json is invalid: variant `compact` needs at least two layers");
    doc["variants"]["full"] = nlohmann::ordered_json::array();
    // At this point compact still has a single layer, so both variants are at fault. The message
    // names full, which shows that full is checked first. An empty array reads without error and
    // fails only at the layer count.
    EXPECT_EQ(outcome(doc.dump(2)), "icon.json is invalid: variant `full` needs at least two layers");
}

// Each text here carries two or three faults, and the one named in the message tells which check
// runs earlier. Moving a check in the parser changes what users see for such documents, even if
// every single-fault row still passes.
TEST(IconTest, FirstFaultInStepOrderWins) {
    // A mono fault before a label fault; an unknown role before a negative viewBox.
    std::string text = edited(R"("label": "Tamsel layered mihrab")", R"("label": "  ")");
    text = replaced(text, R"("mark-points": 17)", R"("mark-points": 23)");
    EXPECT_EQ(outcome(text),
              "icon.json is invalid: mono.points and mono.mark-points are whole points, the mark within the "
              "canvas");
    text = edited(R"("viewBox": 128,)", R"("viewBox": -128,)");
    text = replaced(text, R"("color": "icon-tile")", R"("color": "tile")");
    EXPECT_EQ(outcome(text), "icon.json: the tile names the unknown theme role `tile`");
    // The keys of overrides before those of radius-at, and keys before roles.
    text = edited(R"("16": 0.22)", R"("0": 0.22)");
    // With one bad key the radius-at message appears; the next edit adds a bad overrides key, and
    // that one takes over although the first fault is still in the text.
    EXPECT_EQ(outcome(text), "icon.json is invalid: badge radius-at key `0` is not a pixel size");
    text = replaced(text, R"("32": {)", R"("x": {)");
    EXPECT_EQ(outcome(text), "icon.json is invalid: overrides key `x` is not a pixel size");
    text = replaced(text, R"("color": "icon-tile")", R"("color": "tile")");
    // Three faults are present now, and the unknown tile role does not come up because the size
    // keys are settled before a role is looked up.
    EXPECT_EQ(outcome(text), "icon.json is invalid: overrides key `x` is not a pixel size");
}

// The document stays as it is and the theme copy loses a role, so the same messages must appear
// when the fault is on the theme's side.
TEST(IconTest, RolesMissingFromTheThemeAreNamed) {
    Theme without_shade = builtin_theme();
    without_shade.roles.erase("icon-arch-shade");
    // This role is used by a full layer and is also a key of the muted map. The message names the
    // layer, so layers are resolved before the muted map.
    EXPECT_EQ(outcome(std::string(builtin_icon_json()), without_shade),
              "icon.json: a layer of `full` names the unknown theme role `icon-arch-shade`");
    Theme without_off = builtin_theme();
    without_off.roles.erase("icon-off-line");
    EXPECT_EQ(outcome(std::string(builtin_icon_json()), without_off),
              "icon.json: the muted map names the unknown theme role `icon-off-line`");
}

// A key is an optional single plus sign followed by decimal digits, with a value from 1 to 1024.
// Leading zeros are fine; spaces, a minus sign and a decimal point are not.
TEST(IconTest, SizeKeys) {
    struct Row {
        std::string_view key;
        std::optional<std::uint32_t> size;
    };
    // The last row is too large even for 64 bits, so overflow has to give no size rather than a
    // wrapped one.
    const Row rows[] = {{"16", 16},
                        {"+16", 16},
                        {"1", 1},
                        {"1024", 1024},
                        {"0016", 16},
                        {"0", std::nullopt},
                        {"1025", std::nullopt},
                        {"", std::nullopt},
                        {"+", std::nullopt},
                        {"-16", std::nullopt},
                        {"16 ", std::nullopt},
                        {" 16", std::nullopt},
                        {"16.0", std::nullopt},
                        {"++16", std::nullopt},
                        {"99999999999999999999", std::nullopt}};
    for (const Row& row : rows) EXPECT_EQ(parse_size_key(row.key), row.size) << row.key;
}

// The display form is for messages and the diagnostic form shows the kind and its fields. The name
// counts only for an unknown role, where the message field holds the place that used it; an Io
// error displays its message with no prefix.
TEST(IconTest, ErrorTextsAndDiagnosticForms) {
    struct Row {
        IconError error;
        const char* display;
        const char* diagnostic;
    };
    // The quote in x"y shows the difference: the display form leaves it as it is, while the
    // diagnostic form puts a backslash before it.
    const Row rows[] = {
        {{IconErrorKind::Parse, "expected value at line 1 column 1", ""},
         "icon.json does not parse: expected value at line 1 column 1",
         "Parse(\"expected value at line 1 column 1\")"},
        {{IconErrorKind::UnknownRole, "the tile", "x\"y"},
         "icon.json: the tile names the unknown theme role `x\"y`",
         "UnknownRole { context: \"the tile\", name: \"x\\\"y\" }"},
        {{IconErrorKind::Invalid, "viewBox must be positive", ""},
         "icon.json is invalid: viewBox must be positive",
         "Invalid(\"viewBox must be positive\")"},
        {{IconErrorKind::Theme, "section `radii` is empty", ""},
         "theme: section `radii` is empty",
         "Theme(\"section `radii` is empty\")"},
        {{IconErrorKind::Render, "no pixmap", ""},
         "rendering the icon failed: no pixmap",
         "Render(\"no pixmap\")"},
        {{IconErrorKind::Io, "disk full", ""}, "disk full", "Io(\"disk full\")"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(to_string(row.error), row.display);
        EXPECT_EQ(debug_icon_error(row.error), row.diagnostic);
    }
}

TEST(IconTest, BrokenBuiltInDocumentStopsTheProgram) {
    const IconError error{.kind = IconErrorKind::Invalid, .message = "label must not be empty", .name = {}};
    EXPECT_EQ(detail::broken_builtin_message(error),
              "the embedded icon.json is valid: Invalid(\"label must not be empty\")");
    const Result<Icon, IconError> broken = fail(error);
    // The death test runs the call in a separate process, so this one goes on. Its empty pattern
    // accepts whatever is printed, which is why the wording is checked on its own above.
    EXPECT_DEATH((void)detail::built_or_stop(broken), "");
    const Result<Icon, IconError> built = load_icon();
    // Equal addresses show that the function returns a reference into the result it was given, not
    // a copy. The result must therefore outlive the reference.
    EXPECT_EQ(&detail::built_or_stop(built), &*built);
}

TEST(IconTest, IconAndThemeAreBuiltOnceForAllThreads) {
    constexpr int k_threads = 8;
    // No thread gets past the latch until all eight have arrived, so their calls overlap as
    // closely as possible.
    std::latch start(k_threads);
    // The vectors have their full length before a thread starts and each thread writes only its
    // own index, so no lock is needed. The joins come before the reads and make the writes
    // visible.
    std::vector<const Icon*> icons(k_threads, nullptr);
    std::vector<const Theme*> themes(k_threads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < k_threads; ++i) {
        // The loop variable is captured by value because it moves on while the threads run. Even
        // threads ask for the icon first and odd ones for the theme first, so both orders meet.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            const auto index = static_cast<std::size_t>(i);
            if (i % 2 == 0) {
                icons[index] = &icon();
                themes[index] = *theme();
            } else {
                themes[index] = *theme();
                icons[index] = &icon();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < k_threads; ++i) {
        EXPECT_EQ(icons[static_cast<std::size_t>(i)], icons.front());
        EXPECT_EQ(themes[static_cast<std::size_t>(i)], themes.front());
    }
    // Equal pointers only prove sharing; this compares the shared icon by value with a freshly
    // loaded one.
    EXPECT_EQ(*icons.front(), *load_icon());
}

}  // namespace
}  // namespace tamsel::icon::test
