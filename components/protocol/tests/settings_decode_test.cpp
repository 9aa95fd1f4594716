// Reading rules shared by every document, shown on the settings file, and the two file documents.

#include <gtest/gtest.h>

#include "decode_table.hpp"
#include "tamsel/protocol/settings.hpp"

namespace tamsel::protocol {
namespace {

using testing::DecodeCase;
using testing::run_decode_table;

// The tail of the unknown-variant message, shared by the rows that give a wrong resolver word. It
// lists the accepted words in a fixed order, so adding, renaming or reordering a resolver choice
// changes this text.
constexpr const char* k_resolver_words =
    "expected one of `adguard-family`, `cleanbrowsing-family`, `opendns-familyshield`, `cloudflare-family`, "
    "`off`";

// Members may come in any order, and unknown ones are skipped whatever their value, even when
// repeated, as "a" is. A repeated known member is refused even if both values agree. The array
// form is positional: the third element may be left off, the second may not. A word can also be
// written as an object with a single null member. Any u32 is accepted as the version at this
// stage; reading does not judge it.
TEST(SettingsDecode, ReadingRules) {
    // Makes 500 nested arrays, 1000 characters in all. The row that uses it must be accepted, so
    // skipping an unknown member cannot have a nesting limit below 500.
    const std::string deep = std::string(500, '[') + std::string(500, ']');
    // An empty message means the input must be read. In the other rows the caret marks where the
    // failure is reported, just after the last character taken in. A missing member is therefore
    // reported at the closing brace, and a duplicate right after its name, before the value is
    // looked at. Numbers are judged by how they are written: 1.0, 1e0 and -0 count as floating
    // point and have the wrong type, while -1 and 4294967296 are integers with a wrong value. A
    // lone surrogate gives a different message in a skipped string than in a decoded one.
    const DecodeCase cases[] = {
        {"minimal", R"({"version":1,"resolver":"off"})", ""},
        {"any member order", R"({"resolver":"adguard-family","show_undecided_images":true,"version":1})", ""},
        {"whitespace around", " \n\t\r{\"version\":1,\"resolver\":\"off\"} \t\r\n", ""},
        {"other version reads", R"({"version":2,"resolver":"off"})", ""},
        {"largest u32", R"({"version":4294967295,"resolver":"off"})", ""},
        {"unknown members of any value",
         R"({"a":null,"version":1,"b":{"c":[1,{"d":"e"}]},"resolver":"off","a":[true,false,-1.5e3]})", ""},
        {"unknown member 500 levels deep", R"({"version":1,"resolver":"off","junk":)" + deep + "}", ""},
        {"array form with default left off", R"([1,"off"])", ""},
        {"array form complete", R"([1,"off",true])", ""},
        {"word object form", R"({"version":1,"resolver":{"off":null}})", ""},

        {"empty input", "^", "EOF while parsing a value"},
        {"only whitespace", " \n ^", "EOF while parsing a value"},
        {"byte-order mark", "\xEF^\xBB\xBF{\"version\":1,\"resolver\":\"off\"}", "expected value"},
        {"trailing letter", R"({"version":1,"resolver":"off"} x^)", "trailing characters"},
        {"second document", R"({"version":1,"resolver":"off"}{^})", "trailing characters"},
        {"fraction", R"({"version":1.0^,"resolver":"off"})",
         "invalid type: floating point `1.0`, expected u32"},
        {"exponent", R"({"version":1e0^,"resolver":"off"})",
         "invalid type: floating point `1.0`, expected u32"},
        {"negative zero", R"({"version":-0^,"resolver":"off"})",
         "invalid type: floating point `-0.0`, expected u32"},
        {"negative", R"({"version":-1^,"resolver":"off"})", "invalid value: integer `-1`, expected u32"},
        {"leading zero", R"({"version":01^,"resolver":"off"})", "invalid number"},
        {"2^32 in a u32", R"({"version":4294967296^,"resolver":"off"})",
         "invalid value: integer `4294967296`, expected u32"},
        {"version as string", R"({"version":"1"^,"resolver":"off"})",
         R"(invalid type: string "1", expected u32)"},
        {"duplicate with equal values", R"({"version":1,"version"^:1,"resolver":"off"})",
         "duplicate field `version`"},
        {"missing first member", R"({"resolver":"off"}^)", "missing field `version`"},
        {"missing second member", R"({"version":1}^)", "missing field `resolver`"},
        {"short array", "[1]^", "invalid length 1, expected struct Settings with 3 elements"},
        {"long array", R"([1,"off",true,4^])", "trailing characters"},
        {"word in other case", R"({"version":1,"resolver":"OFF"^})",
         std::string("unknown variant `OFF`, ") + k_resolver_words},
        {"word with trailing space", R"({"version":1,"resolver":"off "^})",
         std::string("unknown variant `off `, ") + k_resolver_words},
        {"word object with a value", R"({"version":1,"resolver":{"off":0^}})",
         "invalid type: integer `0`, expected unit"},
        {"word object with two members", R"({"version":1,"resolver":{"off":null^,"x":null}})",
         "expected value"},
        {"empty word object", R"({"version":1,"resolver":{}^})", "expected value"},
        {"word as number", R"({"version":1,"resolver":0^})",
         "invalid type: integer `0`, expected variant identifier"},
        {"flag null", R"({"version":1,"resolver":"off","show_undecided_images":null^})",
         "invalid type: null, expected a boolean"},
        {"flag as number", R"({"version":1,"resolver":"off","show_undecided_images":1^})",
         "invalid type: integer `1`, expected a boolean"},
        {"flag as string", R"({"version":1,"resolver":"off","show_undecided_images":"true"^})",
         R"(invalid type: string "true", expected a boolean)"},
        {"string document", R"("x"^)", R"(invalid type: string "x", expected struct Settings)"},
        {"null document", "null^", "invalid type: null, expected struct Settings"},
        {"lone surrogate in a skipped member", R"({"version":1,"resolver":"off","x":"\ud800"^})",
         "unexpected end of hex escape"},
        {"surrogate followed by no trail", R"({"version":1,"resolver":"\ud800\u0041^"})",
         "lone leading surrogate in hex escape"},
        {"raw control character", "{\"version\":1,\"resolver\":\"o\x01^\"}",
         "control character (\\u0000-\\u001F) found while parsing a string"},
        {"raw line feed in a string", "{\"version\":1,\"resolver\":\"o\n^\"}",
         "control character (\\u0000-\\u001F) found while parsing a string"},
        {"invalid escape", R"({"version":1,"resolver":"\x^"})", "invalid escape"},
        {"trailing comma", R"({"version":1,"resolver":"off",}^)", "trailing comma"},
        {"malformed skipped value", R"({"version":1,"x":[1,]^,"resolver":"off"})", "expected value"},
        {"skipped value cut short", R"({"version":1,"x":[1^)", "EOF while parsing a list"},
        {"unterminated object", R"({"version":1^)", "EOF while parsing an object"},
        {"unterminated string", R"({"version":1,"resolver":"of^)", "EOF while parsing a string"},
        {"failure on a later line", "{\n  \"version\": 1.5^,\n  \"resolver\": \"off\"\n}",
         "invalid type: floating point `1.5`, expected u32"},
    };
    // The decoder is handed over as a function pointer, so the same runner serves the other
    // document types with their own tables.
    run_decode_table(&settings_from_json, cases);
}

// The table rows state only whether an input is read and with what message, so the decoded values
// are compared here.
TEST(SettingsDecode, Values) {
    const auto minimal = settings_from_json(R"({"version":1,"resolver":"off"})");
    ASSERT_TRUE(minimal.has_value());
    // The flag is absent from the input and must come out as false.
    EXPECT_EQ(*minimal, (Settings{1, ResolverChoice::Off, false}));
    // A one-element array whose only element is a string where the version number belongs. It has
    // to be refused; the text "1" is not converted to a number.
    const auto full = settings_from_json(R"(["1"])");
    EXPECT_FALSE(full.has_value());
    // Combines the two alternative forms: a positional array whose second element is a word in
    // object form. Version 7 passes through unchanged.
    const auto array = settings_from_json(R"([7,{"cloudflare-family":null},true])");
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(*array, (Settings{7, ResolverChoice::CloudflareFamily, true}));
}

// Follows the same reading rules as the settings, but without an optional member: an array of
// three elements is refused, as is an object that lacks modified_nanos. Extra members are still
// skipped.
TEST(VerifiedMarkerDecode, Table) {
    // The first row carries the largest u64, 18446744073709551615, which must be accepted. The
    // deeply nested row fails at its first bracket, because a declared text member rejects a
    // sequence at once instead of reading through it.
    const DecodeCase cases[] = {
        {"complete",
         R"({"revision":"r1","sha256":"ab","size_bytes":18446744073709551615,"modified_nanos":0})", ""},
        {"extra member", R"({"revision":"r","sha256":"s","size_bytes":1,"modified_nanos":2,"note":{"x":[]}})",
         ""},
        {"array form", R"(["r","s",1,2])", ""},
        {"missing modified_nanos", R"({"revision":"r","sha256":"s","size_bytes":1}^)",
         "missing field `modified_nanos`"},
        {"negative size", R"({"revision":"r","sha256":"s","size_bytes":-5^,"modified_nanos":0})",
         "invalid value: integer `-5`, expected u64"},
        {"fractional size", R"({"revision":"r","sha256":"s","size_bytes":1.5^,"modified_nanos":0})",
         "invalid type: floating point `1.5`, expected u64"},
        {"numeric revision", R"({"revision":1^,"sha256":"s","size_bytes":1,"modified_nanos":0})",
         "invalid type: integer `1`, expected a string"},
        {"deep value in a declared text member",
         R"({"revision":^)" + std::string(500, '[') + std::string(500, ']') + "}",
         "invalid type: sequence, expected a string"},
        {"short array", R"(["r","s",1]^)",
         "invalid length 3, expected struct VerifiedMarker with 4 elements"},
        {"wrong document type", "true^", "invalid type: boolean `true`, expected struct VerifiedMarker"},
    };
    run_decode_table(&verified_marker_from_json, cases);

    // The members come in the reverse of their declared order, and the sizes 8 and 9 differ, so
    // values assigned by position instead of by name would show up in the comparison.
    const auto marker =
        verified_marker_from_json(R"({"modified_nanos":9,"size_bytes":8,"sha256":"h","revision":"v"})");
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(*marker, (VerifiedMarker{"v", "h", 8, 9}));
}

// The input is 2^64, one more than the largest value the table accepts. It stands apart from the
// table because only part of the message is checked, which leaves open how so large a number is
// worded.
TEST(VerifiedMarkerDecode, AboveTheLargestU64IsRefused) {
    const std::string input =
        R"({"revision":"r","sha256":"s","size_bytes":18446744073709551616,"modified_nanos":0})";
    const auto marker = verified_marker_from_json(input);
    // Stops the test here if the input was accepted, since the lines below read the error and
    // there would be none.
    ASSERT_FALSE(marker.has_value());
    EXPECT_NE(marker.error().message.find("expected u64"), std::string::npos) << marker.error().message;
    // Columns count from 1 while find() counts from 0, so the index of the comma equals the column
    // of the digit before it. Here both are 62. This holds because the input is a single line of
    // ASCII.
    EXPECT_EQ(marker.error().position.column, input.find(",\"modified_nanos\""));
}

}  // namespace
}  // namespace tamsel::protocol
