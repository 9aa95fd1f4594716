/*
 * Pins down, through small sample types, how the JSON schema layer turns text into C++ values and
 * back. Each sample type is tied to JSON by a constexpr json_record or enum_words overload next to
 * it, which read_document, read_held and to_json then follow. Most checks are tables of Case rows:
 * run passes the text to a reader function and compares the returned string, which is "ok" or the
 * full error message with line and column. The wording and position of errors are therefore part
 * of the tested contract, as much as the values. Later tests cover output, reading from already
 * parsed values, the Variants dialect, sets, adjacently tagged values and borrowed members.
 */
#include "tamsel/json/schema.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <variant>
#include <string>
#include <vector>

namespace tamsel::json::test {
namespace {

enum class Verdict : std::uint8_t { Allow = 0, Block = 1, Conceal = 2 };
// The words go by position: the third word belongs to the enumerator with value 2, so Conceal is
// written as "conceal". A new enumerator needs its word at the matching place.
constexpr auto enum_words(core::WordsOf<Verdict>) { return core::word_table<Verdict>("allow", "block", "conceal"); }

enum class Scope : std::uint8_t { Domain = 0, Host = 1 };
constexpr auto enum_words(core::WordsOf<Scope>) { return core::word_table<Scope>("domain", "host"); }

struct Shop {
    bool checkout = false;
    bool add_to_cart = false;
    // Lets the tests compare a whole record at once, also as a member of Doc.
    bool operator==(const Shop&) const = default;
};
constexpr auto json_record(Tag<Shop>) {
    return record<Shop>("Shop", member("checkout", &Shop::checkout, defaulted),
                        member("add_to_cart", &Shop::add_to_cart, defaulted));
}

// The tests fill this with positional braces, such as Doc{1, "t", ...}, so the order of the fields
// matters here as well as in the member list below.
struct Doc {
    std::uint32_t version = 0;
    std::string title;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    Verdict verdict = Verdict::Allow;
    Shop shop;
    std::uint64_t blocks = 0;
    bool operator==(const Doc&) const = default;
};
// The order of this list decides three things: the order of written members, the place of each
// item in the array form, and which absent member an error names first.
constexpr auto json_record(Tag<Doc>) {
    // An absent note is accepted without an option because its type is std::optional. The
    // defaulted option concerns reading only: shop may be absent but is still written in full. A
    // blocks of 0 is left out by omit_empty, so it must be defaulted too, or the record's own
    // output could not be read back.
    return record<Doc>("Doc", member("version", &Doc::version), member("title", &Doc::title),
                       member("note", &Doc::note), member("tags", &Doc::tags), member("verdict", &Doc::verdict),
                       member("shop", &Doc::shop, defaulted), member("blocks", &Doc::blocks, defaulted | omit_empty));
}

// One member of a given type, for the width and type rules.
template <class V>
struct One {
    V v{};
};
template <class V>
constexpr auto json_record(Tag<One<V>>) {
    // The name is "One" for every V, so messages about the record itself read "struct One", while
    // messages about the value name the type of V.
    return record<One<V>>("One", member("v", &One<V>::v));
}

struct Strict {
    std::string a;
    std::string b;
};
constexpr auto json_record(Tag<Strict>) {
    // Without refuse_unknown an undeclared member is skipped, as the Doc cases show. With it, the
    // error comes as soon as the name is read and lists the declared names.
    return record<Strict>("Strict", member("a", &Strict::a), member("b", &Strict::b)).refuse_unknown();
}

struct ObjectOnly {
    std::string a;
};
constexpr auto json_record(Tag<ObjectOnly>) {
    // Turns off the array form that records otherwise accept. The error still names the struct,
    // unlike plain_object, whose error says "expected a map".
    return record<ObjectOnly>("ObjectOnly", member("a", &ObjectOnly::a)).object_only();
}

// Every member name once, in the object form only, refused as any object is.
struct OnceEach {
    std::string a;
};
constexpr auto json_record(Tag<OnceEach>) {
    return record<OnceEach>("OnceEach", member("a", &OnceEach::a)).each_name_once().plain_object();
}

// A member read by hand: counts the items of an array of anything.
struct Counted {
    std::size_t count = 0;
};
// Expects the reader to stand before an array and leaves it behind the closing bracket. The total
// is added to out.count and not reset, so the caller passes a fresh Counted.
Result<void, Error> read_count(Reader& reader, Counted& out) {
    TAMSEL_TRY(reader.begin_array());
    for (;;) {
        const bool more = TAMSEL_TRY(reader.next_item());
        if (!more) return {};
        // The item has to be consumed before next_item is asked again. Skipping takes a nested
        // value whole, so [1,[2],{"3":4}] counts as 3 and the inner 2 and 4 add nothing.
        TAMSEL_TRY(reader.skip());
        ++out.count;
    }
}
// Writes the count as a plain number, not as the array that was read, so this record does not
// round-trip.
void write_count(Writer& writer, const Counted& in) { writer.u64(in.count); }
constexpr auto json_record(Tag<Counted>) {
    return record<Counted>("Counted", custom<Counted>("items", &read_count, &write_count));
}

template <class T>
std::string outcome(std::string_view text) {
    auto doc = read_document<T>(text);
    return doc ? "ok" : to_string(doc.error());
}

struct Case {
    const char* name;
    // Only a view: text built at run time has to outlive the table that refers to it.
    std::string_view text;
    const char* expected;
};

// Takes a plain function pointer, so the type under test is chosen by the instantiation passed in,
// such as &outcome<Doc>. The trace adds the row's name to a failure, which would otherwise point
// at the same line for every row.
void run(const Case& c, std::string (*read)(std::string_view)) {
    SCOPED_TRACE(c.name);
    // The reader returns a std::string, so this compares characters and not the address of the
    // expected literal.
    EXPECT_EQ(read(c.text), c.expected);
}

TEST(SchemaTest, IntegerWidthsAreExact) {
    // A scalar error points at the last character read. In {"v":256} the digits take columns 6 to
    // 8, hence column 8.
    const Case u8[] = {
        {"max", R"({"v":255})", "ok"},
        {"above", R"({"v":256})", "invalid value: integer `256`, expected u8 at line 1 column 8"},
    };
    for (const Case& c : u8) run(c, &outcome<One<std::uint8_t>>);
    const Case u16[] = {
        {"max", R"({"v":65535})", "ok"},
        {"above", R"({"v":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 10"},
    };
    for (const Case& c : u16) run(c, &outcome<One<std::uint16_t>>);
    // An integer member takes only integer notation: 1.0 and 1e0 are refused although their value
    // is whole, and -0 counts as floating point because an integer cannot keep the sign of zero.
    // An array is refused at column 5, one before its bracket, since the type is known by looking
    // ahead without consuming it.
    const Case u32[] = {
        {"max", R"({"v":4294967295})", "ok"},
        {"2^32", R"({"v":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
        {"negative", R"({"v":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 7"},
        {"fraction", R"({"v":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 8"},
        {"exponent", R"({"v":1e0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 8"},
        {"negative zero", R"({"v":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 7"},
        {"leading zero", R"({"v":01})", "invalid number at line 1 column 7"},
        {"string", R"({"v":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 8"},
        {"null", R"({"v":null})", "invalid type: null, expected u32 at line 1 column 9"},
        {"bool", R"({"v":true})", "invalid type: boolean `true`, expected u32 at line 1 column 9"},
        {"array", R"({"v":[1]})", "invalid type: sequence, expected u32 at line 1 column 5"},
    };
    for (const Case& c : u32) run(c, &outcome<One<std::uint32_t>>);
    // Digits too large for 64 bits are still reported as an integer with all their digits. Only a
    // fraction turns the same number into a floating point type error, printed in shortened form.
    const Case u64[] = {
        {"max", R"({"v":18446744073709551615})", "ok"},
        {"2^64", R"({"v":18446744073709551616})",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 25"},
        {"2^64 as a float", R"({"v":18446744073709551616.0})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27"},
    };
    for (const Case& c : u64) run(c, &outcome<One<std::uint64_t>>);
    // The limits are not symmetric: 9223372036854775808 is refused as positive but accepted with a
    // minus sign. Both neighbours of the range are tested so that a wrong sign conversion shows
    // up.
    const Case i64[] = {
        {"min", R"({"v":-9223372036854775808})", "ok"},
        {"max", R"({"v":9223372036854775807})", "ok"},
        {"above max", R"({"v":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 24"},
        {"below min", R"({"v":-9223372036854775809})",
         "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 25"},
        {"far below min", R"({"v":-100000000000000000000})",
         "invalid value: integer `-100000000000000000000`, expected i64 at line 1 column 27"},
    };
    for (const Case& c : i64) run(c, &outcome<One<std::int64_t>>);
    const Case i32[] = {
        {"min", R"({"v":-2147483648})", "ok"},
        {"max", R"({"v":2147483647})", "ok"},
        {"above max", R"({"v":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 15"},
        {"below min", R"({"v":-2147483649})",
         "invalid value: integer `-2147483649`, expected i32 at line 1 column 16"},
        {"fraction", R"({"v":-4.5})", "invalid type: floating point `-4.5`, expected i32 at line 1 column 9"},
        {"beyond 64 bits", R"({"v":-100000000000000000000})",
         "invalid value: integer `-100000000000000000000`, expected i32 at line 1 column 27"},
    };
    for (const Case& c : i32) run(c, &outcome<One<std::int32_t>>);
    EXPECT_EQ(read_document<One<std::int32_t>>(R"({"v":-4})")->v, -4);
}

TEST(SchemaTest, TextMapsReadMemberByMemberKeepingTheLastValue) {
    using Map = std::map<std::string, std::uint32_t>;
    // A map has no declared names, so a repeated key is no error, unlike a repeated declared
    // member of a record. Here "b" is first 2 and ends as 3.
    const auto read = read_document<One<Map>>(R"({"v":{"b":2,"a":1,"b":3,"10":0}})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->v, (Map{{"10", 0}, {"a", 1}, {"b", 3}}));
    // Output follows the key order of std::map, which compares text and not numbers, so "10" comes
    // before "a" whatever the input order was.
    EXPECT_EQ(to_json(read->v), R"({"10":0,"a":1,"b":3})");
    EXPECT_TRUE(read_document<One<Map>>(R"({"v":{}})")->v.empty());
    const Case maps[] = {
        {"value of the wrong type", R"({"v":{"a":"1"}})",
         "invalid type: string \"1\", expected u32 at line 1 column 13"},
        {"not an object", R"({"v":[1]})", "invalid type: sequence, expected a map at line 1 column 5"},
    };
    for (const Case& c : maps) run(c, &outcome<One<Map>>);
}

TEST(SchemaTest, FloatsTakeAnyNumberInTheirOwnPrecision) {
    // The comparison is exact: the result must be the float nearest to 0.1, not merely close to
    // it.
    EXPECT_EQ(read_document<One<float>>(R"({"v":0.1})")->v, 0.1f);
    EXPECT_EQ(read_document<One<float>>(R"({"v":3})")->v, 3.0f);
    // 1e39 lies above the largest float, about 3.4e38, and becomes infinity without an error. Only
    // a number beyond the range of double, such as 1e400 below, is refused.
    EXPECT_TRUE(std::isinf(read_document<One<float>>(R"({"v":1e39})")->v));
    EXPECT_EQ(read_document<One<double>>(R"({"v":0.1})")->v, 0.1);
    EXPECT_EQ(read_document<One<double>>(R"({"v":-7})")->v, -7.0);
    EXPECT_EQ(outcome<One<double>>(R"({"v":1e400})"), "number out of range at line 1 column 10");
    EXPECT_EQ(outcome<One<double>>(R"({"v":"1"})"), "invalid type: string \"1\", expected f64 at line 1 column 8");
}

TEST(SchemaTest, ScalarTypesAreStrict) {
    const Case strings[] = {
        {"number", R"({"v":5})", "invalid type: integer `5`, expected a string at line 1 column 6"},
        {"null", R"({"v":null})", "invalid type: null, expected a string at line 1 column 9"},
        {"quoted in the message", R"({"v":{"a":1}})", "invalid type: map, expected a string at line 1 column 5"},
    };
    for (const Case& c : strings) run(c, &outcome<One<std::string>>);
    const Case bools[] = {
        {"string", R"({"v":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 11"},
        {"number", R"({"v":1})", "invalid type: integer `1`, expected a boolean at line 1 column 6"},
    };
    for (const Case& c : bools) run(c, &outcome<One<bool>>);
    // The last row checks that a string quoted in a message is escaped again, so a quote or
    // newline in the input cannot break up the error text. The column still counts the characters
    // of the source, where the escapes take two each.
    const Case lists[] = {
        {"object", R"({"v":{}})", "invalid type: map, expected a sequence at line 1 column 5"},
        {"item", R"({"v":["a",2]})", "invalid type: integer `2`, expected a string at line 1 column 11"},
        {"string with escapes", R"({"v":"a\"b\n"})", "invalid type: string \"a\\\"b\\n\", expected a sequence at line 1 column 13"},
    };
    for (const Case& c : lists) run(c, &outcome<One<std::vector<std::string>>>);
}

TEST(SchemaTest, RecordsReadMembersInAnyOrder) {
    const Doc expected{1, "t", "n", {"a", "b"}, Verdict::Block, Shop{true, false}, 9};
    // The members come in exactly the reverse of declared order, with whitespace around the
    // document. The shop object leaves out add_to_cart, which keeps its default of false.
    auto doc = read_document<Doc>(
        R"( {"blocks":9,"shop":{"checkout":true},"verdict":"block","tags":["a","b"],"note":"n","title":"t","version":1} )");
    ASSERT_TRUE(doc) << to_string(doc.error());
    EXPECT_EQ(*doc, expected);

    // Leaves out just the three members that may be absent: note by its type, shop and blocks by
    // their option.
    auto minimal = read_document<Doc>(R"({"version":1,"title":"","tags":[],"verdict":"allow"})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->note, std::nullopt);
    EXPECT_EQ(minimal->shop, Shop{});
    EXPECT_EQ(minimal->blocks, 0u);
}

TEST(SchemaTest, RecordMembersFollowTheReadingRules) {
    // Undeclared members are skipped at any depth tested here. A skip that recursed once per
    // bracket would risk running out of stack at 100,000 levels. Both strings are named variables
    // because the rows below hold only views of them.
    const std::string deep_unknown =
        R"({"x":)" + std::string(100'000, '[') + std::string(100'000, ']') +
        R"(,"version":1,"title":"t","tags":[],"verdict":"allow"})";
    // A declared member is checked against its type before its content is entered, so the error is
    // at column 9, ahead of the first bracket, and the nesting does not matter.
    const std::string deep_declared = R"({"title":)" + std::string(500, '[') + std::string(500, ']') + "}";
    // A repeated declared name is refused before its second value is read, which is why "bad"
    // draws no type error. In this dialect whitespace after the name is already consumed, moving
    // the column from 22 to 23. Absent members are reported at the closing brace. With title and
    // tags both absent, title is named because it is declared first.
    const Case cases[] = {
        {"duplicate declared member", R"({"version":1,"version":1})", "duplicate field `version` at line 1 column 22"},
        {"duplicate before its value", R"({"version":1,"version" :"bad"})",
         "duplicate field `version` at line 1 column 23"},
        {"undeclared member twice", R"({"x":1,"x":2,"version":1,"title":"t","tags":[],"verdict":"allow"})", "ok"},
        {"undeclared member of every kind",
         R"({"a":null,"b":{"c":[1,{"d":"e"}]},"f":[],"g":-1.5e3,"version":1,"title":"t","tags":[],"verdict":"allow"})",
         "ok"},
        {"malformed undeclared member", R"({"x":[1,],"version":1})", "expected value at line 1 column 9"},
        {"missing member", R"({"title":"t"})", "missing field `version` at line 1 column 13"},
        {"first missing in declared order", R"({"verdict":"allow","version":2})",
         "missing field `title` at line 1 column 31"},
        {"member name case matters", R"({"Version":1,"title":"t","tags":[],"verdict":"allow"})",
         "missing field `version` at line 1 column 53"},
        {"optional member null", R"({"version":1,"title":"t","note":null,"tags":[],"verdict":"allow"})", "ok"},
        {"defaulted record given null", R"({"version":1,"title":"t","tags":[],"verdict":"allow","shop":null})",
         "invalid type: null, expected struct Shop at line 1 column 64"},
        {"scalar for a record", R"("doc")", "invalid type: string \"doc\", expected struct Doc at line 1 column 5"},
        {"trailing characters after the record", R"({"version":1,"title":"t","tags":[],"verdict":"allow"} x)",
         "trailing characters at line 1 column 55"},
        {"undeclared member 100,000 deep", deep_unknown, "ok"},
        {"declared member 500 deep", deep_declared, "invalid type: sequence, expected a string at line 1 column 9"},
    };
    for (const Case& c : cases) run(c, &outcome<Doc>);
}

TEST(SchemaTest, ArrayFormListsMembersInDeclaredOrder) {
    // The five items fill version to verdict, and null holds the place of note. The two members
    // left off the end are both defaulted.
    auto doc = read_document<Doc>(R"([1,"t",null,["a"],"conceal"])");
    ASSERT_TRUE(doc) << to_string(doc.error());
    EXPECT_EQ(*doc, (Doc{1, "t", std::nullopt, {"a"}, Verdict::Conceal, Shop{}, 0}));
    // Position replaces names here, so an absent note is not allowed as it is in an object:
    // [1,"t"] fails with length 2. The stated 7 elements include the defaulted ones, although 5
    // items are enough. An eighth item is refused at its own column, 29.
    const Case cases[] = {
        {"with defaulted members", R"([1,"t","n",[],"allow",[true],3])", "ok"},
        {"short", R"([1])", "invalid length 1, expected struct Doc with 7 elements at line 1 column 3"},
        {"optional takes its place", R"([1,"t"])", "invalid length 2, expected struct Doc with 7 elements at line 1 column 7"},
        {"empty", R"([])", "invalid length 0, expected struct Doc with 7 elements at line 1 column 2"},
        {"too long", R"([1,"t",null,[],"allow",{},0,5])", "trailing characters at line 1 column 29"},
        {"too long with trailing comma", R"([1,"t",null,[],"allow",{},0,])", "trailing comma at line 1 column 29"},
        {"wrong item", R"([1,2])", "invalid type: integer `2`, expected a string at line 1 column 4"},
    };
    for (const Case& c : cases) run(c, &outcome<Doc>);
    EXPECT_EQ(outcome<One<std::string>>(R"([])"), "invalid length 0, expected struct One with 1 element at line 1 column 2");
    // Column 0 means that nothing was consumed: the refused bracket is the first character of the
    // document.
    EXPECT_EQ(outcome<ObjectOnly>(R"(["a"])"), "invalid type: sequence, expected struct ObjectOnly at line 1 column 0");
}

TEST(SchemaTest, EachNameOnceRefusesRepeatedUndeclaredNamesAndPlainObjectIsAMap) {
    // The option extends the duplicate check to names the record does not declare. In the second
    // row x comes back at columns 16 to 18, and the error is raised there although its value would
    // only be skipped.
    const Case cases[] = {
        {"undeclared names once each", R"({"x":1,"a":"v","y":[2]})", "ok"},
        {"undeclared name twice", R"({"x":1,"a":"v","x":{}})", "duplicate field `x` at line 1 column 18"},
        {"declared name twice", R"({"a":"v","a":"w"})", "duplicate field `a` at line 1 column 12"},
        {"array form", R"(["v"])", "invalid type: sequence, expected a map at line 1 column 0"},
        {"a string", R"("v")", "invalid type: string \"v\", expected a map at line 1 column 3"},
        {"missing", R"({"x":1})", "missing field `a` at line 1 column 7"},
    };
    for (const Case& c : cases) run(c, &outcome<OnceEach>);
    // Without the option a repeated undeclared name is skipped like any other.
    EXPECT_EQ(outcome<One<std::string>>(R"({"x":1,"v":"s","x":2})"), "ok");
}

TEST(SchemaTest, WordsAreStringsOrSingleMemberObjects) {
    // The object form takes exactly one member whose value is null. After that null only a closing
    // brace may follow, so a second member fails at column 18, the end of the null, and not at its
    // own name.
    const Case cases[] = {
        {"word", R"({"v":"block"})", "ok"},
        {"object form", R"({"v":{"block":null}})", "ok"},
        {"object form with spaces", R"({"v": { "block" : null } })", "ok"},
        {"object with a value", R"({"v":{"block":0}})", "invalid type: integer `0`, expected unit at line 1 column 15"},
        {"object with two members", R"({"v":{"block":null,"allow":null}})", "expected value at line 1 column 18"},
        {"empty object", R"({"v":{}})", "expected value at line 1 column 7"},
        {"upper case", R"({"v":"BLOCK"})",
         "unknown variant `BLOCK`, expected one of `allow`, `block`, `conceal` at line 1 column 12"},
        {"unknown in object form", R"({"v":{"nope":null}})",
         "unknown variant `nope`, expected one of `allow`, `block`, `conceal` at line 1 column 12"},
        {"number", R"({"v":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 6"},
        {"null", R"({"v":null})", "invalid type: null, expected variant identifier at line 1 column 9"},
    };
    for (const Case& c : cases) run(c, &outcome<One<Verdict>>);
    // The list of words depends on its length: two are joined by "or", while three or more, as
    // with Verdict above, follow "one of".
    EXPECT_EQ(outcome<One<Scope>>(R"({"v":"site"})"), "unknown variant `site`, expected `domain` or `host` at line 1 column 11");
    EXPECT_EQ(read_document<One<Scope>>(R"({"v":{"host":null}})")->v, Scope::Host);
    EXPECT_EQ(core::word(Verdict::Conceal), "conceal");
    EXPECT_EQ(core::parse_word<Verdict>("block"), Verdict::Block);
    // Words match by exact case, with no error object here: an unknown word gives an empty
    // optional.
    EXPECT_EQ(core::parse_word<Verdict>("Block"), std::nullopt);
}

TEST(SchemaTest, RefusingUnknownMembersNamesTheDeclaredOnes) {
    EXPECT_EQ(outcome<Strict>(R"({"a":"x","b":"y"})"), "ok");
    // The column is the end of the name "c", so the refusal does not depend on the value behind
    // it.
    EXPECT_EQ(outcome<Strict>(R"({"a":"x","c":"y"})"), "unknown field `c`, expected `a` or `b` at line 1 column 12");
}

TEST(SchemaTest, CustomMembersReadAndWriteByHand) {
    auto counted = read_document<Counted>(R"({"items":[1,[2],{"3":4}]})");
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->count, 3u);
    EXPECT_EQ(to_json(*counted), R"({"items":3})");
    // A custom member is required like any other: its read function is not called for an absent
    // name, and the record reports it missing.
    EXPECT_EQ(outcome<Counted>("{}"), "missing field `items` at line 1 column 2");
}

TEST(SchemaTest, WritesDeclaredOrderAndLeavesOutEmptyMembers) {
    Doc doc{1, "t", std::nullopt, {"a", "b"}, Verdict::Block, Shop{}, 0};
    // An empty optional is written as null and a default shop in full. Only blocks, which is 0 and
    // has omit_empty, disappears.
    EXPECT_EQ(to_json(doc),
              R"({"version":1,"title":"t","note":null,"tags":["a","b"],"verdict":"block","shop":{"checkout":false,"add_to_cart":false}})");
    // The largest 64-bit value would lose digits if it passed through a double, so the exact text
    // and the read back below would both fail.
    doc.blocks = 18446744073709551615ULL;
    doc.note = "line\n\"q\"";
    const std::string text = to_json(doc);
    EXPECT_EQ(text,
              R"({"version":1,"title":"t","note":"line\n\"q\"","tags":["a","b"],"verdict":"block","shop":{"checkout":false,"add_to_cart":false},"blocks":18446744073709551615})");
    EXPECT_EQ(read_document<Doc>(text).value(), doc);
}

TEST(SchemaTest, ReadsHeldContentWithItsPosition) {
    // Held content is laxer about the object form of a word: "block" carries an empty object here
    // and is accepted, while the same content read from text is refused as a type error in the
    // Variants test.
    auto value = parse_value(R"({"tags":[],"verdict":{"block":{}},"title":"t","version":1,"extra":[1]})");
    ASSERT_TRUE(value);
    auto doc = read_held<Doc>(*value, Position{3, 9});
    ASSERT_TRUE(doc) << to_string(doc.error());
    EXPECT_EQ(doc->verdict, Verdict::Block);

    auto missing = parse_value(R"({"version":1})");
    // A held value has no columns of its own, so the error carries the position passed in by the
    // caller.
    auto failed = read_held<Doc>(*missing, Position{3, 9});
    ASSERT_FALSE(failed);
    EXPECT_EQ(to_string(failed.error()), "missing field `title` at line 3 column 9");

    // Read from text this input fails with "expected value". From held content the number of
    // members is known at once, so the message speaks of a single key.
    auto wrong = parse_value(R"({"v":{"block":null,"allow":null}})");
    auto refused = read_held<One<Verdict>>(*wrong, Position{1, 40});
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_string(refused.error()), "invalid value: map, expected map with a single key at line 1 column 40");

    // A surplus item must be refused here too, although no text is left to trail.
    auto long_array = parse_value(R"([1,"t",null,[],"allow",{},0,5])");
    auto too_long = read_held<Doc>(*long_array, Position{2, 2});
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().code, Code::TrailingCharacters);
}

// Does the same as outcome but reads in the Variants dialect, so one input can be put through both
// and the results compared.
template <class T>
std::string variants_outcome(std::string_view text) {
    auto doc = read_document<T>(text, Dialect::Variants);
    return doc ? "ok" : to_string(doc.error());
}

TEST(SchemaTest, VariantsDialectWordsFailuresAsUnitVariants) {
    // The dialect changes wording and position as well as types. With two members the error now
    // comes after the second name, at column 26, where the default dialect stops at 18. An empty
    // object is counted as "0 entries" instead of "expected value".
    const Case cases[] = {
        {"word", R"({"v":"block"})", "ok"},
        {"object form", R"({"v":{ "block" : null }})", "ok"},
        {"object with a value", R"({"v":{"block":0}})",
         "invalid type: integer `0`, expected unit variant at line 1 column 15"},
        {"object with an object", R"({"v":{"block":{}}})", "invalid type: map, expected unit variant at line 1 column 14"},
        {"object with two members", R"({"v":{"block":null,"allow":null}})",
         "invalid value: map with more than one entry, expected map with a single key at line 1 column 26"},
        {"empty object", R"({"v":{}})", "invalid value: map with 0 entries, expected map with a single key at line 1 column 7"},
        {"unknown in object form", R"({"v":{"nope":null}})",
         "unknown variant `nope`, expected one of `allow`, `block`, `conceal` at line 1 column 12"},
        {"number", R"({"v":5})", "invalid type: integer `5`, expected string or map at line 1 column 6"},
        // Placed where the name ends, not after the whitespace behind it.
        {"member twice", R"({"v":"block", "v" :"allow"})", "duplicate field `v` at line 1 column 17"},
    };
    for (const Case& c : cases) run(c, &variants_outcome<One<Verdict>>);
    // The same text in the default dialect is placed one column later, because the space behind
    // the name has been consumed.
    EXPECT_EQ(outcome<One<Verdict>>(R"({"v":"block", "v" :"allow"})"), "duplicate field `v` at line 1 column 18");

    auto held = parse_value(R"({"v":{"block":{}}})");
    ASSERT_TRUE(held);
    EXPECT_EQ(read_held<One<Verdict>>(*held, Position{2, 5}, Dialect::Variants)->v, Verdict::Block);
    auto two = parse_value(R"({"v":{"block":null,"allow":null}})");
    auto refused = read_held<One<Verdict>>(*two, Position{2, 5}, Dialect::Variants);
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_string(refused.error()),
              "invalid value: map with more than one entry, expected map with a single key at line 2 column 5");
}

TEST(SchemaTest, SetsAreListsThatKeepEachValueOnce) {
    // A repeated value is dropped without an error. The set orders by enumerator value, so allow
    // (0) is written before conceal (2) although it was read second.
    auto words = read_document<std::set<Verdict>>(R"(["conceal","allow","conceal"])");
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, (std::set<Verdict>{Verdict::Allow, Verdict::Conceal}));
    EXPECT_EQ(to_json(*words), R"(["allow","conceal"])");
    EXPECT_EQ(outcome<std::set<Verdict>>(R"({})"), "invalid type: map, expected a sequence at line 1 column 0");
}

// An adjacently tagged value: a count or a label.
enum class Form : std::uint8_t { Count = 0, Label = 1 };
constexpr auto enum_words(core::WordsOf<Form>) { return core::word_table<Form>("count", "label"); }
using Content = std::variant<std::uint32_t, std::string>;

// Reads one tagged value and turns it into short text. Unlike outcome it returns the value on
// success, so the tables also prove which alternative was chosen.
std::string adjacent_outcome(std::string_view text) {
    Reader reader(text);
    auto value = read_adjacent<Content, Form>(
        reader, "Item", "kind", "value",
        [](Form form, Reader& content) { return read_alternative<Content>(static_cast<std::size_t>(form), content); },
        [](Form form) { return form == Form::Label ? std::optional<Content>(std::string("none")) : std::nullopt; });
    if (!value) return to_string(value.error());
    // The reader is driven by hand here, so the check that nothing follows the value has to be
    // made explicitly.
    if (auto finished = reader.finish(); !finished) return to_string(finished.error());
    return value->index() == 0 ? fmt::format("count {}", std::get<0>(*value)) : "label " + std::get<1>(*value);
}

TEST(SchemaTest, AdjacentlyTaggedValues) {
    // The first row puts the content before its tag, so its type is not known when it is met, and
    // it must still be read as a count afterwards. In the array form the tag comes first and may
    // be a word or an index, so [0,3] gives count 3. The array must have exactly two items.
    const Case cases[] = {
        {"object", R"({"value":7,"x":[1],"kind":"count"})", "count 7"},
        {"array", R"(["label","a"])", "label a"},
        {"array with an index", R"([0,3])", "count 3"},
        {"content left out where it may be", R"({"kind":"label"})", "label none"},
        {"content left out", R"({"kind":"count"})", "missing field `value` at line 1 column 16"},
        {"content of the wrong type", R"({"kind":"count","value":"7"})",
         "invalid type: string \"7\", expected u32 at line 1 column 28"},
        {"tag missing", R"({"value":7})", "missing field `kind` at line 1 column 11"},
        {"tag twice", R"({"kind":"count","kind":"count"})", "duplicate field `kind` at line 1 column 22"},
        {"index beyond", R"([2,3])", "invalid value: integer `2`, expected variant index 0 <= i < 2 at line 1 column 2"},
        {"fraction as index", R"([0.5,3])", "invalid type: number, expected variant index at line 1 column 4"},
        {"empty array", "[]", "invalid length 0, expected adjacently tagged enum Item at line 1 column 2"},
        {"tag alone", R"(["count"])", "invalid length 1, expected adjacently tagged enum Item at line 1 column 9"},
        {"array too long", R"(["count",1,2])", "invalid length 3, expected adjacently tagged enum Item at line 1 column 13"},
        {"scalar", "true", "invalid type: boolean `true`, expected adjacently tagged enum Item at line 1 column 4"},
    };
    for (const Case& c : cases) run(c, &adjacent_outcome);
}

struct Ran {
    std::uint32_t steps = 0;
    std::string note;
};
constexpr auto json_record(Tag<Ran>) {
    return record<Ran>("Ran", member("steps", &Ran::steps), member("note", &Ran::note, omit_empty));
}

TEST(SchemaTest, WritesRecordMembersIntoAnOpenObject) {
    std::string out;
    Writer writer(out);
    writer.begin_object();
    writer.key("status");
    writer.string("ran");
    // Adds members without braces of its own, so it has to stand between begin_object and
    // end_object. The separating comma after "status" is still written, and the empty note is left
    // out by omit_empty.
    write_members(writer, Ran{3, ""});
    writer.end_object();
    EXPECT_EQ(out, R"({"status":"ran","steps":3})");
}

// A record that borrows its values, written like the record that owns them.
struct RanView {
    // Not owned: the number must stay alive until writing is done. It is written as the number
    // itself, not as a pointer or a nested value.
    const std::uint32_t* steps = nullptr;
    std::string_view note;
};
constexpr auto json_record(Tag<RanView>) {
    // Uses the name and member names of the owning record, so the written members match it.
    return record<RanView>("Ran", member("steps", &RanView::steps), member("note", &RanView::note));
}

TEST(SchemaTest, WritesBorrowedValuesAsTheValuesTheyPointTo) {
    const std::uint32_t steps = 4;
    EXPECT_EQ(to_json(RanView{&steps, "a\"b"}), R"({"steps":4,"note":"a\"b"})");
}

}  // namespace
}  // namespace tamsel::json::test
