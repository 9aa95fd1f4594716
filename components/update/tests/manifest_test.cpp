#include "tamsel/update/manifest.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "feed.hpp"

namespace tamsel::update {
namespace {

using testing::PayloadSpec;
using testing::Signer;

std::string envelope_of(std::string_view key_id, std::string_view payload_b64, std::string_view signature_b64,
                        std::string_view extra = "") {
    return "{\"key_id\":\"" + std::string(key_id) + "\",\"payload\":\"" + std::string(payload_b64) +
           "\",\"signature\":\"" + std::string(signature_b64) + "\"" + std::string(extra) + "}";
}

struct Keys {
    Signer first;
    Signer second;
    std::vector<TrustedKey> list{first.trusted_key(), second.trusted_key()};
};

TEST(TrustedKeyTest, ParsesOnlyStrictBase64OfAValidPoint) {
    const Signer signer;
    const std::string text = signer.public_key_text();
    ASSERT_EQ(text.size(), 44u);
    auto key = parse_trusted_key("\u00a0 " + text + "\n\u3000");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->key_id, signer.key_id());
    EXPECT_EQ(key->key_id.size(), 16u);
    EXPECT_EQ(key->key_id.find_first_not_of("0123456789abcdef"), std::string::npos);

    // A small-order point (all zero bytes but the first) and the identity are refused.
    std::string identity(32, '\0');
    identity[0] = 1;
    const std::vector<std::string> refused = {"",
                                              text.substr(0, 43),
                                              text + "A",
                                              text.substr(0, 42) + "==QQ==",
                                              encode_base64(std::string(31, 'x')),
                                              encode_base64(identity),
                                              text.substr(0, 20) + " " + text.substr(20)};
    for (const std::string& bad : refused) EXPECT_FALSE(parse_trusted_key(bad)) << bad;
}

TEST(Base64Test, IsStrictAndConsumesTheWholeText) {
    EXPECT_EQ(decode_base64("QQ=="), "A");
    EXPECT_EQ(decode_base64(""), "");
    for (const char* bad : {"QQ==QQ==", "QQ", "QR==", "Q Q==", "QQ=", "-_==", "QQ==\n"})
        EXPECT_FALSE(decode_base64(bad)) << bad;
}

TEST(VerifyEnvelopeTest, AcceptsASignedPayloadWithDefaultsAndTheLastOfRepeatedNames) {
    const Keys keys;
    PayloadSpec spec;
    spec.with_entry = false;
    auto payload = verify_envelope(keys.first.envelope(spec.text()), keys.list);
    ASSERT_TRUE(payload);
    EXPECT_FALSE(payload->halt);
    EXPECT_TRUE(payload->blocked_versions.empty());
    EXPECT_FALSE(payload->platforms.windows_x64);
    EXPECT_EQ(payload->sequence, 5u);

    // Second key, an extra envelope member, white space around it, repeated payload members.
    const std::string twice =
        R"({"schema":1,"sequence":1,"sequence":9,"issued_at":0,"expires_at":7,"rollout_percent":255,)"
        R"("platforms":{"windows_x64":null,"macos_arm64":{"version":"x","url":"u","sha256":"short","size":3,)"
        R"("size":4,"notes":"n"}}} )";
    const std::string signed_twice = keys.second.envelope(twice);
    auto repeated = verify_envelope(
        " \r\n\t" + signed_twice.substr(0, signed_twice.size() - 1) + ",\"comment\":\"hi\"}\n", keys.list);
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->sequence, 9u);
    EXPECT_EQ(repeated->rollout_percent, 255);
    ASSERT_TRUE(repeated->platforms.macos_arm64);
    EXPECT_EQ(repeated->platforms.macos_arm64->size, 4u);
    EXPECT_EQ(repeated->platforms.macos_arm64->sha256, "short");
    EXPECT_EQ(repeated->platforms.macos_arm64->notes, "n");
}

TEST(VerifyEnvelopeTest, RefusesEachWayAManifestCanBeWrong) {
    // A fixed first key: a fresh one's id is all digits about once in two thousand runs, and then
    // its upper-case form is the id itself.
    std::array<std::uint8_t, 32> seed{};
    seed.fill(7);
    const Keys keys{Signer(seed), Signer()};
    const Signer stranger;
    const std::string good = PayloadSpec{}.text();
    const std::string b64 = encode_base64(good);
    const std::string sig = encode_base64(keys.first.sign(good));
    const std::string id = keys.first.key_id();
    std::string upper_id = id;
    for (char& c : upper_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(upper_id, id);
    std::string flipped = good;
    flipped[10] ^= 1;
    // S + L is the same signature with a non-canonical scalar.
    std::string high_s = keys.first.sign(good);
    static constexpr unsigned char kOrder[32] = {
        0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        const unsigned sum = static_cast<unsigned char>(high_s[32 + i]) + kOrder[i] + carry;
        high_s[32 + i] = static_cast<char>(sum & 0xFF);
        carry = sum >> 8;
    }
    const auto signed_by_first = [&](const std::string& payload) { return keys.first.envelope(payload); };

    struct Case {
        const char* name;
        std::string document;
        RejectReason expected;
    };
    const std::vector<Case> cases = {
        {"not json", "garbage", RejectReason::Malformed},
        {"trailing text", envelope_of(id, b64, sig) + " x", RejectReason::Malformed},
        {"second payload member", envelope_of(id, b64, sig, ",\"payload\":\"" + b64 + "\""),
         RejectReason::Malformed},
        {"unknown member twice", envelope_of(id, b64, sig, ",\"c\":1,\"c\":2"), RejectReason::Malformed},
        {"array form", "[\"" + id + "\",\"" + b64 + "\",\"" + sig + "\"]", RejectReason::Malformed},
        {"missing signature", "{\"key_id\":\"" + id + "\",\"payload\":\"" + b64 + "\"}",
         RejectReason::Malformed},
        {"uppercase key id", envelope_of(upper_id, b64, sig), RejectReason::BadSignature},
        {"unknown key id, bad base64", envelope_of("0123456789abcdef", "%%%", sig),
         RejectReason::BadSignature},
        {"bad payload base64", envelope_of(id, "%%%", sig), RejectReason::Malformed},
        {"payload with trailing base64", envelope_of(id, b64 + "QQ==", sig), RejectReason::Malformed},
        {"63-byte signature", envelope_of(id, b64, encode_base64(std::string(63, 'x'))),
         RejectReason::Malformed},
        {"65-byte signature", envelope_of(id, b64, encode_base64(std::string(65, 'x'))),
         RejectReason::Malformed},
        {"another key's signature", envelope_of(id, b64, encode_base64(stranger.sign(good))),
         RejectReason::BadSignature},
        {"flipped payload bit", envelope_of(id, encode_base64(flipped), sig), RejectReason::BadSignature},
        {"non-canonical S", envelope_of(id, b64, encode_base64(high_s)), RejectReason::BadSignature},
        {"payload not json", signed_by_first("{\"schema\":1"), RejectReason::Malformed},
        {"payload with trailing text", signed_by_first(good + " {}"), RejectReason::Malformed},
        {"payload an array", signed_by_first("[1]"), RejectReason::UnknownSchema},
        {"schema 2 and nothing else", signed_by_first("{\"schema\":2}"), RejectReason::UnknownSchema},
        {"schema 1.0", signed_by_first("{\"schema\":1.0}"), RejectReason::UnknownSchema},
        {"schema text", signed_by_first("{\"schema\":\"1\"}"), RejectReason::UnknownSchema},
        {"schema null", signed_by_first("{\"schema\":null}"), RejectReason::UnknownSchema},
        {"no schema", signed_by_first("{}"), RejectReason::UnknownSchema},
        {"no rollout", signed_by_first(R"({"schema":1,"sequence":1,"issued_at":0,"expires_at":0})"),
         RejectReason::Malformed},
    };
    for (const Case& c : cases) {
        auto result = verify_envelope(c.document, keys.list);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.expected) << c.name;
    }
    EXPECT_EQ(verify_envelope("", {}).error(), RejectReason::NoKeys);
    EXPECT_EQ(verify_envelope(envelope_of(id, b64, sig), {}).error(), RejectReason::NoKeys);
}

TEST(VerifyEnvelopeTest, ReadsPayloadMembersStrictly) {
    const Keys keys;
    const std::string head = R"({"schema":1,"sequence":1,"issued_at":-5,"expires_at":0,)";
    struct Case {
        std::string rest;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {R"("rollout_percent":0})", true},
        {R"("rollout_percent":255})", true},
        {R"("rollout_percent":256})", false},
        {R"("rollout_percent":-1})", false},
        {R"("rollout_percent":50.0})", false},
        {R"("rollout_percent":1,"halt":null})", false},
        {R"("rollout_percent":1,"halt":true})", true},
        {R"("rollout_percent":1,"platforms":null})", false},
        {R"("rollout_percent":1,"platforms":{"windows_x64":null}})", true},
        {R"("rollout_percent":1,"platforms":[null,null]})", false},
        {R"("rollout_percent":1,"blocked_versions":["1.0.0",3]})", false},
        {R"("rollout_percent":1,"blocked_versions":null})", false},
        {R"("rollout_percent":1,"platforms":{"windows_x64":{"version":"1.0.0","url":"u","sha256":"s"}}})",
         false},
        {R"("rollout_percent":1,"platforms":{"windows_x64":{"version":"1","url":"u","sha256":"s","size":-1}}})",
         false},
        {R"("rollout_percent":1,"platforms":{"windows_x64":{"version":"1","url":"u","sha256":"s","size":0,)"
         R"("minimum_supported":null,"notes":null}}})",
         true},
    };
    for (const Case& c : cases) {
        auto result = verify_envelope(keys.first.envelope(head + c.rest), keys.list);
        EXPECT_EQ(result.has_value(), c.accepted) << c.rest;
        if (!c.accepted && !result) {
            EXPECT_EQ(result.error(), RejectReason::Malformed) << c.rest;
        }
    }
    const std::string sequence_big =
        R"({"schema":1,"sequence":18446744073709551616,"issued_at":0,"expires_at":0,)"
        R"("rollout_percent":1})";
    EXPECT_EQ(verify_envelope(keys.first.envelope(sequence_big), keys.list).error(), RejectReason::Malformed);
}

}  // namespace
}  // namespace tamsel::update
