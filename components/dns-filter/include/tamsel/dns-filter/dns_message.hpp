#pragma once
// Our own small DNS message codec for DNS over HTTPS: one question for the A or AAAA records of a
// name, and a strict reading of the answer. The answer must be a response to that query (same
// id, one question echoing the name, type and class), not truncated, with every count matched by
// the records present and no bytes left over; names may use compression, but only pointers that
// go back before the name that uses them, so a pointer loop cannot occur, and no name exceeds 255
// bytes on the wire.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"

namespace tamsel::dns_filter {

enum class RecordType : std::uint16_t {
    A = 1,
    Aaaa = 28,
};

enum class AddressFamily : std::uint8_t {
    V4 = 0,
    V6 = 1,
};

// IPv4 addresses use the first 4 bytes.
struct IpAddress {
    AddressFamily family = AddressFamily::V4;
    std::array<std::uint8_t, 16> bytes{};

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

[[nodiscard]] IpAddress ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
// An address in text form ("192.0.2.1", "::ffff:192.0.2.1"), or none.
[[nodiscard]] std::optional<IpAddress> parse_ip_address(std::string_view text);
[[nodiscard]] std::string to_string(const IpAddress& address);

inline constexpr std::size_t k_max_name_wire_bytes = 255;
inline constexpr std::size_t k_max_label_bytes = 63;

enum class Rcode : std::uint8_t {
    NoError = 0,
    FormErr = 1,
    ServFail = 2,
    NxDomain = 3,
    NotImp = 4,
    Refused = 5,
};

enum class MessageErrorCode : std::uint8_t {
    BadName = 0,      // the query name cannot be written
    Malformed = 1,    // short, lying counts, bad names or pointers, trailing bytes
    NotResponse = 2,  // not a standard-query response
    IdMismatch = 3,
    QuestionMismatch = 4,  // not exactly our one question echoed
    Truncated = 5,         // the TC flag: DNS over HTTPS never needs a truncated answer
};

struct MessageError {
    MessageErrorCode code = MessageErrorCode::Malformed;
    std::string message;

    friend bool operator==(const MessageError&, const MessageError&) = default;
};

// A query with recursion desired. `name` ends in "." ("example.com.").
[[nodiscard]] Result<std::vector<std::uint8_t>, MessageError> encode_query(std::uint16_t id,
                                                                           std::string_view name,
                                                                           RecordType type);

struct DnsResponse {
    std::uint16_t rcode = 0;             // the 4-bit header code
    std::vector<IpAddress> addresses{};  // A and AAAA records of the answer section, in order

    friend bool operator==(const DnsResponse&, const DnsResponse&) = default;
};

// Reads the answer to the query `encode_query(id, name, type)`.
[[nodiscard]] Result<DnsResponse, MessageError> decode_response(std::span<const std::uint8_t> message,
                                                                std::uint16_t id, std::string_view name,
                                                                RecordType type);

}  // namespace tamsel::dns_filter
