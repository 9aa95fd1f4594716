#pragma once
// The loopback address and port on which the local service listens by default. They come from an
// endpoint document built into the program, read and checked once, on first use.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "tamsel/core/result.hpp"

namespace tamsel::control {

struct Ipv4Address {
    std::array<std::uint8_t, 4> octets{};

    bool operator==(const Ipv4Address&) const = default;
};

// "a.b.c.d"
[[nodiscard]] std::string to_string(const Ipv4Address& address);

struct Endpoint {
    Ipv4Address address{};
    std::uint16_t port = 0;

    bool operator==(const Endpoint&) const = default;
};

// Why an endpoint document was refused, in the order the checks run.
struct EndpointError {
    // Not an endpoint document; the JSON reader's description.
    struct Parse {
        std::string text;
        bool operator==(const Parse&) const = default;
    };
    // The address's first octet is not 127.
    struct NotLoopback {
        Ipv4Address address{};
        bool operator==(const NotLoopback&) const = default;
    };
    // Below 1024 or above 49151.
    struct PortOutOfRange {
        std::uint16_t port = 0;
        bool operator==(const PortOutOfRange&) const = default;
    };
    // A port that other local software commonly uses.
    struct CommonPort {
        std::uint16_t port = 0;
        bool operator==(const CommonPort&) const = default;
    };

    std::variant<Parse, NotLoopback, PortOutOfRange, CommonPort> value{};

    bool operator==(const EndpointError&) const = default;
};

// The variant's name and value: `Parse("...")`, `NotLoopback(192.168.0.1)`, `PortOutOfRange(80)`.
[[nodiscard]] std::string to_string(const EndpointError& error);

// An object with exactly the members `host` (a dotted IPv4 address) and `port` (0 to 65535), then
// only white space; the address must be loopback and the port one of those the service may take.
[[nodiscard]] Result<Endpoint, EndpointError> parse_endpoint(std::string_view text);

// The built-in endpoint, read once per process. A built-in document that does not pass stops the
// program.
[[nodiscard]] const Endpoint& embedded_endpoint();

}  // namespace tamsel::control
