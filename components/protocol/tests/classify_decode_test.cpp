/*
 * Checks how classify metadata is read from JSON, apart from the rules on its content. Accepted
 * documents are compared with whole expected structs, in object form, in array form and with
 * members left out. Refused ones go through the shared decode table, which compares the message
 * together with the line and column where the reader stopped. The helpers build a complete
 * document around a context and a candidates text, so a test spells out only the part it is about.
 */
#include <gtest/gtest.h>

#include "decode_table.hpp"
#include "tamsel/protocol/classify.hpp"

namespace tamsel::protocol {
namespace {

using testing::DecodeCase;
using testing::run_decode_table;

// Reading does not judge the digest: the bare documents below carry an empty one and still read.
// Length and alphabet are left to `validate_classify_metadata`.
const std::string k_sha = std::string(64, 'a');

const std::string k_context =
    R"({"title":"T","description":"D","nearby_text":"N","alt_text":"A","hashtags":["#h"],"content_item_id":"c1",)"
    R"("page_cues":{"og_type":"product","og_site_name":"S","schema_types":["Product"],"meta_keywords":"k",)"
    R"("breadcrumbs":["Home"],"shop":{"price_markup":true,"add_to_cart":false,"checkout":true,"product_grid":false}}})";

const std::string k_candidates =
    R"({"link_hrefs":["https://l.example/"],"embed_urls":["https://e.example/"],"redirect_targets":[],"destination_hints":["d"]})";

// A document with the given context and candidates, the other members fixed.
std::string metadata(const std::string& context, const std::string& candidates = k_candidates) {
    // Both arguments are pasted in as raw JSON, so they may be objects, arrays or broken text and
    // may carry a '^' marker. The context comes first, so a fault in it stops the reader before
    // the candidates are reached.
    return R"({"protocol_version":1,"media_url":"https://i.example/a.jpg","page_url":"https://p.example/x",)"
           R"("image_sha256":")" +
           k_sha + R"(","content_type":"image/jpeg","payload":"original","context":)" + context +
           R"(,"candidates":)" + candidates + "}";
}

// The struct that `metadata(k_context)` must read as. It repeats the values of the constants
// above, so a change to one side needs the same change here.
ClassifyMetadata expected_full() {
    ClassifyMetadata m;
    m.protocol_version = 1;
    m.media_url = "https://i.example/a.jpg";
    m.page_url = "https://p.example/x";
    m.image_sha256 = k_sha;
    m.content_type = "image/jpeg";
    m.payload = PayloadForm::Original;
    // Filled by position, so the order of the members matters. The different letters T, D, N and A
    // would expose two texts that were swapped, and the alternating shop flags do the same for
    // neighbouring flags.
    m.context = {"T",
                 "D",
                 "N",
                 "A",
                 {"#h"},
                 "c1",
                 PageCues{"product", "S", {"Product"}, "k", {"Home"}, ShopSignals{true, false, true, false}}};
    m.candidates = {{"https://l.example/"}, {"https://e.example/"}, {}, {"d"}};
    return m;
}

TEST(ClassifyMetadataDecode, Values) {
    const auto full = classify_metadata_from_json(metadata(k_context));
    ASSERT_TRUE(full.has_value()) << to_string(full.error());
    EXPECT_EQ(*full, expected_full());

    // The array form of every nested type reads like the object form.
    const std::string arrays =
        R"([1,"https://i.example/a.jpg","https://p.example/x",")" + k_sha +
        R"(","image/jpeg","original",["T","D","N","A",["#h"],"c1",["product","S",["Product"],"k",["Home"],[true,false,true,false]]],)"
        R"([["https://l.example/"],["https://e.example/"],[],["d"]]])";
    // In this text no member is named, so position alone decides where a value goes; reordering
    // the members of a struct would change what such a document means.
    const auto from_arrays = classify_metadata_from_json(arrays);
    ASSERT_TRUE(from_arrays.has_value()) << to_string(from_arrays.error());
    EXPECT_EQ(*from_arrays, expected_full());

    // Defaults: no content type, no item id, no cues; null and absent read alike.
    const std::string bare_context =
        R"({"title":"","description":"","nearby_text":"","alt_text":"","hashtags":[]})";
    const std::string empty_candidates =
        R"({"link_hrefs":[],"embed_urls":[],"redirect_targets":[],"destination_hints":[]})";
    // Three spellings of one empty request. The first leaves out `content_type`, `content_item_id`
    // and `page_cues`; the second is an array whose context ends after six entries, before the
    // cues; the third writes nulls and an empty cues object. The second also gives the payload as
    // `{"reencoded":null}`, which must read like the plain string.
    for (
        const std::string& text : std::vector<std::string>{
            R"({"protocol_version":1,"media_url":"","page_url":"","image_sha256":"","payload":"reencoded","context":)" +
                bare_context + R"(,"candidates":)" + empty_candidates + "}",
            std::string(R"([1,"","","",null,{"reencoded":null},["","","","",[],null],[[],[],[],[]]])"),
            R"({"protocol_version":1,"media_url":"","page_url":"","image_sha256":"","content_type":null,"payload":"reencoded",)"
            R"("context":{"title":"","description":"","nearby_text":"","alt_text":"","hashtags":[],"content_item_id":null,"page_cues":{}},)"
            R"("candidates":)" +
                empty_candidates + "}"}) {
        SCOPED_TRACE(text);
        const auto bare = classify_metadata_from_json(text);
        ASSERT_TRUE(bare.has_value()) << to_string(bare.error());
        // Only the version and payload are set, so the comparison also shows that absent and null
        // members leave the defaults in place.
        ClassifyMetadata expected;
        expected.protocol_version = 1;
        expected.payload = PayloadForm::Reencoded;
        EXPECT_EQ(*bare, expected);
    }

    // Cue and shop arrays may end after any position.
    const auto partial =
        classify_metadata_from_json(metadata(R"(["","","","",[],null,["og",""  ,[],"",[],[false,true]]])"));
    ASSERT_TRUE(partial.has_value()) << to_string(partial.error());
    EXPECT_EQ(partial->context.page_cues.og_type, "og");
    // The array `[false,true]` fills the first two flags, and the two it does not reach stay
    // false.
    EXPECT_EQ(partial->context.page_cues.shop, (ShopSignals{false, true, false, false}));
    const auto short_cues = classify_metadata_from_json(metadata(R"(["","","","",[],null,["og"]])"));
    ASSERT_TRUE(short_cues.has_value()) << to_string(short_cues.error());
    // With just `og_type` given, the other five cues keep their defaults. The context itself is
    // less lenient: the table below refuses one of five entries.
    EXPECT_EQ(short_cues->context.page_cues, (PageCues{"og", "", {}, "", {}, {}}));
}

TEST(ClassifyMetadataDecode, Table) {
    // Ends after the comma that follows the digest, so a row can go on with the payload or leave
    // it out.
    const std::string prefix =
        R"({"protocol_version":1,"media_url":"m","page_url":"p","image_sha256":")" + k_sha + R"(",)";
    const DecodeCase cases[] = {
        {"context without cues",
         metadata(R"({"title":"","description":"","nearby_text":"","alt_text":"","hashtags":[]})"), ""},
        {"unknown members at every level",
         metadata(R"({"x":[1,2,3],"title":"","description":"","nearby_text":"","alt_text":"","hashtags":[],)"
                  R"("page_cues":{"y":{},"shop":{"z":null}}})",
                  R"({"w":0,"link_hrefs":[],"embed_urls":[],"redirect_targets":[],"destination_hints":[]})"),
         ""},
        {"cues null",
         metadata(
             R"({"title":"","description":"","nearby_text":"","alt_text":"","hashtags":[],"page_cues":null^})"),
         "invalid type: null, expected struct PageCues"},
        {"missing candidates", prefix + R"("payload":"original","context":)" + k_context + "}^",
         "missing field `candidates`"},
        {"missing payload", prefix + R"("context":)" + k_context + R"(,"candidates":)" + k_candidates + "}^",
         "missing field `payload`"},
        {"missing title", metadata(R"({"description":"","nearby_text":"","alt_text":"","hashtags":[]}^)"),
         "missing field `title`"},
        {"missing hashtags", metadata(R"({"title":"","description":"","nearby_text":"","alt_text":""}^)"),
         "missing field `hashtags`"},
        {"missing candidate list",
         metadata(k_context, R"({"link_hrefs":[],"embed_urls":[],"destination_hints":[]}^)"),
         "missing field `redirect_targets`"},
        {"title twice",
         metadata(
             R"({"title":"a","description":"","title"^:"a","nearby_text":"","alt_text":"","hashtags":[]})"),
         "duplicate field `title`"},
        {"title null", metadata(R"({"title":null^})"), "invalid type: null, expected a string"},
        {"title nested deep", metadata(R"({"title":^)" + std::string(500, '[') + std::string(500, ']') + "}"),
         "invalid type: sequence, expected a string"},
        {"shop flag as number", metadata(R"(["","","","",[],null,{"shop":{"checkout":1^}}])"),
         "invalid type: integer `1`, expected a boolean"},
        {"payload in capitals", prefix + R"("payload":"ORIGINAL"^})",
         "unknown variant `ORIGINAL`, expected `original` or `reencoded`"},
        {"payload null", prefix + R"("payload":null^})", "invalid type: null, expected variant identifier"},
        {"version negative", R"({"protocol_version":-1^})", "invalid value: integer `-1`, expected u32"},
        {"version 1.0", R"([1.0^])", "invalid type: floating point `1.0`, expected u32"},
        {"array of seven", R"([1,"","","",null,"original",["","","","",[],null]]^)",
         "invalid length 7, expected struct ClassifyMetadata with 8 elements"},
        {"context array of five", metadata(R"(["","","","",[]]^)"),
         "invalid length 5, expected struct ClassifyContext with 7 elements"},
        {"context array too long", metadata(R"(["","","","",[],null,[],n^ull])"), "trailing characters"},
        {"candidates array of three", metadata(k_context, R"([[],[],[]]^)"),
         "invalid length 3, expected struct CandidateMaterial with 4 elements"},
        {"candidates as string", metadata(k_context, R"("x"^)"),
         R"(invalid type: string "x", expected struct CandidateMaterial)"},
        {"hashtag as number",
         metadata(R"({"title":"","description":"","nearby_text":"","alt_text":"","hashtags":[1^]})"),
         "invalid type: integer `1`, expected a string"},
        {"raw tab in a title", metadata("{\"title\":\"a\t^\"}"),
         "control character (\\u0000-\\u001F) found while parsing a string"},
    };
    // The table runner takes the first '^' in a refused row as the marker, so the shared constants
    // and the prefix must not contain one.
    run_decode_table(&classify_metadata_from_json, cases);
}

TEST(ClassifyMetadataDecode, EscapesAreDecoded) {
    const auto m = classify_metadata_from_json(metadata(
        R"({"title":"\"q\" \\ \/ \b\f\n\r\t \u00e9 \ud83d\ude00","description":"","nearby_text":"","alt_text":"","hashtags":[]})"));
    ASSERT_TRUE(m.has_value()) << to_string(m.error());
    EXPECT_EQ(m->context.title, "\"q\" \\ / \b\f\n\r\t \xC3\xA9 \xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace tamsel::protocol
