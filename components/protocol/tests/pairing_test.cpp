/*
 * Checks the rules for a pairing request that has already been read, and the conversion of an
 * optional header value to a priority. Pairing rows start from one valid request, apply a single
 * change function and compare the exact error. Priority rows map text straight to a number, with
 * 15 as the result for absent or unusable text.
 */
#include "tamsel/protocol/pairing.hpp"

#include <gtest/gtest.h>

#include "test_text.hpp"

namespace tamsel::protocol {
namespace {

using testing::hex;

// The code starts with a zero, so it works only as text; as a number it would lose a digit. The
// browser name and capabilities are empty and still pass.
PairRequest valid_pair() {
    return {.protocol_version = 1,
            .pairing_code = "012345",
            .installation_id = hex(32),
            .extension_version = "1.0.0",
            .browser_family = BrowserFamily::Chromium,
            .browser_name = "",
            .capabilities = {}};
}

TEST(PairRequestCheck, RulesInOrder) {
    // The version is reported before a bad code. The digits from another script are three
    // characters in six bytes, so a check of the byte count alone would let them through. The
    // uppercase id has the right length of 32 and fails on its letters.
    const struct {
        const char* name;
        // The lambdas capture nothing, which lets them convert to this plain function pointer.
        void (*change)(PairRequest&);
        std::optional<ValidationError> expected;
    } cases[] = {
        {"valid with leading zeros", [](PairRequest&) {}, std::nullopt},
        {"version 2 before a bad code",
         [](PairRequest& r) {
             r.protocol_version = 2;
             r.pairing_code = "x";
         },
         ValidationError::unsupported_version(2)},
        {"five digits", [](PairRequest& r) { r.pairing_code = "12345"; },
         ValidationError::of(ValidationKind::BadPairingCode)},
        {"seven digits", [](PairRequest& r) { r.pairing_code = "1234567"; },
         ValidationError::of(ValidationKind::BadPairingCode)},
        {"leading space", [](PairRequest& r) { r.pairing_code = " 12345"; },
         ValidationError::of(ValidationKind::BadPairingCode)},
        {"inner letter", [](PairRequest& r) { r.pairing_code = "12a456"; },
         ValidationError::of(ValidationKind::BadPairingCode)},
        {"other script digits", [](PairRequest& r) { r.pairing_code = "\xD9\xA1\xD9\xA2\xD9\xA3"; },
         ValidationError::of(ValidationKind::BadPairingCode)},
        {"uppercase id", [](PairRequest& r) { r.installation_id = "ABCDEF0123456789ABCDEF0123456789"; },
         ValidationError::not_hex("installation_id", 32)},
        {"31 characters", [](PairRequest& r) { r.installation_id = hex(31); },
         ValidationError::not_hex("installation_id", 32)},
        {"33 characters", [](PairRequest& r) { r.installation_id = hex(33); },
         ValidationError::not_hex("installation_id", 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new valid request for each row keeps one change from leaking into the next.
        PairRequest request = valid_pair();
        c.change(request);
        const Validated result = validate_pair_request(request);
        if (c.expected) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.expected);
        } else {
            EXPECT_TRUE(result.has_value());
        }
    }
}

TEST(Priority, FromTheHeaderValue) {
    // Spaces and tabs around the number, one plus sign and leading zeros are accepted. Values
    // above 15 become 15, and 256 or twenty nines must not wrap to something small. Even -0 is
    // refused. The last text is split in two because a 3 right after \xA0 would be read as part of
    // the hex escape.
    const struct {
        std::optional<std::string_view> header;
        Priority expected;
    } cases[] = {
        {std::nullopt, 15},
        {"0", 0},
        {"+3", 3},
        {" 7 ", 7},
        {"\t7\t", 7},
        {"007", 7},
        {"14", 14},
        {"15", 15},
        {"200", 15},
        {"255", 15},
        {"256", 15},
        {"-1", 15},
        {"+", 15},
        {"-", 15},
        {"", 15},
        {"   ", 15},
        {"1.5", 15},
        {"x", 15},
        {"++3", 15},
        {"1 2", 15},
        {"-0", 15},
        {"0000000000003", 3},
        {"99999999999999999999", 15},
        {"3\x7F", 15},
        {"\xC2\xA0"
         "3",
         15},
    };
    for (const auto& c : cases) {
        // An absent header has no text to show, so the trace needs a label of its own.
        SCOPED_TRACE(c.header ? std::string(*c.header) : "no header");
        EXPECT_EQ(parse_priority(c.header), c.expected);
    }
    // Clamping leaves 0 to 15 as they are and lowers larger values to 15.
    EXPECT_EQ(clamp_priority(0), 0);
    EXPECT_EQ(clamp_priority(14), 14);
    EXPECT_EQ(clamp_priority(15), 15);
    EXPECT_EQ(clamp_priority(255), 15);
}

}  // namespace
}  // namespace tamsel::protocol
