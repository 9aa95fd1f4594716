/*
 * Checks how JSON text becomes a held value and how typed reading goes on from there. Text is
 * parsed whole, then its members are looked up, taken out or written back. For tagged input,
 * read_tagged splits off the tag and a second reader goes on over the rest. A held value is read
 * at a position the caller passes in, so those tests choose positions of their own and compare
 * whole messages.
 */
#include "tamsel/json/value.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tamsel/json/schema.hpp"
#include "tamsel/json/writer.hpp"

namespace tamsel::json {
namespace {

struct Evidence {
    double score = 0.0;
};
constexpr auto json_record(Tag<Evidence>) { return record<Evidence>("Evidence", member("score", &Evidence::score)); }

// Folds success and failure into one string, so a table row can compare message and position
// together.
std::string tagged_outcome(std::string_view text) {
    Reader reader(text);
    auto tagged = read_tagged(reader, "status", "internally tagged enum StageOutcome");
    if (!tagged) return to_string(tagged.error());
    return "ok";
}

TEST(ValueTest, RepeatedNamesAreRefusedUnlessTheLastIsAskedToWin) {
    EXPECT_FALSE(parse_value(R"({"a":1,"a":2})"));
    EXPECT_FALSE(parse_value(R"({"o":{"a":1,"a":2}})"));

    // Nested objects too, and past the plain scan's limit; the first place is kept.
    std::string wide = "{";
    // Every member ends in a comma so that the tail can follow directly; the tail repeats m3 and
    // adds o.
    for (int i = 0; i < 20; ++i) wide += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    wide += R"("m3":"last","o":{"x":1,"y":2,"x":[3]}})";
    auto value = parse_value(wide, Duplicates::LastWins);
    ASSERT_TRUE(value);
    // m0 to m19 and o make 21: the second m3 replaces the value at index 3 and adds no member.
    ASSERT_EQ(value->members().size(), 21u);
    EXPECT_EQ(value->members()[3].name, "m3");
    EXPECT_EQ(value->members()[3].value, Value::string("last"));
    const Value* inner = value->find("o");
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->members().size(), 2u);
    EXPECT_EQ(inner->members()[0].name, "x");
    EXPECT_EQ(inner->members()[0].value, Value::array({Value::number(Number::of_u64(3))}));
}

TEST(ValueTest, KeepsMembersInDocumentOrder) {
    auto value = parse_value(R"({"b":1,"a":[true,null,"x",-2,0.5],"c":{}})");
    ASSERT_TRUE(value);
    ASSERT_EQ(value->kind(), Kind::Object);
    ASSERT_EQ(value->members().size(), 3u);
    EXPECT_EQ(value->members()[0].name, "b");
    EXPECT_EQ(value->members()[1].name, "a");
    const Value* a = value->find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->items()[4].as_number().f, 0.5);
    EXPECT_EQ(a->items()[3].as_number().i, -2);
    EXPECT_EQ(value->find("missing"), nullptr);

    std::string out;
    Writer writer(out);
    write_value(writer, *value);
    // The input is already in the writer's compact form, so equal text shows that order and number
    // forms survive the round trip.
    EXPECT_EQ(out, R"({"b":1,"a":[true,null,"x",-2,0.5],"c":{}})");

    Value taken;
    // The member taken leaves the object: b and c remain, and a second take of the same name finds
    // nothing.
    ASSERT_TRUE(value->take("a", taken));
    EXPECT_EQ(taken.items().size(), 5u);
    EXPECT_EQ(value->members().size(), 2u);
    EXPECT_FALSE(value->take("a", taken));
}

TEST(ValueTest, TagMayStandAnywhere) {
    for (std::string_view text : {R"({"status":"ran","evidence":{"score":0.25}})",
                                  R"({"evidence":{"score":0.25},"status":"ran"})",
                                  R"(["ran",{"score":0.25}])"}) {
        SCOPED_TRACE(text);
        Reader reader(text);
        auto tagged = read_tagged(reader, "status", "internally tagged enum StageOutcome");
        ASSERT_TRUE(tagged) << to_string(tagged.error());
        EXPECT_EQ(tagged->tag.as_string(), "ran");
        // The end is the column of the last character, counted from 1: the array text is 22
        // characters long and ends at column 22.
        EXPECT_EQ(tagged->end, (Position{1, text.size()}));
        ASSERT_TRUE(reader.finish());
        Reader held(tagged->rest, tagged->end);
        if (tagged->rest.kind() == Kind::Object) {
            ASSERT_TRUE(held.begin_object());
            auto key = held.next_member();
            ASSERT_TRUE(key && *key);
            EXPECT_EQ(**key, "evidence");
        } else {
            ASSERT_TRUE(held.begin_array());
            ASSERT_TRUE(*held.next_item());
        }
        auto evidence = read<Evidence>(held);
        ASSERT_TRUE(evidence);
        EXPECT_EQ(evidence->score, 0.25);
    }
}

TEST(ValueTest, TaggedValueFailures) {
    // A repeated name is reported at its closing quote: the second "status" fills columns 17 to
    // 24, and the second "a" columns 23 to 25. A missing tag is known only at the end of the
    // value, so {"evidence":{}} reports column 15, its closing brace.
    const struct {
        const char* name;
        std::string_view text;
        const char* expected;
    } cases[] = {
        {"missing tag", R"({"evidence":{}})", "missing field `status` at line 1 column 15"},
        {"tag twice", R"({"status":"ran","status":"ran"})", "duplicate field `status` at line 1 column 24"},
        {"other member twice", R"({"status":"ran","a":1,"a":2})", "duplicate field `a` at line 1 column 25"},
        {"empty array", "[]", "missing field `status` at line 1 column 2"},
        {"scalar", "5", "invalid type: integer `5`, expected internally tagged enum StageOutcome at line 1 column 1"},
        {"null", "null", "invalid type: null, expected internally tagged enum StageOutcome at line 1 column 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tagged_outcome(c.text), c.expected);
    }
}

TEST(ValueTest, HeldContentFailsAtTheGivenPosition) {
    auto value = parse_value(R"({"score":"high"})");
    ASSERT_TRUE(value);
    auto evidence = read_held<Evidence>(*value, Position{4, 17});
    ASSERT_FALSE(evidence);
    EXPECT_EQ(to_string(evidence.error()), "invalid type: string \"high\", expected f64 at line 4 column 17");
}

TEST(ValueTest, TagNamesItsVariantByWordOrIndex) {
    constexpr std::string_view words[] = {"ran", "skipped", "failed"};
    // A word gives its place in the list, so "skipped" is 1. With three words 2 is the last index
    // and 3 is out of range, while -1 is refused for its type. Without allow_index even a valid
    // index is refused.
    const struct {
        const char* name;
        std::string_view tag;
        bool allow_index;
        const char* expected;
    } cases[] = {
        {"word", R"("skipped")", false, "1"},
        {"index", "2", true, "2"},
        {"index beyond", "3", true, "invalid value: integer `3`, expected variant index 0 <= i < 3 at line 2 column 8"},
        {"index where none is taken", "2", false, "invalid type: integer `2`, expected string at line 2 column 8"},
        {"negative index", "-1", true, "invalid type: integer `-1`, expected variant identifier at line 2 column 8"},
        {"unknown word", R"("done")", true,
         "unknown variant `done`, expected one of `ran`, `skipped`, `failed` at line 2 column 8"},
        {"null", "null", true, "invalid type: null, expected variant identifier at line 2 column 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tag = parse_value(c.tag);
        ASSERT_TRUE(tag);
        auto index = tag_index(*tag, Position{2, 8}, words, c.allow_index);
        EXPECT_EQ(index ? std::to_string(*index) : to_string(index.error()), c.expected);
    }
}

}  // namespace
}  // namespace tamsel::json
