/*
 * Checks the two image fingerprints in their text forms, and SHA-256 also as a computation. The
 * streaming hasher is compared with the one-shot function, which is itself tied to known digests.
 * Both hex parsers accept upper or lower case and demand the exact length, and the formatters
 * write lower case with leading zeros.
 */
#include "tamsel/domain/media.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tamsel/domain/format.hpp"

namespace tamsel::domain {
namespace {

TEST(Sha256, DigestOfKnownInputs) {
    EXPECT_EQ(sha256_to_hex(sha256_of(std::string_view{})),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_to_hex(sha256_of(std::string_view{"abc"})),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, StreamInPiecesEqualsOneShotAndStartsOverAfterFinish) {
    std::string bytes(200000, '\0');
    // The shifted term changes every 128 bytes. Without it the pattern would repeat every 256
    // bytes, and blocks hashed in the wrong order could go unnoticed.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 7));
    const auto as_span = [](std::string_view text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    Sha256Stream stream;
    // SHA-256 works on blocks of 64 bytes. These cuts give pieces of 1, 62, 1 and 1 bytes around
    // the first block boundary, then long pieces that start or end inside a block.
    const std::size_t cuts[] = {0, 1, 63, 64, 65, 65536, 131071, bytes.size()};
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i)
        stream.update(as_span(std::string_view(bytes).substr(cuts[i], cuts[i + 1] - cuts[i])));
    EXPECT_EQ(stream.finish(), sha256_of(bytes));
    // finish has reset the stream, so this begins a new message. It is moved before finishing,
    // which means the pending bytes must move along with it.
    stream.update(as_span("abc"));
    Sha256Stream moved = std::move(stream);
    EXPECT_EQ(sha256_to_hex(moved.finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, TextFormRoundTripsAndRefusesMalformedText) {
    const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string upper = lower;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto parsed = sha256_from_hex(upper);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(sha256_to_hex(*parsed), lower);
    EXPECT_EQ(*parsed, sha256_of(std::string_view{"abc"}));
    EXPECT_EQ(fmt::format("{}", *parsed), lower);

    // The last entry is a space and 63 digits, 64 characters in all, so it is the character and
    // not the length that must be refused.
    const std::string refused[] = {lower.substr(1), lower + "0", lower.substr(0, 63) + "g", "",
                                   " " + lower.substr(1)};
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        const auto result = sha256_from_hex(text);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, Error::Code::InvalidSha256);
        EXPECT_EQ(result.error().message, "a SHA-256 digest is 64 hexadecimal characters");
    }
}

TEST(PerceptualHashText, RoundTripsAndRefusesMalformedText) {
    const auto parsed = perceptual_hash_from_hex("00000000000000FF");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->value, 255U);
    EXPECT_EQ(perceptual_hash_to_hex(*parsed), "00000000000000ff");
    EXPECT_EQ(perceptual_hash_to_hex(PerceptualHash{0x8000000000000002ULL}), "8000000000000002");
    EXPECT_EQ(perceptual_hash_from_hex("fedcba9876543210")->value, 0xfedcba9876543210ULL);
    EXPECT_EQ(fmt::format("[{}]", PerceptualHash{0xe}), "[000000000000000e]");

    // A general number parser such as strtoull would accept a leading plus sign or space; here
    // each position must hold a hex digit.
    const char* refused[] = {"+00000000000000f",  " 00000000000000f", "000000000000000",
                             "00000000000000000", "000000000000000g", ""};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        const auto result = perceptual_hash_from_hex(text);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, Error::Code::InvalidPerceptualHash);
        EXPECT_EQ(result.error().message, "a perceptual hash is 16 hexadecimal characters");
    }
}

}  // namespace
}  // namespace tamsel::domain
