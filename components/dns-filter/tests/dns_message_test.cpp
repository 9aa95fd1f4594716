/*
 * Checks the DNS wire codec in both directions: queries are compared byte for byte, and answers
 * built by the test writer are read back through decode_response. The error cases start from one
 * well-formed answer and damage it at computed offsets, so each row departs from a readable
 * message in one respect. Every decode states the id, name and type that were asked, because the
 * decoder must match the echoed question as well as parse the bytes. Address text conversion is
 * covered at the end.
 */
#include "tamsel/dns-filter/dns_message.hpp"

#include <gtest/gtest.h>

#include "dns_wire.hpp"

namespace tamsel::dns_filter {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint16_t k_id = 0x1234;
constexpr std::string_view k_name = "www.example.com.";

testing::Question question(RecordType type = RecordType::A) {
    return {.id = k_id, .name = std::string(k_name), .type = static_cast<std::uint16_t>(type)};
}

TEST(DnsMessage, QueryCarriesIdNameTypeAndRecursion) {
    const Bytes query = encode_query(k_id, k_name, RecordType::Aaaa).value();
    // The header is the id in network order, flags 0x0100 (recursion desired alone) and the counts
    // 1, 0, 0, 0. The name follows as length-prefixed labels closed by a zero byte, then type 28
    // (AAAA) and class 1 (IN).
    const Bytes expected{0x12, 0x34, 0x01, 0x00, 0,   1,   0,   0, 0,   0,   0,   0, 3, 'w', 'w', 'w', 7,
                         'e',  'x',  'a',  'm',  'p', 'l', 'e', 3, 'c', 'o', 'm', 0, 0, 28,  0,   1};
    EXPECT_EQ(query, expected);
}

TEST(DnsMessage, QueryNamesThatCannotBeWritten) {
    // In order: no closing dot, an empty label, the bare root, a label of 64 bytes where the wire
    // format allows 63, and a label of 250 bytes that also takes the whole name to 256 bytes.
    for (const std::string& name : {std::string("example.com"), std::string("a..com."), std::string("."),
                                    std::string(64, 'a') + ".com.", std::string(250, 'a') + ".com."}) {
        SCOPED_TRACE(name);
        const auto query = encode_query(k_id, name, RecordType::A);
        ASSERT_FALSE(query);
        EXPECT_EQ(query.error().code, MessageErrorCode::BadName);
    }
}

TEST(DnsMessage, AnswersReadBack) {
    const std::vector<IpAddress> addresses{ipv4(93, 184, 216, 34), *parse_ip_address("2001:db8::1"),
                                           ipv4(0, 0, 0, 0)};
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress);
        const Bytes answer =
            testing::write_answer(question(), {.addresses = addresses, .compress = compress});
        const auto response = decode_response(answer, k_id, k_name, RecordType::A);
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->rcode, 0);
        EXPECT_EQ(response->addresses, addresses);
    }
    const Bytes nxdomain = testing::write_answer(question(), {.rcode = 3});
    // A non-zero rcode is a successful decode with no addresses, not a MessageErrorCode.
    EXPECT_EQ(decode_response(nxdomain, k_id, k_name, RecordType::A).value(), (DnsResponse{.rcode = 3}));
    // The echo is compared without regard to ASCII case (resolvers may randomise it).
    testing::Question mixed = question();
    mixed.name = "WwW.ExAmple.COM.";
    EXPECT_TRUE(decode_response(testing::write_answer(mixed, {}), k_id, k_name, RecordType::A));
}

// Takes the message by value, so the shared good answer stays intact for the next row. It
// overwrites and never grows the message: at plus the replacement size must lie within bytes.
Bytes edited(Bytes bytes, std::size_t at, std::vector<std::uint8_t> replacement) {
    std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

TEST(DnsMessage, StrictReading) {
    const Bytes good = testing::write_answer(question(), {.addresses = {ipv4(1, 2, 3, 4)}});
    // The 12-byte header, then the name, whose wire form is one byte longer than its dotted text
    // (16 characters, 17 bytes), then 4 bytes of type and class: 33.
    const std::size_t answer_at = 12 + k_name.size() + 1 + 4;  // first answer record
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes looped = good;  // the answer's owner name points at itself
    looped[answer_at] = 0xC0;
    looped[answer_at + 1] = static_cast<std::uint8_t>(answer_at);
    Bytes forward = good;
    // Only the low byte of the pointer changes, so this case needs the writer to put a compression
    // pointer at answer_at. The new target, 35, is just after the pointer itself, while valid
    // pointers refer to earlier bytes.
    forward[answer_at + 1] = static_cast<std::uint8_t>(answer_at + 2);
    Bytes long_name = testing::write_answer(question(), {});
    {
        // A question name of 5 labels of 63 bytes: over 255 bytes on the wire.
        Bytes head(long_name.begin(), long_name.begin() + 12);
        // Five labels take 5 * 64 = 320 bytes and the root byte makes 321. Each label is legal at
        // 63 bytes, so the total length is the only thing to reject.
        for (int i = 0; i < 5; ++i) {
            head.push_back(63);
            head.insert(head.end(), 63, 'a');
        }
        head.insert(head.end(), {0, 0, 1, 0, 1});
        long_name = head;
    }
    Bytes short_a = good;  // rdlength 3 with the message cut to match
    // The message ends in a two-byte length and four address bytes, so size - 5 is the low byte of
    // that length. Dropping one byte as well keeps the record inside the message, leaving its size
    // as the sole error.
    short_a[short_a.size() - 5] = 3;
    short_a.pop_back();

    struct Row {
        const char* name;
        Bytes message;
        MessageErrorCode code;
    };
    // Offsets 2, 4, 6, 8 and 10 are the flags and the four section counts. In the flags, 0x88 sets
    // the response bit with opcode 1, and 0x83 sets the response, truncation and recursion-desired
    // bits.
    const std::vector<Row> rows{
        {"empty", {}, MessageErrorCode::Malformed},
        {"header only", Bytes(good.begin(), good.begin() + 12), MessageErrorCode::Malformed},
        {"a query, not a response", edited(good, 2, {0x01, 0x00}), MessageErrorCode::NotResponse},
        {"another opcode", edited(good, 2, {0x88, 0x80}), MessageErrorCode::NotResponse},
        {"another id", edited(good, 0, {0x43, 0x21}), MessageErrorCode::IdMismatch},
        {"truncated", edited(good, 2, {0x83, 0x80}), MessageErrorCode::Truncated},
        {"no question", edited(good, 4, {0, 0}), MessageErrorCode::QuestionMismatch},
        {"two questions", edited(good, 4, {0, 2}), MessageErrorCode::QuestionMismatch},
        {"another type", edited(good, 12 + k_name.size() + 1, {0, 28}), MessageErrorCode::QuestionMismatch},
        {"another class", edited(good, 12 + k_name.size() + 3, {0, 3}), MessageErrorCode::QuestionMismatch},
        {"another name", edited(good, 13, {'x'}), MessageErrorCode::QuestionMismatch},
        {"answer count lies", edited(good, 6, {0, 2}), MessageErrorCode::Malformed},
        {"authority count lies", edited(good, 8, {0, 1}), MessageErrorCode::Malformed},
        {"additional count lies", edited(good, 10, {0xFF, 0xFF}), MessageErrorCode::Malformed},
        {"bytes after the last record", trailing, MessageErrorCode::Malformed},
        {"pointer loop", looped, MessageErrorCode::Malformed},
        {"forward pointer", forward, MessageErrorCode::Malformed},
        {"name over 255 bytes", long_name, MessageErrorCode::Malformed},
        {"reserved label type", edited(good, answer_at, {0x80}), MessageErrorCode::Malformed},
        {"A record of 3 bytes", short_a, MessageErrorCode::Malformed},
        {"record data past the end", Bytes(good.begin(), good.end() - 1), MessageErrorCode::Malformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto response = decode_response(row.message, k_id, k_name, RecordType::A);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().code, row.code);
    }
}

TEST(DnsMessage, AddressText) {
    EXPECT_EQ(to_string(*parse_ip_address("::ffff:192.0.2.1")), "::ffff:192.0.2.1");
    EXPECT_EQ(to_string(ipv4(10, 0, 0, 1)), "10.0.0.1");
    EXPECT_FALSE(parse_ip_address("10.0.0"));
    EXPECT_FALSE(parse_ip_address("example.com"));
}

}  // namespace
}  // namespace tamsel::dns_filter
