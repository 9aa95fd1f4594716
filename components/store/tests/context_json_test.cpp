/*
 * Checks the JSON readers and writers for page contexts, host lists, feature sets and capability
 * sets. Literal text goes to a reader, or a built value to a writer, and the result is compared
 * with a value or exact text spelled out here. The readers take more shapes than the writers
 * produce: arrays in place of objects, omitted members and enumerators as single-key objects.
 * Refusals in the table rows are matched by part of their message, so changing that wording breaks
 * these tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "tamsel/store/context_json.hpp"

namespace tamsel::store {
namespace {

using namespace domain;

std::string error_of(const json::Error& error) { return document_error_text(error); }

// Five members are enough in object form: the absent `content_item_id` and `cues` take their
// defaults, so the result equals a default PageContext. The writer leaves nothing out and gives
// null for the empty id.
TEST(ContextJson, ShortContextReadsWithDefaultsAndWritesEveryMember) {
    const auto context =
        parse_context_json(R"({"title":"","description":"","nearby_text":"","alt_text":"","hashtags":[]})");
    ASSERT_TRUE(context.has_value()) << error_of(context.error());
    EXPECT_EQ(*context, PageContext{});
    EXPECT_EQ(context_json_text(*context),
              R"({"title":"","description":"","nearby_text":"","alt_text":"","hashtags":[],"content_item_id":null,)"
              R"("cues":{"page_host":"","og_type":"","og_site_name":"","schema_types":[],"meta_keywords":"",)"
              R"("breadcrumbs":[],"shop":{"price_markup":false,"add_to_cart":false,"checkout":false,"product_grid":false}}})");

    // The newline and quotes in the title must be escaped on writing and restored on reading.
    // Members not set here stay at their defaults and have to survive the trip too.
    PageContext full;
    full.title = "t\n\"x\"";
    full.hashtags = {"#a"};
    full.content_item_id = "item";
    full.cues.page_host = "news.example";
    full.cues.meta_keywords = "a, b";
    full.cues.breadcrumbs = {"Home"};
    full.cues.shop.add_to_cart = true;
    const auto back = parse_context_json(context_json_text(full));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, full);
}

TEST(ContextJson, ReadsTheLenientForms) {
    struct Row {
        const char* name;
        const char* text;
        PageContext expected;
    };
    // The expected values are default contexts with one member changed, so comparing whole
    // contexts also shows that the reader left the rest alone.
    PageContext with_host;
    with_host.cues.page_host = "h.example";
    PageContext with_checkout;
    with_checkout.cues.shop.checkout = true;
    PageContext with_item;
    with_item.content_item_id = "p1";
    // Array entries are read by position: the sixth is `content_item_id`, and leaving out the
    // seventh gives default cues. In the last row the cues are themselves an array of two, and the
    // cue members beyond it stay at their defaults. The unknown `lang` member is skipped.
    const Row rows[] = {
        {"cues with only a host", R"({"title":"","description":"","nearby_text":"","alt_text":"","hashtags":[],)"
                                  R"("cues":{"page_host":"h.example","lang":"de"}})",
         with_host},
        {"shop with only checkout", R"({"title":"","description":"","nearby_text":"","alt_text":"","hashtags":[],)"
                                    R"("cues":{"shop":{"checkout":true}}})",
         with_checkout},
        {"array of six", R"(["","","","",[],"p1"])", with_item},
        {"short cue arrays", R"(["","","","",[],null,["",""]])", PageContext{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto context = parse_context_json(row.text);
        ASSERT_TRUE(context.has_value()) << error_of(context.error());
        EXPECT_EQ(*context, row.expected);
    }
}

TEST(ContextJson, RefusesWhatIsNotAContext) {
    struct Row {
        const char* name;
        const char* text;
        const char* message;
    };
    // Five entries fail here although the same five as named members pass, because the array form
    // must reach `content_item_id`. An eighth entry is reported as trailing characters. Null does
    // not stand for an empty string, nor 1 for true.
    const Row rows[] = {
        {"column default", "{}", "missing field `title`"},
        {"array of five", R"(["","","","",[]])", "invalid length 5, expected struct PageContext with 7 elements"},
        {"array of eight", R"(["","","","",[],null,{},1])", "trailing characters"},
        {"null title", R"({"title":null,"description":"","nearby_text":"","alt_text":"","hashtags":[]})", "invalid type"},
        {"flag as number", R"(["","","","",[],null,{"shop":{"checkout":1}}])", "invalid type"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto context = parse_context_json(row.text);
        ASSERT_FALSE(context.has_value());
        EXPECT_NE(error_of(context.error()).find(row.message), std::string::npos) << error_of(context.error());
    }
}

TEST(HostsJson, ReadsCheckedHostsAndRoles) {
    EXPECT_TRUE(parse_hosts_json("[]")->empty());
    // Names are normalised while being read: `CDN.Example.` loses its capitals and its final dot.
    // The second entry uses the array form, with its role as a single-key object holding null.
    const auto hosts = parse_hosts_json(R"([{"host":"CDN.Example.","role":"linked"},["b.example",{"contextual":null}]])");
    ASSERT_TRUE(hosts.has_value()) << error_of(hosts.error());
    const std::vector<HostCandidate> expected{{"cdn.example", HostRole::Linked}, {"b.example", HostRole::Contextual}};
    EXPECT_EQ(*hosts, expected);
    EXPECT_EQ(hosts_json_text(expected).value(),
              R"([{"host":"cdn.example","role":"linked"},{"host":"b.example","role":"contextual"}])");

    // Each pair is an input and a piece of the expected message. Role names are case-sensitive,
    // and an object as the role's payload is refused where null was accepted above.
    const char* refused[][2] = {
        {R"([{"host":"127.0.0.1","role":"linked"}])", "IP address literals are not hostnames"},
        {R"([{"host":"localhost","role":"linked"}])", "hostname must have at least two labels"},
        {R"([{"host":"a.example","role":"Linked"}])", "unknown variant `Linked`, expected `linked` or `contextual`"},
        {R"([{"host":"a.example","role":{"contextual":{}}}])", "invalid type"},
        {R"([["a.example"]])", "invalid length 1, expected struct HostCandidate with 2 elements"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row[0]);
        const auto result = parse_hosts_json(row[0]);
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(error_of(result.error()).find(row[1]), std::string::npos) << error_of(result.error());
    }
    // The writer checks host names as well, which is why it returns a result and not a plain
    // string.
    const auto unwritable = hosts_json_text({{"bad_host.example", HostRole::Linked}});
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_EQ(unwritable.error().code, StoreErrorCode::Invalid);
}

TEST(FeatureAndCapabilitySets, ReadAsSetsAndWriteInEnumerationOrder) {
    const auto features = parse_features_json(R"(["sexual_activity","broad_nsfw",{"sexual_activity":null}])");
    ASSERT_TRUE(features.has_value()) << error_of(features.error());
    // `sexual_activity` comes first and twice in the input, yet counts once and is written second.
    EXPECT_EQ(*features, (FeatureSet{Feature::BroadNsfw, Feature::SexualActivity}));
    EXPECT_EQ(features_json_text(*features), R"(["broad_nsfw","sexual_activity"])");
    const auto unknown = parse_features_json(R"(["nsfw"])");
    ASSERT_FALSE(unknown.has_value());
    // The error for an unknown name lists the accepted ones, so a feature not mentioned in the
    // input turns up in the text.
    EXPECT_NE(error_of(unknown.error()).find("`nonsexual_context`"), std::string::npos);

    const auto capabilities = parse_capabilities_json(R"(["feedback",{"image_filtering":null},"feedback"])");
    ASSERT_TRUE(capabilities.has_value()) << error_of(capabilities.error());
    EXPECT_EQ(capabilities_json_text(*capabilities), R"(["image_filtering","feedback"])");
    EXPECT_EQ(capabilities_json_text({}), "[]");
    // A single-key object may stand for one entry, but not for the array around the entries.
    EXPECT_FALSE(parse_capabilities_json(R"({"feedback":null})").has_value());
}

}  // namespace
}  // namespace tamsel::store
