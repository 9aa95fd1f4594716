/*
 * Turns a JSON document with a host and a port into a checked loopback endpoint, or into an error
 * that says which rule failed. The JSON reader handles structure and the host's syntax; the
 * address and port rules run afterwards on the decoded values. The embedded document takes the
 * same path, but there a failure ends in a panic instead of an error for the caller.
 */
#include "tamsel/control/endpoint.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "embedded.hpp"
#include "endpoint_internal.hpp"
#include "tamsel/json/schema.hpp"
#include "tamsel/observe/panic.hpp"

namespace tamsel::control {

namespace {

constexpr std::uint8_t k_loopback_first_octet = 127;
constexpr std::uint16_t k_lowest_port = 1024;
constexpr std::uint16_t k_highest_port = 49151;

// Ports that databases, development servers, message brokers and remote desktops commonly take.
constexpr std::array<std::uint16_t, 24> k_common_ports = {
    1433, 1521, 3000, 3001, 3210, 3306, 4200, 5000, 5173, 5432, 5672,  5900,
    6379, 8000, 8008, 8080, 8081, 8443, 8888, 9000, 9090, 9200, 11211, 27017,
};

// Four decimal octets of one to three digits each, without leading zeros.
std::optional<Ipv4Address> parse_ipv4(std::string_view text) {
    Ipv4Address address;
    std::size_t at = 0;
    for (std::size_t octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        unsigned value = 0;
        // Stopping after three digits keeps the value at 999 or less, so it cannot overflow. In
        // "1270.0.0.1" the fourth digit then stands where a dot is required, and the address is
        // refused.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        const std::size_t digits = at - start;
        // A lone "0" is accepted, while "01", "256" and an empty octet as in "1..2.3" are refused.
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
        address.octets[octet] = static_cast<std::uint8_t>(value);
    }
    // Text left after the fourth octet, such as a port or a space, makes the whole address
    // invalid.
    if (at != text.size()) return std::nullopt;
    return address;
}

struct EndpointDocument {
    Ipv4Address host{};
    std::uint16_t port = 0;
};

Result<void, json::Error> read_host(json::Reader& reader, EndpointDocument& out) {
    // Looking at the kind first lets a number or null be reported as a wrong type, separately from
    // a string that is no address.
    const json::Kind kind = TAMSEL_TRY(reader.peek());
    if (kind != json::Kind::String) return fail(reader.invalid_type("IPv4 address"));
    const std::string_view text = TAMSEL_TRY(reader.read_string());
    const auto address = parse_ipv4(text);
    if (!address) return fail(reader.error(json::Code::Custom, "invalid IPv4 address syntax"));
    out.host = *address;
    return {};
}

constexpr auto json_record(json::Tag<EndpointDocument>) {
    return json::record<EndpointDocument>("Endpoint",
                                          json::custom<EndpointDocument>("host", &read_host, nullptr),
                                          json::member("port", &EndpointDocument::port))
        .refuse_unknown()
        .object_only();
}

}  // namespace

std::string to_string(const Ipv4Address& address) {
    const auto& o = address.octets;
    return fmt::format("{}.{}.{}.{}", o[0], o[1], o[2], o[3]);
}

std::string to_string(const EndpointError& error) {
    struct Visitor {
        std::string operator()(const EndpointError::Parse& e) const {
            // The debug format quotes and escapes the parser's message.
            return fmt::format("Parse({:?})", e.text);
        }
        std::string operator()(const EndpointError::NotLoopback& e) const {
            return fmt::format("NotLoopback({})", to_string(e.address));
        }
        std::string operator()(const EndpointError::PortOutOfRange& e) const {
            return fmt::format("PortOutOfRange({})", e.port);
        }
        std::string operator()(const EndpointError::CommonPort& e) const {
            return fmt::format("CommonPort({})", e.port);
        }
    };
    return std::visit(Visitor{}, error.value);
}

Result<Endpoint, EndpointError> parse_endpoint(std::string_view text) {
    auto document = json::read_document<EndpointDocument>(text);
    if (!document) return fail(EndpointError{EndpointError::Parse{json::to_string(document.error())}});
    const Endpoint endpoint{document->host, document->port};
    if (endpoint.address.octets[0] != k_loopback_first_octet)
        return fail(EndpointError{EndpointError::NotLoopback{endpoint.address}});
    // Both limits are themselves allowed. Port 8080 passes here and is refused by the next check.
    if (endpoint.port < k_lowest_port || endpoint.port > k_highest_port)
        return fail(EndpointError{EndpointError::PortOutOfRange{endpoint.port}});
    if (std::ranges::find(k_common_ports, endpoint.port) != k_common_ports.end())
        return fail(EndpointError{EndpointError::CommonPort{endpoint.port}});
    return endpoint;
}

namespace detail {

std::string broken_embedded_endpoint_message(const EndpointError& error) {
    return "the embedded daemon.json is valid: " + to_string(error);
}

Endpoint endpoint_or_stop(const Result<Endpoint, EndpointError>& outcome) {
    // The dereference below needs a value, so this relies on the panic not returning.
    if (!outcome) observe::panic(broken_embedded_endpoint_message(outcome.error()));
    return *outcome;
}

}  // namespace detail

const Endpoint& embedded_endpoint() {
    // Parsed on the first call and kept until the program ends, so the returned reference stays
    // valid; C++ makes this initialization run once even when threads call together.
    static const Endpoint endpoint = detail::endpoint_or_stop(parse_endpoint(embedded::daemon_json));
    return endpoint;
}

}  // namespace tamsel::control
