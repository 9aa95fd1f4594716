/*
 * Checks how the lookup, link check and mark documents read from JSON, in object form and in array
 * form. Tables cover which inputs read and the exact error text and position of those that do not;
 * direct calls then compare the values. Only shape and type are judged here, so inputs with empty
 * lists or repeated ids read without error.
 */
#include <gtest/gtest.h>

#include "decode_table.hpp"
#include "tamsel/protocol/lookup.hpp"

namespace tamsel::protocol {
namespace {

using testing::DecodeCase;
using testing::run_decode_table;

TEST(DecisionLookupDecode, Table) {
    // Object and array entries may be mixed in one list. Where entries is an object, the caret
    // stands before the brace, as the wrong type is refused before its content is read.
    const DecodeCase cases[] = {
        {"object", R"({"protocol_version":1,"entries":[{"id":"a","media_url":"m"},["b","n"]]})", ""},
        {"no entries reads", R"([1,[]])", ""},
        {"entry missing url", R"([1,[{"id":"a"}^]])", "missing field `media_url`"},
        {"short entry", R"([1,[["a"]^]])",
         "invalid length 1, expected struct DecisionLookupEntry with 2 elements"},
        {"short request", R"([1]^)",
         "invalid length 1, expected struct DecisionLookupRequest with 2 elements"},
        {"entries as object", R"({"protocol_version":1,"entries":^{}})",
         "invalid type: map, expected a sequence"},
    };
    run_decode_table(&decision_lookup_request_from_json, cases);
    // Both entries have the id a and both must be kept in input order, since reading does not
    // merge repeats.
    const auto request = decision_lookup_request_from_json(
        R"({"entries":[["a","m"],{"media_url":"n","id":"a"}],"protocol_version":1})");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(*request, (DecisionLookupRequest{1, {{"a", "m"}, {"a", "n"}}}));
}

TEST(LinkCheckDecode, Table) {
    // Display urls may be left out, even from an entry in array form, so two values are enough
    // although the message speaks of three; an explicit null is still refused. Surface can be null
    // or absent in an object but holds a fixed place in an array: in [1,"o",[]] the entries land
    // in the surface position and fail as a variant. Its object spelling accepts only null as the
    // inner value.
    const DecodeCase cases[] = {
        {"without surface",
         R"({"protocol_version":1,"page_origin":"https://s","entries":[{"id":"a","hrefs":[]}]})", ""},
        {"surface null in array form", R"([1,"https://s",null,[["a",[]]]])", ""},
        {"surface object form",
         R"({"protocol_version":1,"page_origin":"o","surface":{"feed":null},"entries":[]})", ""},
        {"surface as number", R"({"protocol_version":1,"page_origin":"o","surface":0^,"entries":[]})",
         "invalid type: integer `0`, expected variant identifier"},
        {"surface not listed", R"({"surface":"news"^})",
         "unknown variant `news`, expected `search` or `feed`"},
        {"surface object with zero", R"({"surface":{"feed":0^}})",
         "invalid type: integer `0`, expected unit"},
        {"surface left out of the array form", R"([1,"o",^[]])",
         "invalid type: sequence, expected variant identifier"},
        {"array of three", R"([1,"o",null]^)",
         "invalid length 3, expected struct LinkCheckRequest with 4 elements"},
        {"display urls null", R"([1,"o",null,[{"id":"a","hrefs":[],"display_urls":null^}]])",
         "invalid type: null, expected a sequence"},
        {"entry of one value", R"([1,"o",null,[["a"]^]])",
         "invalid length 1, expected struct LinkCheckEntry with 3 elements"},
        {"entry of four values", R"([1,"o",null,[["a",[],[],[^]]]])", "trailing characters"},
        {"hrefs missing", R"([1,"o",null,[{"id":"a"}^]])", "missing field `hrefs`"},
        {"entries missing", R"({"protocol_version":1,"page_origin":"o"}^)", "missing field `entries`"},
    };
    run_decode_table(&link_check_request_from_json, cases);

    // The first entry omits its display urls and the second gives an empty href list, so both must
    // end up as empty vectors. The second entry also lists its members out of order.
    const auto request = link_check_request_from_json(
        R"({"entries":[["a",["h1","h2"]],{"display_urls":["d"],"hrefs":[],"id":"b"}],"surface":"feed","page_origin":"https://o","protocol_version":1})");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(*request,
              (LinkCheckRequest{1, "https://o", Surface::Feed, {{"a", {"h1", "h2"}, {}}, {"b", {}, {"d"}}}}));
    // Null must leave the surface unset rather than choose one of the two variants.
    const auto none = link_check_request_from_json(R"([1,"o",null,[]])");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->surface.has_value());
}

TEST(MarkMetadataDecode, Table) {
    // All six members are required, so the array form has no shorter variant: five values fail on
    // length. The payload is matched against two words and refused right after an unlisted one.
    const DecodeCase cases[] = {
        {"object",
         R"({"protocol_version":1,"idempotency_key":"k","image_sha256":"s","payload":"original","media_url":"m","page_url":""})",
         ""},
        {"array form", R"([1,"k","s","reencoded","m","p"])", ""},
        {"missing payload",
         R"({"protocol_version":1,"idempotency_key":"k","image_sha256":"s","media_url":"m","page_url":""}^)",
         "missing field `payload`"},
        {"short array", R"([1,"k","s","reencoded","m"]^)",
         "invalid length 5, expected struct MarkMetadata with 6 elements"},
        {"payload not listed", R"([1,"k","s","png"^,"m","p"])",
         "unknown variant `png`, expected `original` or `reencoded`"},
    };
    run_decode_table(&mark_metadata_from_json, cases);
    // Six neighbouring positions with five different strings would reveal two members read in
    // swapped order.
    const auto mark = mark_metadata_from_json(R"([1,"k","s","reencoded","m","p"])");
    ASSERT_TRUE(mark.has_value());
    EXPECT_EQ(*mark, (MarkMetadata{1, "k", "s", PayloadForm::Reencoded, "m", "p"}));
}

}  // namespace
}  // namespace tamsel::protocol
