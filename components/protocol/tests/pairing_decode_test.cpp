/*
 * Checks how the pairing and heartbeat requests read from JSON. Two helpers supply the start of an
 * object and leave it open, so a row only writes the tail it is about; other rows spell out a
 * whole document. The tables fix the error texts and positions, and the value tests compare the
 * resulting structs. Content such as the form of a pairing code is not judged at this stage.
 */
#include <gtest/gtest.h>

#include "decode_table.hpp"
#include "tamsel/protocol/pairing.hpp"

namespace tamsel::protocol {
namespace {

using testing::DecodeCase;
using testing::run_decode_table;

// The same id is spliced into the inputs and compared with the struct that is read back.
constexpr const char* k_id = "0123456789abcdef0123456789abcdef";

// Writes six of the seven members and no closing brace. The tail must add the capabilities, if
// wanted, and the brace, and it may hold the caret that marks the expected stop.
std::string pair_with(const std::string& tail) {
    return std::string(R"({"protocol_version":1,"pairing_code":"012345","installation_id":")") + k_id +
           R"(","extension_version":"1.4.0","browser_family":"chromium","browser_name":"Edge")" + tail;
}

TEST(PairRequestDecode, Table) {
    const std::string deep = std::string(500, '{');
    // The second row reads with version 2 and one-letter codes, because those rules belong to
    // validate_pair_request. A version must be an integer token, so 1.0 is refused despite its
    // whole value. An array that starts with the code fails on the type of its first value before
    // its length matters. The word edge is no browser family, while Edge is fine as a browser
    // name, which is free text.
    const DecodeCase cases[] = {
        {"object", pair_with(R"(,"capabilities":["image_filtering","feedback"]})"), ""},
        {"empty capabilities and browser name",
         std::string(
             R"({"capabilities":[],"browser_name":"","browser_family":"safari","extension_version":"x",)") +
             R"("installation_id":"i","pairing_code":"c","protocol_version":2})",
         ""},
        {"array form", std::string(R"([1,"012345",")") + k_id + R"(","1","firefox","Firefox",["feedback"]])",
         ""},
        {"unknown nested member", pair_with(R"(,"capabilities":[],"x":{"y":[[[{"z":null}]]]}})"), ""},
        {"missing capabilities", pair_with("}^"), "missing field `capabilities`"},
        {"capability not listed", pair_with(R"(,"capabilities":["feedback","telemetry"^]})"),
         "unknown variant `telemetry`, expected one of `image_filtering`, `context_extraction`, `feedback`"},
        {"capabilities not an array", pair_with(R"(,"capabilities":"feedback"^})"),
         R"(invalid type: string "feedback", expected a sequence)"},
        {"browser family not listed", std::string(R"({"protocol_version":1,"browser_family":"edge"^})"),
         "unknown variant `edge`, expected one of `firefox`, `chromium`, `safari`"},
        {"version 1.0", R"({"protocol_version":1.0^})", "invalid type: floating point `1.0`, expected u32"},
        {"version as string", R"({"protocol_version":"1"^})", R"(invalid type: string "1", expected u32)"},
        {"pairing code as number", R"({"protocol_version":1,"pairing_code":12345^})",
         "invalid type: integer `12345`, expected a string"},
        {"short array", R"(["012345"^])", R"(invalid type: string "012345", expected u32)"},
        {"array of six", std::string(R"([1,"012345",")") + k_id + R"(","1","firefox","Firefox"]^)",
         "invalid length 6, expected struct PairRequest with 7 elements"},
        {"number document", "7^", "invalid type: integer `7`, expected struct PairRequest"},
    };
    run_decode_table(&pair_request_from_json, cases);
}

TEST(PairRequestDecode, Values) {
    // One capability is given twice and another in the object spelling with null.
    const auto request = pair_request_from_json(
        pair_with(R"(,"capabilities":["feedback",{"image_filtering":null},"feedback"]})"));
    ASSERT_TRUE(request.has_value());
    // The repeat must survive, in input order: the list is not reduced to a set.
    EXPECT_EQ(*request,
              (PairRequest{1,
                           "012345",
                           k_id,
                           "1.4.0",
                           BrowserFamily::Chromium,
                           "Edge",
                           {Capability::Feedback, Capability::ImageFiltering, Capability::Feedback}}));
}

// Stops after the capabilities with the object still open, so a tail adds the enforcing flag, the
// optional revision and the closing brace.
std::string heartbeat_with(const std::string& tail) {
    return std::string(R"({"protocol_version":1,"extension_version":"2.0","browser_family":"firefox",)") +
           R"("browser_name":"Firefox","capabilities":["context_extraction"])" + tail;
}

TEST(HeartbeatRequestDecode, Table) {
    // The revision may be absent, null or dropped from the end of an array, so six and seven
    // values read while five do not, although the message names seven. The row with
    // 18446744073709551615 is the largest 64-bit value and must fit. A revision of -1 is an
    // integer out of range and gives an invalid value, whereas 1.5 is an invalid type. The
    // installation id belongs to the pairing request and is skipped here like an unknown member.
    const DecodeCase cases[] = {
        {"without sites revision", heartbeat_with(R"(,"enforcing":true})"), ""},
        {"null sites revision", heartbeat_with(R"(,"enforcing":false,"sites_revision":null})"), ""},
        {"array of six", R"([1,"2.0","firefox","Firefox",[],true])", ""},
        {"array of seven", R"([1,"2.0","firefox","Firefox",[],true,18446744073709551615])", ""},
        {"unknown members", heartbeat_with(R"(,"enforcing":true,"installation_id":"x","extra":[1,[2,[3]]]})"),
         ""},
        {"missing enforcing", heartbeat_with("}^"), "missing field `enforcing`"},
        {"enforcing as number", heartbeat_with(R"(,"enforcing":1^})"),
         "invalid type: integer `1`, expected a boolean"},
        {"negative sites revision", heartbeat_with(R"(,"enforcing":true,"sites_revision":-1^})"),
         "invalid value: integer `-1`, expected u64"},
        {"fractional sites revision", heartbeat_with(R"(,"enforcing":true,"sites_revision":1.5^})"),
         "invalid type: floating point `1.5`, expected u64"},
        {"sites revision twice",
         heartbeat_with(R"(,"sites_revision":1,"enforcing":true,"sites_revision"^:1})"),
         "duplicate field `sites_revision`"},
        {"array of five", R"([1,"2.0","firefox","Firefox",[]]^)",
         "invalid length 5, expected struct HeartbeatRequest with 7 elements"},
        {"array of eight", R"([1,"2.0","firefox","Firefox",[],true,null,n^ull])", "trailing characters"},
    };
    run_decode_table(&heartbeat_request_from_json, cases);
}

TEST(HeartbeatRequestDecode, Values) {
    // With the member absent, the revision must be nullopt and not 0, which would be a real value.
    const auto without = heartbeat_request_from_json(heartbeat_with(R"(,"enforcing":true})"));
    ASSERT_TRUE(without.has_value());
    EXPECT_EQ(*without, (HeartbeatRequest{1,
                                          "2.0",
                                          BrowserFamily::Firefox,
                                          "Firefox",
                                          {Capability::ContextExtraction},
                                          true,
                                          std::nullopt}));
    // The seventh position fills the revision, and the empty browser name before it still reads.
    const auto with = heartbeat_request_from_json(R"([1,"2.0","safari","",[],false,42])");
    ASSERT_TRUE(with.has_value());
    // Comparing with an optional checks presence and value in one step, so an unset revision fails
    // here without being dereferenced.
    EXPECT_EQ(with->sites_revision, std::optional<std::uint64_t>(42));
    EXPECT_EQ(with->browser_family, BrowserFamily::Safari);
}

}  // namespace
}  // namespace tamsel::protocol
