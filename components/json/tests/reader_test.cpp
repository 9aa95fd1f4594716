/*
 * Checks the reader from two sides: whole texts go through reading or skipping and are judged by
 * the failure they give, and one small document is pulled token by token. The table tests build a
 * new reader for each case, so no state passes from one to the next. Reading and skipping have
 * their own tables because they report some faults with different codes. Columns in failure texts
 * and the offsets in fault() are counted differently, which matters when a case is added.
 */
#include "tamsel/json/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include <string>
#include <string_view>

#include "tamsel/json/value.hpp"

namespace tamsel::json {
namespace {

// The full failure text of parsing `text` as one value, or "ok".
std::string outcome(std::string_view text) {
    auto value = parse_value(text);
    return value ? "ok" : to_string(value.error());
}

struct SyntaxCase {
    const char* name;
    // A string_view and not a C string, so that the raw NUL case, written with the sv suffix,
    // keeps the bytes after its NUL.
    std::string_view text;
    const char* expected;
};

TEST(ReaderTest, SyntaxFailuresCarryTheirTextAndPosition) {
    using namespace std::string_view_literals;
    // The last case repeats `c` behind 18 members, beyond the 16 that are checked by a plain scan,
    // so it reaches the set of names. Those members take bytes 2 to 109, `"c"` 110 to 112 and the
    // space 113, which is where the failure stands.
    const SyntaxCase cases[] = {
        {"empty", "", "EOF while parsing a value at line 1 column 0"},
        {"only whitespace", " \t\n ", "EOF while parsing a value at line 2 column 1"},
        {"byte-order mark is not skipped", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"trailing letter", "{} x", "trailing characters at line 1 column 4"},
        {"trailing whitespace", "{} \t\r\n", "ok"},
        {"second value", "1 2", "trailing characters at line 1 column 3"},
        {"trailing comma in array", "[1,]", "trailing comma at line 1 column 4"},
        {"missing comma in array", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"open array", "[1", "EOF while parsing a list at line 1 column 2"},
        {"array after comma", "[1,", "EOF while parsing a value at line 1 column 3"},
        {"array closed by brace", "[}", "expected value at line 1 column 2"},
        {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"trailing comma in object", "{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"number key", "{1:2}", "key must be a string at line 1 column 2"},
        {"missing comma in object", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"open object", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"object without value", "{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"open string", "\"abc", "EOF while parsing a string at line 1 column 4"},
        {"short null", "nul", "EOF while parsing a value at line 1 column 3"},
        {"wrong null", "nulx", "expected ident at line 1 column 4"},
        {"wrong true", "trUe", "expected ident at line 1 column 3"},
        {"comment", "// x\n1", "expected value at line 1 column 1"},
        {"leading zero", "01", "invalid number at line 1 column 2"},
        {"lone minus", "-", "EOF while parsing a value at line 1 column 1"},
        {"minus letter", "-x", "invalid number at line 1 column 2"},
        {"plus sign", "+1", "expected value at line 1 column 1"},
        {"bare fraction", ".5", "expected value at line 1 column 1"},
        {"point at end", "1.", "EOF while parsing a value at line 1 column 2"},
        {"point without digits", "1.x", "invalid number at line 1 column 3"},
        {"exponent at end", "1e", "EOF while parsing a value at line 1 column 2"},
        {"exponent without digits", "1e+x", "invalid number at line 1 column 4"},
        {"overflowing number", "1e400", "number out of range at line 1 column 5"},
        {"underflowing number", "1e-400", "ok"},
        {"huge integer", "123456789012345678901234567890", "ok"},
        {"bad escape", "\"\\x\"", "invalid escape at line 1 column 3"},
        {"short unicode escape", "\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        {"bad hex digit", "\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"lone trailing surrogate", "\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"lone leading surrogate", "\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"leading surrogate then text", "\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"leading surrogate then escape", "\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"surrogate then letter", "\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"surrogate pair", "\"\\uD83D\\uDE00\"", "ok"},
        {"raw control character", "\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"raw NUL", "\"a\0\""sv, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"raw line feed", "\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"invalid byte", "\"\xFF\"", "invalid unicode code point at line 1 column 3"},
        {"truncated sequence", "\"\xC3\"", "invalid unicode code point at line 1 column 3"},
        {"encoded surrogate", "\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
        {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},
        {"overlong slash", "\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},
        {"invalid then control", "\"\xFF\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"valid multibyte", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "ok"},
        {"position on a later line", "{\n  \"a\": x}", "expected value at line 2 column 8"},
        {"duplicate member", "{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column 10"},
        {"duplicate among many",
         "{\"a\":1,\"b\":1,\"c\":1,\"d\":1,\"e\":1,\"f\":1,\"g\":1,\"h\":1,\"i\":1,\"j\":1,\"k\":1,\"l\":1,\"m\":1,"
         "\"n\":1,\"o\":1,\"p\":1,\"q\":1,\"r\":1,\"c\" :1}",
         "duplicate field `c` at line 1 column 113"},
    };
    for (const SyntaxCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.text), c.expected);
    }
}

TEST(ReaderTest, NestingBudgetAllows127OpenLevels) {
    EXPECT_EQ(outcome(std::string(127, '[') + std::string(127, ']')), "ok");
    // The 128th bracket is refused as it opens, at column 128, so the closing brackets are not
    // reached.
    EXPECT_EQ(outcome(std::string(128, '[') + std::string(128, ']')), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    // Each level adds five bytes, so 127 levels fill 635 and the 128th brace is byte 636. The text
    // is never closed, yet the budget fails before its end is reached.
    for (int i = 0; i < 128; ++i) objects += "{\"a\":";
    EXPECT_EQ(outcome(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(ReaderTest, NestingBudgetCanBeWidened) {
    const std::string levels_128 = std::string(128, '[') + std::string(128, ']');
    Reader wide(levels_128, kDepthBudget + 1);
    EXPECT_TRUE(wide.read_value());
    // The same text with the default budget must fail, which shows that the second argument made
    // the difference above.
    Reader standard(levels_128);
    auto refused = standard.read_value();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Code::RecursionLimitExceeded);
}

TEST(ReaderTest, SkipPassesOverAnyDepthIteratively) {
    // Far beyond the nesting budget, so the test passes only if skip does not draw on it. A skip
    // that called itself for each level would also risk running out of stack here.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    Reader reader(deep);
    ASSERT_TRUE(reader.skip());
    EXPECT_TRUE(reader.finish());

    // 1e999 passes here although reading 1e400 fails as out of range: skip checks how a number is
    // written, not whether it fits.
    const std::string mixed = "[{\"a\":[1,2.5e3,-0,\"x\\u00e9\",{}]},true,false,null,1e999]";
    Reader other(mixed);
    ASSERT_TRUE(other.skip());
    EXPECT_TRUE(other.finish());
}

// Some codes differ from those of reading: for `[1,]` and `{"a":1,}` reading reports a trailing
// comma, while skip reports the value or key it expected in its place.
TEST(ReaderTest, SkipRefusesMalformedValues) {
    const struct {
        const char* text;
        Code code;
    } cases[] = {
        {"[1,]", Code::ExpectedValue},
        {"{\"a\":1,}", Code::KeyMustBeAString},
        {"[1 2]", Code::ExpectedListCommaOrEnd},
        {"{\"a\" 1}", Code::ExpectedColon},
        {"{\"a\":1 \"b\":2}", Code::ExpectedObjectCommaOrEnd},
        {"[[[", Code::EofWhileParsingList},
        {"{\"a\":{", Code::EofWhileParsingObject},
        {"[\"\\uDC00\"]", Code::LoneLeadingSurrogate},
        {"[\"\xFF\"]", Code::InvalidUnicodeCodePoint},
        {"[01]", Code::InvalidNumber},
        {"[nul]", Code::ExpectedIdent},
        {"[}", Code::ExpectedValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Reader reader(c.text);
        auto skipped = reader.skip();
        // ASSERT leaves the whole test, so later cases do not run; going on would ask a success
        // for its error.
        ASSERT_FALSE(skipped);
        EXPECT_EQ(skipped.error().code, c.code);
    }
}

// A template, because skip and read_value return different Result types. A success gives nullopt,
// which equals no code, so an unexpected success shows up as a failed comparison.
template <class R>
std::optional<Code> failure_code(const R& result) {
    if (result) return std::nullopt;
    return result.error().code;
}

// The rule and byte a failed string or number broke, beside the code json reports for it.
TEST(ReaderTest, FailedStringsAndNumbersRecordTheRuleTheyBroke) {
    using namespace std::string_view_literals;
    // Code and rule may name different faults: when a bad byte is followed by a bad escape, the
    // code tells of the escape and the rule of the byte before it.
    const struct {
        const char* name;
        std::string_view text;
        Code code;
        Rule rule;
        // Counted in bytes from 0 over the whole text, and set where the broken part starts: an
        // unknown escape at its backslash, bad hex digits at the first digit, a high surrogate
        // without its partner at its own backslash. For a string that is not closed it equals the
        // length of the text.
        std::size_t offset;
    } cases[] = {
        {"not closed", "\"abc"sv, Code::EofWhileParsingString, Rule::StringNotClosed, 4},
        {"not closed after a backslash", "\"ab\\"sv, Code::EofWhileParsingString, Rule::StringNotClosed, 4},
        {"control character", "\"a\tb\""sv, Code::ControlCharacter, Rule::ControlCharacter, 2},
        {"unknown escape", "\"ab\\x\""sv, Code::InvalidEscape, Rule::UnknownEscape, 3},
        {"escape with a non-digit", "\"\\u12g4\""sv, Code::InvalidEscape, Rule::HexDigits, 3},
        {"short escape at the end", "\"\\u12"sv, Code::EofWhileParsingString, Rule::HexDigits, 3},
        {"lone low surrogate", "\"x\\udc00\""sv, Code::LoneLeadingSurrogate, Rule::LoneSurrogate, 2},
        {"high then not an escape", "\"\\ud800x\""sv, Code::UnexpectedEndOfHexEscape, Rule::LoneSurrogate, 1},
        {"high at the end", "\"\\ud800"sv, Code::EofWhileParsingString, Rule::LoneSurrogate, 1},
        {"high then not low", "\"\\ud800\\u0041\""sv, Code::LoneLeadingSurrogate, Rule::LoneSurrogate, 1},
        {"high then a short escape", "[\"\\ud800\\u00\"]"sv, Code::InvalidEscape, Rule::HexDigits, 10},
        {"invalid UTF-8", "\"ab\xC3(\""sv, Code::InvalidUnicodeCodePoint, Rule::InvalidUtf8, 3},
        {"invalid UTF-8 before a later fault", "\"\xFF\\x\""sv, Code::InvalidEscape, Rule::InvalidUtf8, 1},
        {"minus alone", "-"sv, Code::EofWhileParsingValue, Rule::NumberDigits, 1},
        {"minus then a letter", "-x"sv, Code::InvalidNumber, Rule::NumberDigits, 1},
        {"leading zero", "012"sv, Code::InvalidNumber, Rule::LeadingZero, 1},
        {"no fraction digits", "1.x"sv, Code::InvalidNumber, Rule::FractionDigits, 2},
        {"no fraction digits at the end", "1."sv, Code::EofWhileParsingValue, Rule::FractionDigits, 2},
        {"no exponent digits", "1e+x"sv, Code::InvalidNumber, Rule::ExponentDigits, 3},
        {"no exponent digits at the end", "1E"sv, Code::EofWhileParsingValue, Rule::ExponentDigits, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Skipping and reading go through separate number paths; both record the same.
        for (const bool skipping : {true, false}) {
            // A new reader for each road, because the first run has moved its reader and left a
            // fault in it.
            Reader reader(c.text);
            const std::optional<Code> code =
                skipping ? failure_code(reader.skip()) : failure_code(reader.read_value());
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(reader.fault().rule, c.rule);
            EXPECT_EQ(reader.fault().offset, c.offset);
        }
    }
}

TEST(ReaderTest, PullsTokensWithPositions) {
    Reader reader("[\n 1,\n  \"two\", {\"k\": true}]");
    ASSERT_TRUE(reader.begin_array());
    // The star takes the bool out of the Result; testing the Result itself would also pass at the
    // end of the array.
    ASSERT_TRUE(*reader.next_item());
    EXPECT_EQ(*reader.peek(), Kind::Number);
    // Unlike the column of a failure, position counts only the bytes already passed on the line:
    // one space before the digit, so column 1 and not 2.
    EXPECT_EQ(reader.position(), (Position{2, 1}));
    EXPECT_EQ(reader.read_u32().value(), 1u);
    ASSERT_TRUE(*reader.next_item());
    EXPECT_EQ(*reader.peek(), Kind::String);
    EXPECT_EQ(reader.position(), (Position{3, 2}));
    EXPECT_EQ(reader.read_string().value(), "two");
    ASSERT_TRUE(*reader.next_item());
    ASSERT_TRUE(reader.begin_object());
    auto key = reader.next_member();
    // Both layers count: the Result must be a success and the optional must hold a name, since an
    // empty optional means the end of the object.
    ASSERT_TRUE(key && *key);
    EXPECT_EQ(**key, "k");
    // No call asks for the colon between name and value; the read passes it by itself.
    EXPECT_TRUE(reader.read_bool().value());
    // Passes the closing brace, so that the next_item below speaks for the outer array again.
    EXPECT_FALSE(reader.next_member().value().has_value());
    EXPECT_FALSE(*reader.next_item());
    EXPECT_TRUE(reader.finish());
}

TEST(ReaderTest, DecodesEscapes) {
    Reader reader(R"("a\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00")");
    EXPECT_EQ(reader.read_string().value(), "a\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(ReaderTest, ReadsNumbersInTheirForms) {
    // The form follows the spelling as well as the value: 0 is U64, yet 1.0 and 1e0 are F64.
    // Integers past the 64-bit limits, 18446744073709551615 above and -9223372036854775808 below,
    // become wide integers, and -0 is floating point, which keeps its sign.
    const struct {
        const char* text;
        Number expected;
    } cases[] = {
        {"0", Number::of_u64(0)},
        {"18446744073709551615", Number::of_u64(18446744073709551615ULL)},
        {"18446744073709551616", Number::of_wide_integer(18446744073709551616.0)},
        {"18446744073709551616.5", Number::of_f64(18446744073709551616.5)},
        {"184467440737095516160e-1", Number::of_f64(18446744073709551616.0)},
        {"-1", Number::of_i64(-1)},
        {"-9223372036854775808", Number::of_i64(INT64_MIN)},
        {"-9223372036854775809", Number::of_wide_integer(-9223372036854775809.0)},
        {"-0", Number::of_f64(-0.0)},
        {"1.0", Number::of_f64(1.0)},
        {"1e0", Number::of_f64(1.0)},
        {"2.5E-3", Number::of_f64(0.0025)},
        {"1e-400", Number::of_f64(0.0)},
        {"-1e-400", Number::of_f64(-0.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Reader reader(c.text);
        auto n = reader.read_number();
        ASSERT_TRUE(n) << to_string(n.error());
        EXPECT_EQ(n->form, c.expected.form);
        EXPECT_EQ(n->u, c.expected.u);
        EXPECT_EQ(n->i, c.expected.i);
        EXPECT_EQ(n->f, c.expected.f);
        // 0.0 == -0.0 holds, so the comparison above cannot tell 1e-400 from -1e-400; the sign bit
        // can.
        EXPECT_EQ(std::signbit(n->f), std::signbit(c.expected.f));
        EXPECT_EQ(n->wide_integer, c.expected.wide_integer);
    }
}

}  // namespace
}  // namespace tamsel::json
