/*
 * Checks how an endpoint document becomes a loopback address and port, or a typed error. Tables of
 * documents go through parse_endpoint: accepted ones are compared as endpoints, refused ones by
 * error value and unreadable ones by their exact message. The last tests cover the document built
 * into the program, which is shared by reference between threads and stops the process if it is
 * invalid.
 */
#include "tamsel/control/endpoint.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "embedded.hpp"
#include "endpoint_internal.hpp"

namespace tamsel::control {
namespace {

// Fixes the first octet at 127, so the expected values built here are loopback addresses by
// construction.
Endpoint loopback(std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
    return Endpoint{Ipv4Address{{127, b, c, d}}, port};
}

// Both parts go in as raw JSON text: the caller puts quotes around the host and leaves the port a
// bare number.
std::string document(std::string_view host, std::string_view port) {
    return "{\"host\": " + std::string(host) + ", \"port\": " + std::string(port) + "}";
}

// 1024 and 49151 are both accepted, so the range includes its ends. Whitespace and the order of
// the members make no difference.
TEST(ParseEndpoint, AcceptsLoopbackAddressesAndTheServicePortRange) {
    struct Row {
        const char* name;
        std::string text;
        Endpoint expected;
    };
    const Row rows[] = {
        {"built-in form", "{\n  \"host\": \"127.0.0.1\",\n  \"port\": 31803\n}\n", loopback(0, 0, 1, 31803)},
        {"other loopback address", document("\"127.1.2.3\"", "40000"), loopback(1, 2, 3, 40000)},
        {"lowest port", document("\"127.0.0.1\"", "1024"), loopback(0, 0, 1, 1024)},
        {"highest port", document("\"127.0.0.1\"", "49151"), loopback(0, 0, 1, 49151)},
        {"members in either order", "{\"port\":9001,\"host\":\"127.255.255.254\"}",
         loopback(255, 255, 254, 9001)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = parse_endpoint(row.text);
        // ASSERT, not EXPECT: the next line dereferences parsed, which holds no endpoint after an
        // error.
        ASSERT_TRUE(parsed) << to_string(parsed.error());
        EXPECT_EQ(*parsed, row.expected);
    }
}

TEST(ParseEndpoint, RefusesInTheOrderOfItsChecks) {
    using E = EndpointError;
    struct Row {
        const char* name;
        std::string text;
        EndpointError expected;
    };
    const Row rows[] = {
        {"private network address", document("\"192.168.0.1\"", "40000"),
         E{E::NotLoopback{Ipv4Address{{192, 168, 0, 1}}}}},
        {"address checked before port", document("\"192.168.0.1\"", "80"),
         E{E::NotLoopback{Ipv4Address{{192, 168, 0, 1}}}}},
        {"port below the range", document("\"127.0.0.1\"", "1023"), E{E::PortOutOfRange{1023}}},
        {"port above the range", document("\"127.0.0.1\"", "49152"), E{E::PortOutOfRange{49152}}},
        {"port zero", document("\"127.0.0.1\"", "0"), E{E::PortOutOfRange{0}}},
        {"range checked before the common ports", document("\"127.0.0.1\"", "1433"), E{E::CommonPort{1433}}},
        {"common port", document("\"127.0.0.1\"", "8080"), E{E::CommonPort{8080}}},
        {"last common port", document("\"127.0.0.1\"", "27017"), E{E::CommonPort{27017}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = parse_endpoint(row.text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), row.expected) << to_string(parsed.error());
    }
}

// Apart from the array, reported at column 0, columns count from 1 and name the last character
// read. In the first row the port digits fill columns 28 to 32 and the closing quote of tls is
// column 38. Port 65536 fails while the number is read, so it never reaches the range check.
TEST(ParseEndpoint, ADocumentThatIsNoEndpointIsAParseErrorWithTheReadersText) {
    struct Row {
        const char* name;
        std::string text;
        std::string message;
    };
    const Row rows[] = {
        {"extra member", "{\"host\":\"127.0.0.1\",\"port\":31803,\"tls\":true}",
         "unknown field `tls`, expected `host` or `port` at line 1 column 38"},
        {"host as a number", "{\"host\":2130706433,\"port\":31803}",
         "invalid type: integer `2130706433`, expected IPv4 address at line 1 column 18"},
        {"repeated member", "{\"host\":\"127.0.0.1\",\"host\":\"127.0.0.2\",\"port\":31803}",
         "duplicate field `host` at line 1 column 26"},
        {"trailing text", "{\"host\":\"127.0.0.1\",\"port\":31803} x",
         "trailing characters at line 1 column 35"},
        {"missing port", "{\"host\":\"127.0.0.1\"}", "missing field `port` at line 1 column 20"},
        {"port out of 16 bits", "{\"host\":\"127.0.0.1\",\"port\":65536}",
         "invalid value: integer `65536`, expected u16 at line 1 column 32"},
        {"address with a leading zero", "{\"host\":\"127.0.0.01\",\"port\":31803}",
         "invalid IPv4 address syntax at line 1 column 20"},
        {"address with three octets", "{\"host\":\"127.0.1\",\"port\":31803}",
         "invalid IPv4 address syntax at line 1 column 17"},
        {"an array", "[\"127.0.0.1\",31803]",
         "invalid type: sequence, expected struct Endpoint at line 1 column 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = parse_endpoint(row.text);
        ASSERT_FALSE(parsed);
        // get_if gives null for any other kind of error, so a refusal by a later check fails here
        // with its text.
        const auto* parse = std::get_if<EndpointError::Parse>(&parsed.error().value);
        ASSERT_NE(parse, nullptr) << to_string(parsed.error());
        EXPECT_EQ(parse->text, row.message);
    }
}

TEST(EmbeddedEndpoint, IsTheLoopbackDefaultReadOnceForAllThreads) {
    std::vector<const Endpoint*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot and the vector keeps its size, so no lock is needed.
    // Equal pointers then show that one object serves all eight threads.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &embedded_endpoint(); });
    for (auto& thread : threads) thread.join();
    for (const Endpoint* endpoint : seen) EXPECT_EQ(endpoint, seen.front());
    EXPECT_EQ(*seen.front(), loopback(0, 0, 1, 31803));
    EXPECT_EQ(to_string(seen.front()->address), "127.0.0.1");
    EXPECT_EQ(embedded::daemon_json, "{\n  \"host\": \"127.0.0.1\",\n  \"port\": 31803\n}\n");
    EXPECT_EQ(embedded::daemon_json.size(), 43u);
}

TEST(EmbeddedEndpoint, ABrokenBuiltInDocumentStopsTheProgram) {
    // The failure is made by hand, since the built-in document itself is valid. The death test
    // below makes its call in a child process, so the stop does not end the test run.
    const Result<Endpoint, EndpointError> broken = fail(EndpointError{EndpointError::PortOutOfRange{80}});
    EXPECT_EQ(detail::broken_embedded_endpoint_message(broken.error()),
              "the embedded daemon.json is valid: PortOutOfRange(80)");
    EXPECT_DEATH((void)detail::endpoint_or_stop(broken), "");
    EXPECT_EQ(to_string(EndpointError{EndpointError::Parse{"trailing characters at line 1 column 2"}}),
              "Parse(\"trailing characters at line 1 column 2\")");
}

}  // namespace
}  // namespace tamsel::control
