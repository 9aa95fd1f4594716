/*
 * Tests the catalog from parsing to the texts a person sees. Parsing, formatting and the fallback
 * lookups each run through a table whose rows give the input and the expected text or error. The
 * lookup tests share one small catalog built directly as a map, so they do not depend on the
 * parser. Where a fallback is expected, an event sink is in place before the call, because the
 * event is part of the result being checked.
 */
#include "tamsel/i18n/catalog.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/testing/words.hpp"
#include "tamsel/observe/testing.hpp"

namespace tamsel::i18n {
namespace {

// The recorded cause is one line made of domain, kind and message, such as `catalog/missing_key:
// missing translation key ...`; the tests compare it whole.
std::string cause_of(const observe::Record& record) { return record.fields.at("cause").as_text(); }

TEST(CatalogErrorCode, WordsAreTheCauseWords) {
    core::testing::expect_words_in_order<CatalogErrorCode>(
        {"invalid_catalog", "missing_key", "missing_value"});
}

// Fixes the exact wording, which also ends up in the cause of `app.string_missing`. Invalid shows
// the reader's text, while the other two put the key, or the placeholder and the key, between
// backticks.
TEST(CatalogError, DisplayTexts) {
    EXPECT_EQ(to_string(CatalogError{CatalogErrorCode::Invalid, "expected value at line 1 column 1", {}}),
              "invalid catalog: expected value at line 1 column 1");
    EXPECT_EQ(to_string(CatalogError{CatalogErrorCode::MissingKey, "a.b", {}}),
              "missing translation key `a.b`");
    EXPECT_EQ(to_string(CatalogError{CatalogErrorCode::MissingValue, "a.b", "n"}),
              "missing value for placeholder `n` in `a.b`");
}

struct ParseRow {
    const char* name;
    std::string_view text;
    bool ok;
    // Left as nullopt, it means that the content is not checked, as for the empty object, which
    // has no key `a`.
    std::optional<std::string_view> a = std::nullopt;  // the text of key "a" when it parses
};

TEST(ParseCatalog, AcceptsOnlyAnObjectOfStrings) {
    const ParseRow rows[] = {
        {.name = "object", .text = R"({"a": "x", "b": "y"})", .ok = true, .a = "x"},
        {.name = "empty object", .text = "{}", .ok = true},
        {.name = "repeated key keeps the later text",
         .text = R"({"a": "first", "a": "second"})",
         .ok = true,
         .a = "second"},
        {.name = "followed by a line feed", .text = "{\"a\": \"x\"}\n", .ok = true, .a = "x"},
        {.name = "followed by white space", .text = "{\"a\": \"x\"} \t\r\n", .ok = true, .a = "x"},
        {.name = "escapes decoded", .text = R"({"a": "\u00e9\"\n"})", .ok = true, .a = "\xc3\xa9\"\n"},
        {.name = "array", .text = "[]", .ok = false},
        {.name = "number value", .text = R"({"a": 1})", .ok = false},
        {.name = "object value", .text = R"({"a": {}})", .ok = false},
        {.name = "null value", .text = R"({"a": null})", .ok = false},
        {.name = "followed by another character", .text = R"({"a": "x"}x)", .ok = false},
        {.name = "two objects", .text = R"({} {})", .ok = false},
        {.name = "not JSON", .text = "a = x", .ok = false},
        {.name = "empty", .text = "", .ok = false},
        {.name = "unclosed", .text = R"({"a": "x")", .ok = false},
        {.name = "invalid UTF-8", .text = "{\"a\": \"\xff\"}", .ok = false},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto catalog = parse_catalog(row.text);
        // Must stop the test on a mismatch, because the lines below read the error or the value
        // depending on row.ok, and only one of them exists.
        ASSERT_EQ(catalog.has_value(), row.ok);
        if (!row.ok) {
            EXPECT_EQ(catalog.error().code, CatalogErrorCode::Invalid);
            // The reader's own description, with its position.
            EXPECT_NE(catalog.error().text.find(" at line "), std::string::npos) << catalog.error().text;
            continue;
        }
        // Skips rows without an expected text; at("a") would throw on the empty object.
        if (row.a) {
            EXPECT_EQ(catalog->at("a"), *row.a);
        }
    }
}

// One entry for each brace pattern that the formatter has to handle. `progress` repeats the text
// of `onboarding.progress` under a key without a dot, which lets an event show the key unchanged.
Catalog sample() {
    return Catalog{
        {"app.name", "Tamsel"},
        {"onboarding.progress", "Step {current} of {total}"},
        {"progress", "Step {current} of {total}"},
        {"plain", "no placeholders"},
        {"open.only", "a {b"},
        {"close.only", "a } b"},
        {"empty.name", "{}"},
        {"doubled", "{{x}}"},
        {"twice", "{v} and {v}"},
        {"tail", "x {a} y"},
    };
}

TEST(CatalogGet, GivesTheTextOrMissingKey) {
    const Catalog catalog = sample();
    EXPECT_EQ(catalog_get(catalog, "app.name").value(), "Tamsel");
    // One letter short of `app.name`: a near match or a prefix is not enough.
    const auto missing = catalog_get(catalog, "app.nam");
    ASSERT_FALSE(missing.has_value());
    // The whole error is compared, so the placeholder has to be empty for a missing key.
    EXPECT_EQ(missing.error(), (CatalogError{CatalogErrorCode::MissingKey, "app.nam", {}}));
}

struct FormatRow {
    const char* name;
    std::string_view key;
    std::vector<Param> params;
    // When this is nullopt, the two fields below describe the expected error; otherwise they are
    // ignored.
    std::optional<std::string_view> text;  // none: fails
    CatalogErrorCode code = CatalogErrorCode::MissingValue;
    // Empty has two meanings: no placeholder is involved, as for a missing key, or the missing
    // placeholder is itself named by the empty string, as in `{}`.
    std::string_view placeholder = {};
};

TEST(CatalogFormat, FillsPlaceholders) {
    const Catalog catalog = sample();
    // Placeholders are filled from left to right, so with no values given the error names
    // `current`, the first one, and not `total`. In the row with braces in its values, `current`
    // becomes `{total}` and stays that way, since inserted text is not searched again. In `x {a}
    // y` an empty value leaves the spaces on both sides, giving two in a row.
    const FormatRow rows[] = {
        {.name = "both given",
         .key = "onboarding.progress",
         .params = {{"current", "2"}, {"total", "5"}},
         .text = "Step 2 of 5"},
        {.name = "given in another order",
         .key = "onboarding.progress",
         .params = {{"total", "5"}, {"current", "2"}},
         .text = "Step 2 of 5"},
        {.name = "one missing",
         .key = "onboarding.progress",
         .params = {{"current", "2"}},
         .text = std::nullopt,
         .placeholder = "total"},
        {.name = "none given",
         .key = "onboarding.progress",
         .params = {},
         .text = std::nullopt,
         .placeholder = "current"},
        {.name = "extra parameters ignored",
         .key = "onboarding.progress",
         .params = {{"x", "1"}, {"current", "2"}, {"total", "5"}, {"y", "2"}},
         .text = "Step 2 of 5"},
        {.name = "first of a repeated name wins",
         .key = "onboarding.progress",
         .params = {{"current", "1"}, {"current", "9"}, {"total", "5"}},
         .text = "Step 1 of 5"},
        {.name = "names compared exactly",
         .key = "onboarding.progress",
         .params = {{"Current", "2"}, {"total", "5"}},
         .text = std::nullopt,
         .placeholder = "current"},
        {.name = "value with braces inserted unchanged",
         .key = "onboarding.progress",
         .params = {{"current", "{total}"}, {"total", "}{"}},
         .text = "Step {total} of }{"},
        {.name = "no placeholders", .key = "plain", .params = {}, .text = "no placeholders"},
        {.name = "opening brace without a closing one", .key = "open.only", .params = {}, .text = "a {b"},
        {.name = "closing brace alone", .key = "close.only", .params = {}, .text = "a } b"},
        {.name = "empty name needs the empty parameter",
         .key = "empty.name",
         .params = {},
         .text = std::nullopt,
         .placeholder = ""},
        {.name = "empty name filled", .key = "empty.name", .params = {{"", "E"}}, .text = "E"},
        {.name = "doubled braces name a brace",
         .key = "doubled",
         .params = {{"x", "X"}},
         .text = std::nullopt,
         .placeholder = "{x"},
        {.name = "doubled braces filled", .key = "doubled", .params = {{"{x", "X"}}, .text = "X}"},
        {.name = "one name twice", .key = "twice", .params = {{"v", "1"}}, .text = "1 and 1"},
        {.name = "text after the last placeholder", .key = "tail", .params = {{"a", ""}}, .text = "x  y"},
        {.name = "missing key",
         .key = "no.such",
         .params = {{"a", "1"}},
         .text = std::nullopt,
         .code = CatalogErrorCode::MissingKey},
    };
    for (const FormatRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto text = catalog_format(catalog, row.key, row.params);
        // Guards both branches below: the text may be read only on success, the error only on
        // failure.
        ASSERT_EQ(text.has_value(), row.text.has_value());
        if (row.text) {
            EXPECT_EQ(*text, *row.text);
            continue;
        }
        EXPECT_EQ(text.error().code, row.code);
        // For both error codes this field holds the key as asked for, not the catalog text.
        EXPECT_EQ(text.error().text, row.key);
        EXPECT_EQ(text.error().placeholder, row.placeholder);
    }
}

struct FallbackRow {
    const char* name;
    std::string_view key;
    std::vector<Param> params;
    std::string_view text;
    // The full expected cause line; when it is empty, the test demands that no event was raised.
    std::string_view cause;  // empty: no event
};

TEST(CatalogText, ShowsTheKeyAndReportsWhenTheTextIsUnavailable) {
    const Catalog catalog = sample();
    // The row with a missing value expects the bare key, not `Step 2 of {total}`. The last row
    // shows that scrubbing touches only the event: the returned text is still
    // `onboarding.progress`, while the cause has `<host>` in its place.
    const FallbackRow rows[] = {
        {.name = "present", .key = "app.name", .params = {}, .text = "Tamsel", .cause = {}},
        {.name = "filled",
         .key = "onboarding.progress",
         .params = {{"current", "2"}, {"total", "5"}},
         .text = "Step 2 of 5",
         .cause = {}},
        // The event framework scrubs dotted words as host names, so these keys have no dots.
        {.name = "missing key",
         .key = "nosuch",
         .params = {},
         .text = "nosuch",
         .cause = "catalog/missing_key: missing translation key `nosuch`"},
        {.name = "missing value, never half filled",
         .key = "progress",
         .params = {{"current", "2"}},
         .text = "progress",
         .cause = "catalog/missing_value: missing value for placeholder `total` in `progress`"},
        {.name = "missing value of a dotted key",
         .key = "onboarding.progress",
         .params = {{"current", "2"}},
         .text = "onboarding.progress",
         .cause = "catalog/missing_value: missing value for placeholder `total` in `<host>`"},
    };
    for (const FallbackRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Created anew for each row and before the lookup, so that the counts below cover this one
        // call. A sink shared by the rows would already hold two records at the second failing
        // row.
        observe::CaptureSink events;
        const std::string text = catalog_text_with(catalog, row.key, row.params);
        EXPECT_EQ(text, row.text);
        if (row.cause.empty()) {
            EXPECT_EQ(events.count("app.string_missing"), 0u);
            continue;
        }
        const auto records = events.records();
        // Exactly one event per failing call; the assertion also protects the access to
        // records[0].
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].event, "app.string_missing");
        EXPECT_EQ(cause_of(records[0]), row.cause);
    }
}

// Covers the lookup that takes no parameters. It never looks for braces, so a text with
// placeholders counts as a success and raises no event.
TEST(CatalogText, LooksUpWithoutPlaceholdersAndReportsEachFailingCall) {
    const Catalog catalog = sample();
    observe::CaptureSink events;
    EXPECT_EQ(catalog_text(catalog, "app.name"), "Tamsel");
    // The text is returned as written, placeholders and all.
    EXPECT_EQ(catalog_text(catalog, "onboarding.progress"), "Step {current} of {total}");
    EXPECT_EQ(events.count("app.string_missing"), 0u);
    // The same key fails twice on purpose of the count below: reports are not merged, so two calls
    // give two events.
    EXPECT_EQ(catalog_text(catalog, "missing"), "missing");
    EXPECT_EQ(catalog_text(catalog, "missing"), "missing");
    EXPECT_EQ(events.count("app.string_missing"), 2u);
    EXPECT_EQ(cause_of(*events.last("app.string_missing")),
              "catalog/missing_key: missing translation key `missing`");
}

// The braces select the initializer_list overload, which passes a span over the list to the main
// function. The list lives until the end of the full expression, so the span is valid throughout
// the call.
TEST(CatalogText, TakesABracedList) {
    const Catalog catalog = sample();
    EXPECT_EQ(catalog_text_with(catalog, "onboarding.progress", {{"current", "3"}, {"total", "6"}}),
              "Step 3 of 6");
}

}  // namespace
}  // namespace tamsel::i18n
