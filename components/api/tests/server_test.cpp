/*
 * Tests the HTTP server beneath the service's routes: how it frames requests, checks host and
 * origin, limits heads and bodies, sheds connections and starts or stops. Three small handlers
 * pass the request body straight to the gateway, with no token check, so the outcome rests on the
 * server, the gateway and the recorded bodies. The server runs on its own thread, and tests wait
 * for its counters or for body starts before they take the next step. Raw sockets are used
 * wherever a request must be malformed, incomplete, slow or dropped halfway.
 */
#include "tamsel/api/server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <thread>

#include "flow_fixture.hpp"
#include "http_client.hpp"
#include "tamsel/api/routes.hpp"
#include "tamsel/observe/testing.hpp"

namespace tamsel::api {
namespace {

using testing::Reply;
using testing::Request;
using testing::send;

// The error bodies are compared as exact strings, so field order matters as well as the values.
const std::string k_unauthorized = R"({"protocol_version":1,"code":"unauthorized","retryable":false})";
const std::string k_invalid_request = R"({"protocol_version":1,"code":"invalid_request","retryable":false})";

// The classify metadata of the test route: the route's body is the metadata, the image fixed.
std::string classify_json(const std::string& title) {
    // The title is inserted without escaping, so a quote or backslash in it would break the JSON.
    // Tests use it to tell their requests apart.
    return R"({"protocol_version":1,"media_url":"https://a.test/i.jpg","page_url":"https://a.test/","image_sha256":")" +
           std::string(64, 'a') +
           R"(","content_type":"image/jpeg","payload":"original","context":{"title":")" + title +
           R"(","description":"","nearby_text":"",)"
           R"("alt_text":"","hashtags":[],"content_item_id":null,"page_cues":{"og_type":"","og_site_name":"",)"
           R"("schema_types":[],"meta_keywords":"","breadcrumbs":[],"shop":{"price_markup":false,"add_to_cart":false,)"
           R"("checkout":false,"product_grid":false}}},"candidates":{"link_hrefs":[],"embed_urls":[],)"
           R"("redirect_targets":[],"destination_hints":[]}})";
}

// Stands in for the route handlers of the service: the body, read within the kind's limit, goes
// through the gateway as it is.
RouteHandler gateway_route(protocol::GatewayKind kind) {
    // The closure must outlive each call: a coroutine lambda reads its capture through the closure
    // object, and kind is used again after the suspensions. Keeping the handlers in handle.routes
    // while the server runs provides for that. The request and services are parameters, which live
    // in the coroutine's own frame.
    return [kind](RouteRequest request, RouteServices services) -> boost::asio::awaitable<HttpAnswer> {
        RequestContext context;
        context.ids = request.ids;
        context.priority = request.meta.priority;
        std::optional<std::string> image;
        // Only classify takes an image. The other kinds pass none on.
        if (kind == protocol::GatewayKind::Classify) image = "img";
        auto reading = read_limited_body(request, body_limit_of(kind));
        auto body = co_await std::move(reading);
        // A body that is too large or otherwise unreadable ends here, before the gateway is asked,
        // and its error code becomes the answer.
        if (!body) co_return respond_error(ErrorAnswer{std::nullopt, body.error(), false});
        const ApiAnswer answer = co_await run_gateway(kind, std::move(body).value(), std::move(image),
                                                      std::move(context), services.state, services.pool);
        if (!answer) co_return respond_error(ErrorAnswer{std::nullopt, answer.error(), false});
        co_return respond_answer(kind, answer.value());
    };
}

// Gives each test a fresh server with room for four running and 32 queued requests. Tests that
// need a tighter one call restart().
class Server : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override {
        // A body that is still waiting would keep its request alive during the stop, so all are
        // released first.
        bodies->release(1000);
        stop_http_thread(thread);
    }

    void start(std::uint64_t concurrency = 4, std::size_t queue = 32) {
        // The state is new on each start, while handle.body_budget is not touched here. A test can
        // therefore put in a smaller budget and then restart.
        handle.state = make_service_state(bodies, concurrency, queue, clock);
        // Only these three routes have handlers. Other paths of the API are known to the server
        // but answer 404 in these tests.
        handle.routes = {{"classify", gateway_route(protocol::GatewayKind::Classify)},
                         {"lease", gateway_route(protocol::GatewayKind::Lease)},
                         {"feedback", gateway_route(protocol::GatewayKind::Feedback)}};
        // Port 0 asks the system for a free port, so the port can differ after each restart and
        // must be read back.
        auto spawned = spawn_http_thread(handle, SocketAddress{"127.0.0.1", 0, false});
        ASSERT_TRUE(spawned.has_value()) << to_string(spawned.error());
        thread = std::move(spawned).value();
        port = thread.address.port;
    }
    // The running server uses the handle, so it has to end before start() replaces the state and
    // the routes.
    void restart(std::uint64_t concurrency, std::size_t queue) {
        stop_http_thread(thread);
        start(concurrency, queue);
    }

    Reply get(const std::string& path, std::vector<std::string> headers = {}) {
        return send(port, Request{"GET", path, std::move(headers), {}});
    }

    std::shared_ptr<testing::RecordingBodies> bodies = std::make_shared<testing::RecordingBodies>();
    std::shared_ptr<platform::testing::FakeClock> clock = std::make_shared<platform::testing::FakeClock>();
    ServiceHandle handle;
    HttpThread thread;
    std::uint16_t port = 0;
};

TEST_F(Server, ListensOnAChosenPortAndAnswersARoute) {
    EXPECT_NE(port, 0);
    // The port the system chose is also published in the service state, not only in the thread's
    // address.
    EXPECT_EQ(handle.state->bound_port.load(), port);
    const Reply reply = get("/v1/extension/lease", {"x-tamsel-request-id: req-7"});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("cache-control"), "no-store");
    EXPECT_EQ(reply.header("x-tamsel-request-id"), "req-7");
    EXPECT_FALSE(reply.header("access-control-allow-origin").has_value());
}

TEST_F(Server, KeepAliveCarriesOneRequestAfterAnother) {
    testing::RawClient client(port);
    // All fifty rounds use one connection. A server that closed it after an answer would fail the
    // next round, and the ASSERT stops at that point.
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        client.write("GET /v1/extension/lease HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const std::string answer = client.read_answer();
        ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    }
    // Two at once on the same connection are answered in order.
    client.write(
        "GET /v1/extension/lease HTTP/1.1\r\nHost: 127.0.0.1\r\nx-tamsel-request-id: one\r\n\r\n"
        "GET /v1/extension/lease HTTP/1.1\r\nHost: 127.0.0.1\r\nx-tamsel-request-id: two\r\n\r\n");
    // Each read takes one answer, so if the two came back in the wrong order both checks would
    // fail.
    EXPECT_NE(client.read_answer().find("x-tamsel-request-id: one"), std::string::npos);
    EXPECT_NE(client.read_answer().find("x-tamsel-request-id: two"), std::string::npos);
}

TEST_F(Server, HostCheckRefusesOnEveryMethod) {
    observe::CaptureSink events;
    // Another address of the loopback network, an IPv6 address without its brackets, a foreign
    // name and an empty value. All of them are refused.
    const std::vector<std::string> hosts = {"Host: 127.0.0.2", "Host: ::1", "Host: example.test:31803",
                                            "Host:"};
    const std::vector<std::string> methods = {"GET", "POST", "PUT", "OPTIONS", "DELETE"};
    for (const auto& host : hosts) {
        for (const auto& method : methods) {
            SCOPED_TRACE(host + " " + method);
            // The origin is that of an extension, which would otherwise earn a preflight answer or
            // a CORS header. The 403 without that header shows that the host is judged first.
            const Reply reply = send(
                port, Request{method, "/v1/extension/lease", {host, "Origin: chrome-extension://abc"}, {}});
            EXPECT_EQ(reply.status, 403);
            EXPECT_EQ(reply.body, k_unauthorized);
            EXPECT_EQ(reply.header("cache-control"), "no-store");
            EXPECT_TRUE(reply.header("x-tamsel-request-id").has_value());
            EXPECT_FALSE(reply.header("access-control-allow-origin").has_value());
        }
    }
    // The ports named here are not the one the server listens on, so only the host part decides.
    for (const auto& host : {"Host: localhost", "Host: [::1]:31803", "Host: 127.0.0.1:1"})
        EXPECT_EQ(send(port, Request{"GET", "/v1/extension/lease", {host}, {}}).status, 200) << host;
    // Refused requests are reported like served ones: four hosts times five methods, plus the
    // three accepted, makes 23 events.
    EXPECT_EQ(events.count("http.request"), hosts.size() * methods.size() + 3);
}

TEST_F(Server, PreflightFromAnExtension) {
    const Reply reply =
        send(port, Request{"OPTIONS", "/v1/classify", {"Origin: chrome-extension://abc"}, {}});
    EXPECT_EQ(reply.status, 204);
    EXPECT_TRUE(reply.body.empty());
    EXPECT_EQ(reply.header("access-control-allow-origin"), "chrome-extension://abc");
    EXPECT_EQ(reply.header("access-control-expose-headers"), "x-tamsel-request-id");
    EXPECT_EQ(reply.header("vary"), "Origin");
    EXPECT_EQ(reply.header("access-control-allow-methods"), "GET, POST, PUT, OPTIONS");
    EXPECT_EQ(reply.header("access-control-allow-headers"),
              "authorization, content-type, x-tamsel-request-id, x-tamsel-batch-id, x-tamsel-priority");
    EXPECT_EQ(reply.header("access-control-max-age"), "600");
    EXPECT_FALSE(reply.header("access-control-allow-private-network").has_value());
    EXPECT_TRUE(reply.header("x-tamsel-request-id").has_value());
    // Exactly these and the framing headers.
    for (const auto& [name, value] : reply.headers) {
        // Any header outside this set fails the test, so a header added to the preflight answer
        // must be listed here too.
        static const std::set<std::string> expected = {"access-control-allow-origin",
                                                       "access-control-expose-headers",
                                                       "vary",
                                                       "access-control-allow-methods",
                                                       "access-control-allow-headers",
                                                       "access-control-max-age",
                                                       "x-tamsel-request-id",
                                                       "content-length",
                                                       "connection"};
        EXPECT_TRUE(expected.contains(name)) << name;
    }

    const Reply private_network =
        send(port, Request{"OPTIONS",
                           "/v1/classify",
                           {"Origin: moz-extension://x", "access-control-request-private-network: true"},
                           {}});
    EXPECT_EQ(private_network.status, 204);
    EXPECT_EQ(private_network.header("access-control-allow-private-network"), "true");

    for (const auto& origin : {"Origin: https://example.test", "Origin: safari-web-extension://x", ""}) {
        std::vector<std::string> headers;
        // The empty string stands for a request without an Origin header. Its first character is
        // the terminating zero, so nothing is added.
        if (*origin) headers.emplace_back(origin);
        const Reply refused = send(port, Request{"OPTIONS", "/v1/classify", headers, {}});
        EXPECT_EQ(refused.status, 403) << origin;
        EXPECT_EQ(refused.body, k_unauthorized);
    }
}

TEST_F(Server, WebPagesCannotDriveTheApi) {
    const Reply post = send(port, Request{"POST", "/v1/feedback", {"Origin: https://example.test"}, "{}"});
    EXPECT_EQ(post.status, 403);
    EXPECT_EQ(post.body, k_unauthorized);
    EXPECT_FALSE(post.header("access-control-allow-origin").has_value());
    // Reading is refused as well as writing: a page gets no lease through a GET either.
    EXPECT_EQ(get("/v1/extension/lease", {"Origin: https://example.test"}).status, 403);
    EXPECT_EQ(
        get("/v1/extension/lease", {"Origin: chrome-extension://abc"}).header("access-control-allow-origin"),
        "chrome-extension://abc");
    // The connect page and its assets stay open to any origin (no handlers here: not found, not refused).
    EXPECT_EQ(get("/v1/extension/connect.css", {"Origin: https://example.test"}).status, 404);
    EXPECT_EQ(bodies->kinds.size(), 1u);  // only the extension's lease reached its body
}

TEST_F(Server, UnknownPathsAndWrongMethods) {
    observe::CaptureSink events;
    const Reply unknown = get("/v1/nothing");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, R"({"protocol_version":1,"code":"invalid_request","retryable":false})");
    ASSERT_TRUE(events.last("http.request").has_value());
    // The event carries a fixed label for an unmatched path instead of the path itself.
    EXPECT_EQ(events.last("http.request")->fields.at("route").as_text(), "unknown");
    EXPECT_EQ(send(port, Request{"POST", "/v1/extension/lease", {}, "{}"}).status, 405);
    EXPECT_EQ(send(port, Request{"PUT", "/v1/extension/lease", {}, "{}"}).status, 405);
    // A route without a handler answers as not found.
    EXPECT_EQ(send(port, Request{"POST", "/v1/marks", {}, "{}"}).status, 404);
}

TEST_F(Server, AHeadBeyond16KiBIsAnswered431AndClosed) {
    // Everything but the filler takes 65 bytes. The heads below are therefore 17,065 bytes, above
    // the limit of 16,384, and 15,065 bytes, below it.
    const auto head_with = [](std::size_t filler) {
        return "GET /v1/extension/lease HTTP/1.1\r\nHost: 127.0.0.1\r\nx-filler: " +
               std::string(filler, 'a') + "\r\n\r\n";
    };
    testing::RawClient large(port);
    large.write(head_with(17'000));
    const std::string refused = large.read_to_end();  // ends: the server closed the connection
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 431 ")) << refused.substr(0, 200);
    EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos) << refused;

    testing::RawClient within(port);
    within.write(head_with(15'000));
    const std::string served = within.read_answer();
    EXPECT_TRUE(served.starts_with("HTTP/1.1 200")) << served.substr(0, 200);
}

TEST_F(Server, TheHeadLimitCountsTheWholeHeadToTheByte) {
    // The request line, every header line and the blank line.
    const auto head_of = [](std::size_t total) {
        const std::string start = "GET /v1/extension/lease HTTP/1.1\r\nHost: 127.0.0.1\r\nx-filler: ";
        const std::string end = "\r\n\r\n";
        // The start takes 61 bytes and the end four, so a total of 16,384 leaves 16,319 for the
        // filler. The total must be at least 65, because the subtraction is unsigned.
        return start + std::string(total - start.size() - end.size(), 'a') + end;
    };
    ASSERT_EQ(head_of(16'384).size(), 16'384u);

    testing::RawClient within(port);
    within.write(head_of(16'384));
    const std::string served = within.read_answer();
    EXPECT_TRUE(served.starts_with("HTTP/1.1 200")) << served.substr(0, 200);

    testing::RawClient beyond(port);
    beyond.write(head_of(16'385));
    const std::string refused = beyond.read_to_end();
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 431 ")) << refused.substr(0, 200);
    EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos) << refused;

    // Many short lines count as one long one.
    std::string lines = "GET /v1/extension/lease HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    while (lines.size() < 16'400) lines += "x-a: " + std::string(90, 'b') + "\r\n";
    // The first two lines take 51 bytes and each added one 97, so 169 of them bring the text to
    // 16,444 bytes before the blank line. No single line comes near the limit; only the sum does.
    testing::RawClient many(port);
    many.write(lines + "\r\n");
    EXPECT_TRUE(many.read_to_end().starts_with("HTTP/1.1 431 "));
}

TEST_F(Server, AMalformedHeadIsAnswered400AndClosed) {
    const std::string lease = "GET /v1/extension/lease HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    struct Row {
        const char* name;
        std::string bytes;
    };
    // The binary row gives its length of nine explicitly, because its first byte is zero and a
    // plain C string would end there.
    const Row rows[] = {
        {"not a request line", "GARBAGE\r\n\r\n"},
        {"an unknown version", "GET /v1/extension/lease HTTP/9.9\r\nHost: 127.0.0.1\r\n\r\n"},
        {"binary bytes", std::string("\x00\x01\x02\xff\xfe\r\n\r\n", 9)},
        {"a negative length", lease + "Content-Length: -1\r\n\r\n"},
        {"two lengths that differ", lease + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
        {"a transfer coding beside a length",
         lease + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n"},
        {"a header line without a colon", lease + "no colon here\r\n\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::RawClient client(port);
        client.write(row.bytes);
        // Reading to the end returns only once the server has closed, so a connection left open
        // would show up here and not pass unnoticed.
        const std::string answer = client.read_to_end();  // ends: the server closed the connection
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << answer.substr(0, 200);
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
        std::string lowered = answer;
        // The cast keeps bytes above 127 from becoming negative, for which tolower is undefined.
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(lowered.find("cache-control: no-store\r\n"), std::string::npos) << answer;
        // The error body must be the very last thing sent, so a second answer after it would fail
        // this check.
        EXPECT_TRUE(answer.ends_with("\r\n\r\n" + std::string(k_invalid_request))) << answer;
    }
    // The server goes on serving.
    EXPECT_EQ(get("/v1/extension/lease").status, 200);
}

// Each row on a connection of its own, then a good request on a new one. A request whose body
// cannot be framed carries a second request where its body would be: exactly one answer may come
// back, and the connection must end with it.
TEST_F(Server, RequestFramingTable) {
    const std::string lease = "GET /v1/extension/lease HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string feedback = "POST /v1/feedback HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // A complete request that would be answered 200 if the server read on. It asks for the
    // connection to be closed, so even then reading to the end would finish and the count below
    // would find two answers.
    const std::string smuggled =
        "GET /v1/extension/lease HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // An empty chunked body. A server that did accept the chunked coding would take the request as
    // finished here and go on to whatever follows.
    const std::string last_chunk = "0\r\n\r\n";
    // Decides how the answer is read. Waiting for the end of a connection that the server keeps
    // open would block, so those rows read a single answer.
    enum class Then : std::uint8_t { Closed, KeptOpen };
    struct Row {
        const char* name;
        std::string bytes;
        int status;
        Then then;
        std::string body;
    };
    // The rows separate two refusals. A coding list that is malformed, does not end in a single
    // plain chunked, or stands beside a length is a 400; a list that does end in chunked but names
    // another coding before it is a 501. The Host rows have sound framing, so their connection
    // stays open even though the request is refused.
    const Row rows[] = {
        {"gzip alone on a GET", lease + "Transfer-Encoding: gzip\r\n\r\n" + smuggled, 400, Then::Closed,
         k_invalid_request},
        {"gzip alone on a POST", feedback + "Transfer-Encoding: gzip\r\n\r\n" + smuggled, 400, Then::Closed,
         k_invalid_request},
        {"chunked before gzip", lease + "Transfer-Encoding: chunked, gzip\r\n\r\n" + last_chunk + smuggled,
         400, Then::Closed, k_invalid_request},
        {"chunked twice", lease + "Transfer-Encoding: chunked, chunked\r\n\r\n" + last_chunk + smuggled, 400,
         Then::Closed, k_invalid_request},
        {"chunked with a parameter", lease + "Transfer-Encoding: chunked;x=1\r\n\r\n" + last_chunk + smuggled,
         400, Then::Closed, k_invalid_request},
        {"no coding at all", lease + "Transfer-Encoding: ,\r\n\r\n" + smuggled, 400, Then::Closed,
         k_invalid_request},
        {"gzip beside a length",
         lease + "Transfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello" + smuggled, 400, Then::Closed,
         k_invalid_request},
        {"a length beside gzip",
         lease + "Content-Length: 5\r\nTransfer-Encoding: gzip\r\n\r\nhello" + smuggled, 400, Then::Closed,
         k_invalid_request},
        {"chunked beside a length",
         lease + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n" + last_chunk + smuggled, 400,
         Then::Closed, k_invalid_request},
        {"chunked on HTTP/1.0",
         "GET /v1/extension/lease HTTP/1.0\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
             last_chunk + smuggled,
         400, Then::Closed, k_invalid_request},
        {"gzip then chunked", lease + "Transfer-Encoding: gzip, chunked\r\n\r\n" + last_chunk + smuggled, 501,
         Then::Closed, k_invalid_request},
        {"an unknown coding then chunked",
         lease + "Transfer-Encoding: foo, chunked\r\n\r\n" + last_chunk + smuggled, 501, Then::Closed,
         k_invalid_request},
        {"gzip and chunked on two lines",
         lease + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + last_chunk + smuggled, 501,
         Then::Closed, k_invalid_request},
        {"a head beyond the limit", lease + "x-filler: " + std::string(17'000, 'a') + "\r\n\r\n", 431,
         Then::Closed, k_invalid_request},
        {"the same Host twice", lease + "Host: 127.0.0.1\r\n\r\n", 400, Then::KeptOpen, k_invalid_request},
        {"a loopback Host then another",
         "GET /v1/extension/lease HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: example.test\r\n\r\n", 400,
         Then::KeptOpen, k_invalid_request},
        {"no Host", "GET /v1/extension/lease HTTP/1.1\r\n\r\n", 403, Then::KeptOpen, k_unauthorized},
        {"chunked alone, in capitals", lease + "Transfer-Encoding: Chunked\r\n\r\n" + last_chunk, 200,
         Then::KeptOpen, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::RawClient client(port);
        client.write(row.bytes);
        const std::string answer = row.then == Then::Closed ? client.read_to_end() : client.read_answer();
        const std::string status_line = "HTTP/1.1 " + std::to_string(row.status) + " ";
        EXPECT_TRUE(answer.starts_with(status_line)) << answer.substr(0, 300);
        // An empty expected body means that it is not compared, as for the accepted request in
        // capitals.
        if (!row.body.empty()) {
            EXPECT_TRUE(answer.ends_with("\r\n\r\n" + row.body)) << answer;
        }
        if (row.then == Then::Closed) {
            // Counts status lines over everything received. The error bodies do not contain this
            // text, so the number of matches is the number of answers.
            std::size_t answers = 0;
            for (std::size_t at = answer.find("HTTP/1."); at != std::string::npos;
                 at = answer.find("HTTP/1.", at + 1))
                ++answers;
            EXPECT_EQ(answers, 1u) << answer;
            EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
            std::string lowered = answer;
            for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_NE(lowered.find("cache-control: no-store\r\n"), std::string::npos) << answer;
        }
        // Goes out after each row, so a row that harmed the server is named by the trace above.
        EXPECT_EQ(get("/v1/extension/lease").status, 200);
    }
}

TEST_F(Server, BodiesBeyondTheirLimitOrTheBudget) {
    // One byte over the limit of 65,536 for feedback.
    const Reply large = send(port, Request{"POST", "/v1/feedback", {}, std::string(65'537, ' ')});
    EXPECT_EQ(large.status, 413);
    EXPECT_EQ(large.body, R"({"protocol_version":1,"code":"payload_too_large","retryable":false})");

    // A client that declared a body and sends it slowly holds its share of the budget.
    handle.body_budget = std::make_shared<BodyBudget>(100'000);
    restart(4, 32);
    testing::RawClient slow(port);
    slow.write("POST /v1/classify HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 60000\r\n\r\n{");
    // The share is the declared 60,000 bytes, although a single byte of the body has been sent.
    // The server books it on its own thread, so the test waits before sending the next request.
    ASSERT_TRUE(testing::Runtime::eventually([&] { return handle.body_budget->used() == 60'000; }));
    // 60,000 held and 50,000 asked for make 110,000, more than the 100,000 there are. The size
    // alone would fit, so the refusal is a retryable 429 and not a 413.
    const Reply refused = send(port, Request{"POST", "/v1/classify", {}, std::string(50'000, ' ')});
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, R"({"protocol_version":1,"code":"queue_full","retryable":true})");
    slow.close();
    // Closing the connection must give the whole share back, or the last request would compete
    // with a client that is gone.
    ASSERT_TRUE(testing::Runtime::eventually([&] { return handle.body_budget->used() == 0; }));
    bodies->release();
    EXPECT_EQ(send(port, Request{"POST", "/v1/classify", {}, classify_json("t")}).status, 200);
}

TEST_F(Server, DisconnectWhileQueuedCancelsOnceAndAfterTheGrantReturnsThePermit) {
    observe::CaptureSink events;
    // One permit and four queue places: the second classify request has to wait, so the test can
    // choose when it is granted.
    restart(1, 4);
    // One request holds the only permit.
    std::thread busy([&] { send(port, Request{"POST", "/v1/classify", {}, classify_json("busy")}); });
    // Wait until the first request is running. Otherwise the next one might take the permit and
    // never be queued.
    ASSERT_TRUE(bodies->wait_started(1));

    const std::string queued = classify_json("queued");
    testing::RawClient gone(port);
    gone.write("POST /v1/classify HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
               std::to_string(queued.size()) + "\r\n\r\n" + queued);
    ASSERT_TRUE(testing::Runtime::eventually([&] { return handle.state->work_admission->queued() == 1; }));
    gone.close();
    // The server notices the closed connection while the request is still waiting, and takes it
    // out of the queue without its body ever starting.
    ASSERT_TRUE(testing::Runtime::eventually([&] { return handle.state->work_admission->queued() == 0; }));
    EXPECT_EQ(events.count("daemon.queue_dropped"), 1u);
    ASSERT_TRUE(events.last("daemon.queue_dropped").has_value());
    EXPECT_EQ(events.last("daemon.queue_dropped")->fields.at("reason").as_text(), "cancelled");

    // Granted, running, then gone: the body finishes and the permit passes on.
    testing::RawClient granted(port);
    const std::string second = classify_json("second");
    granted.write("POST /v1/classify HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                  std::to_string(second.size()) + "\r\n\r\n" + second);
    ASSERT_TRUE(testing::Runtime::eventually([&] { return handle.state->work_admission->queued() == 1; }));
    bodies->release();
    // The first request has its answer, so its permit is free for the one that is queued.
    busy.join();
    // Two starts are the busy request and the second one. The cancelled request never started and
    // is not counted.
    ASSERT_TRUE(bodies->wait_started(2));
    // The client leaves while its body is running. The release comes afterwards, so the body
    // finishes with nobody left to answer.
    granted.close();
    bodies->release();
    ASSERT_TRUE(bodies->wait_finished(2));
    ASSERT_TRUE(testing::Runtime::eventually([&] { return handle.state->work_admission->running() == 0; }));
    bodies->release();
    // With a single permit, this request could not run if the abandoned one had kept it.
    EXPECT_EQ(send(port, Request{"POST", "/v1/classify", {}, classify_json("third")}).status, 200);
    // Still one: leaving after the grant is not reported as a drop from the queue.
    EXPECT_EQ(events.count("daemon.queue_dropped"), 1u);
}

// Plain connected sockets that never send a byte.
class IdleSockets {
public:
    // Stops at the first socket that cannot be opened or connected and keeps those made so far.
    // The caller compares size() with what it asked for.
    IdleSockets(std::uint16_t port, int count) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                break;
            }
            m_fds.push_back(fd);
        }
    }
    ~IdleSockets() {
        for (const int fd : m_fds) ::close(fd);
    }
    std::size_t size() const { return m_fds.size(); }
    // Whether the server has closed the first one (a read sees the end of the stream).
    bool first_closed_by_server() const {
        char byte = 0;
        // A result of zero is the end of the stream. A connection that is still open gives an
        // error because nothing is there to read, so it counts as not closed. At least one socket
        // must be held.
        return ::recv(m_fds.front(), &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    std::vector<int> m_fds;
};

TEST_F(Server, IdleAndHalfOpenConnectionsDoNotStopOthers) {
    // Both ends live in this process: as many as its descriptor limit allows, up to 4,000.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Each connection takes two descriptors here, and 256 are set aside for everything else. A
    // limit of 1024 gives 384 connections; from 8,256 upwards the cap of 4,000 applies.
    const int count = static_cast<int>(std::min<rlim_t>(4'000, (limit.rlim_cur - 256) / 2));
    const IdleSockets idle(port, count);
    ASSERT_EQ(idle.size(), static_cast<std::size_t>(count));
    testing::RawClient half(port);
    // Stops in the middle of a header name, so the server cannot treat the head as complete.
    half.write("GET /v1/extension/lease HTTP/1.1\r\nHo");
    EXPECT_EQ(get("/v1/extension/lease").status, 200);
    // The head timer frees a connection that never completes its request, and the idle ones.
    const std::string rest = half.read_to_end();
    // The server closes without sending an answer, since it never had a whole request.
    EXPECT_TRUE(rest.empty());
    EXPECT_TRUE(testing::Runtime::eventually([&] { return idle.first_closed_by_server(); }));
    EXPECT_EQ(get("/v1/extension/lease").status, 200);
}

// Loopback connections held by a child process, so that they count against its descriptors, not
// this process's: `idle` ones that never send a byte, then `slow` ones that drip a head that never
// ends. The child uses only system calls: this process has threads.
class HeldConnections {
public:
    static constexpr int k_idle = 200;
    static constexpr int k_slow = 200;

    // Uses one pipe for commands and one for replies, and returns only when the child has made all
    // its connections or has failed. Callers must check ready() before relying on the counts.
    explicit HeldConnections(std::uint16_t port) {
        int to_child[2];
        int from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
        m_pid = ::fork();
        // The child closes its copies of the parent's ends. If it kept the writing end of the
        // command pipe, it would never see that pipe end and would not stop. It leaves with _exit,
        // so none of the test program's exit handlers run a second time.
        if (m_pid == 0) {
            ::close(to_child[1]);
            ::close(from_child[0]);
            ::_exit(run_child(port, to_child[0], from_child[1]));
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        m_to = to_child[1];
        m_from = from_child[0];
        char ready = 0;
        // Blocks until the child reports. If the child gives up early, its end of the pipe closes,
        // the read returns zero and m_ready stays false.
        m_ready = m_pid > 0 && ::read(m_from, &ready, 1) == 1 && ready == 'r';
    }
    ~HeldConnections() {
        // Must come before waitpid: the child loops until this pipe closes, so waiting first would
        // never return.
        if (m_to >= 0) ::close(m_to);  // the child ends on the closed pipe
        if (m_from >= 0) ::close(m_from);
        // The check also keeps a pid of -1 away from waitpid, which would take it to mean any
        // child.
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }
    [[nodiscard]] bool ready() const { return m_ready; }
    // How many of each kind the server has closed.
    [[nodiscard]] std::pair<int, int> closed() {
        // A failed exchange returns -1 for both counts, which no real count can be.
        int counts[2] = {-1, -1};
        if (::write(m_to, "c", 1) != 1 || ::read(m_from, counts, sizeof counts) != sizeof counts)
            return {-1, -1};
        return {counts[0], counts[1]};
    }

private:
    static int run_child(std::uint16_t port, int commands, int replies) {
        // Inherited from the test's lowered limit: the child needs more.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // A process may raise its soft limit as far as the hard one without privileges. The 400
        // sockets would not fit under the 256 that the test sets.
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        static int fds[k_idle + k_slow];
        static const char head[] = "GET /v1/extension/lease HTTP/1.1\r\nHost: 127.0.0.1\r\nx-slow: ";
        // The idle connections are made first, so they are older than the slow ones, and their
        // index alone tells the two kinds apart.
        for (int i = 0; i < k_idle + k_slow; ++i) {
            fds[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fds[i] < 0) return 11;
            const auto* target = reinterpret_cast<const sockaddr*>(&address);
            if (::connect(fds[i], target, sizeof address) != 0) return 11;
            // Leaves out the string's terminating zero. MSG_NOSIGNAL turns a write to a closed
            // connection into an error; without it the signal would end the child.
            if (i >= k_idle) (void)::send(fds[i], head, sizeof head - 1, MSG_NOSIGNAL);
        }
        // Sent only after the last connection is made, because the parent starts its measurements
        // on this byte.
        if (::write(replies, "r", 1) != 1) return 12;
        for (;;) {
            pollfd command{commands, POLLIN, 0};
            // The timeout also sets the pace of the slow heads: while no command comes, each grows
            // by one byte about every 200 ms.
            const int ready = ::poll(&command, 1, 200);
            if (ready == 0) {
                // One more byte of each slow head.
                for (int i = k_idle; i < k_idle + k_slow; ++i)
                    (void)::send(fds[i], "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                continue;
            }
            char byte = 0;
            // Any byte asks for the counts; its value is not looked at. A read of zero means that
            // the parent has closed the pipe, and the child ends.
            if (ready < 0 || ::read(commands, &byte, 1) != 1) return 0;
            int counts[2] = {0, 0};
            for (int i = 0; i < k_idle + k_slow; ++i) {
                char peeked = 0;
                // Peeking leaves any waiting data in place, so counting can be repeated. A
                // connection is counted as ended on an end of stream or on an error other than
                // having nothing to read.
                const ssize_t got = ::recv(fds[i], &peeked, 1, MSG_PEEK | MSG_DONTWAIT);
                const bool ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                if (ended) ++counts[i < k_idle ? 0 : 1];
            }
            if (::write(replies, counts, sizeof counts) != sizeof counts) return 13;
        }
    }

    // The values of -1 tell the destructor what was never opened, in case the constructor returns
    // early.
    pid_t m_pid = -1;
    int m_to = -1;
    int m_from = -1;
    bool m_ready = false;
};

// Whether a descriptor can still be opened, tried all along until stopped.
class DescriptorWatch {
public:
    DescriptorWatch()
        : m_thread([this] {
              while (!m_stop) {
                  // Copying a descriptor uses up one number just as a new connection does, and it
                  // is closed at once. EMFILE is the error for reaching this process's own limit.
                  const int fd = ::dup(STDERR_FILENO);
                  if (fd < 0 && errno == EMFILE) m_ran_out = true;
                  if (fd >= 0) ::close(fd);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~DescriptorWatch() { stop(); }
    // Can be called more than once; the destructor calls it again. The result is read after the
    // join, so the last attempt is included.
    bool stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_ran_out;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ran_out{false};
    // Declared last on purpose: members are initialized in order, and the thread reads both flags
    // as soon as it starts.
    std::thread m_thread;
};

TEST_F(Server, UnderALowDescriptorLimitIdleAndSlowConnectionsMakeRoom) {
    // A soft limit of 256 for this process, which holds the server; back to what it was at the end.
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    if (original.rlim_max < 1024) GTEST_SKIP() << "the hard limit leaves no room for the child's connections";
    // A destructor puts the limit back, so it is also restored when an ASSERT leaves the test
    // early.
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{original};
    rlimit lowered = original;
    // Only the soft limit is lowered. The hard one stays, which lets both the child and the
    // restore raise it again.
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    restart(1, 4);

    // A request being answered is never shed.
    std::future<Reply> busy = std::async(std::launch::async, [&] {
        return send(port, Request{"POST", "/v1/classify", {}, classify_json("busy")});
    });
    ASSERT_TRUE(bodies->wait_started(1));

    HeldConnections held(port);
    ASSERT_TRUE(held.ready());
    // Starts after the child's 400 connections are made and watches while requests compete with
    // them for this process's 256 descriptors.
    DescriptorWatch watch;
    std::vector<double> latencies;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(get("/v1/extension/lease").status, 200);  // the client gives up after 30 s
        const auto took = std::chrono::steady_clock::now() - began;
        latencies.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    // The counts are taken while the child still holds its connections. Only the number of idle
    // ones is checked; the slow ones are just printed.
    const auto [idle_closed, slow_closed] = held.closed();
    EXPECT_FALSE(watch.stop()) << "the process ran out of descriptors";
    // The idle connections went first (the slow ones made room once they were gone).
    EXPECT_EQ(idle_closed, HeldConnections::k_idle);
    bodies->release();
    // The request was running all along, and its answer shows that its connection was kept.
    EXPECT_EQ(busy.get().status, 200);

    // Sorted so that the first, middle and last entries give the minimum, median and maximum. The
    // timings are printed and not checked, as they depend on the machine.
    std::sort(latencies.begin(), latencies.end());
    std::printf("under a limit of 256 with %d idle and %d slow connections held: %zu requests, "
                "min %.2f ms, median %.2f ms, max %.2f ms; %d idle and %d slow closed by the server\n",
                HeldConnections::k_idle, HeldConnections::k_slow, latencies.size(), latencies.front(),
                latencies[latencies.size() / 2], latencies.back(), idle_closed, slow_closed);
}

TEST_F(Server, AStopClosesKeptAliveIdleConnectionsAtOnce) {
    testing::RawClient client(port);
    client.write("GET /v1/extension/lease HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(client.read_answer().starts_with("HTTP/1.1 200"));
    // The client keeps its connection open, as a browser keeps an idle one.
    auto stopping = std::async(std::launch::async, [this] { stop_http_thread(thread); });
    // The stop runs on another thread, since it waits for the server to end. Here the client sees
    // the stream close with nothing sent, although it never closed its own side.
    EXPECT_TRUE(client.read_to_end().empty());
    // The server has not waited for the client to close first: its socket is gone.
    EXPECT_TRUE(client.reset_after_sending("GET"));
    // The old thread must be finished before start() assigns a new one to the same member. The
    // restart leaves TearDown a running server to stop.
    stopping.get();
    start();
}

// The counter is raised on the server's side while the test reads it. Waiting for two shows that
// the hook repeats and does not run just once.
TEST_F(Server, RefreshNotesActivityWithoutRequests) {
    // The refresh task runs the activity hook about once a second, with no request at all.
    EXPECT_TRUE(testing::Runtime::eventually([&] { return bodies->activity.load() >= 2; }));
}

TEST_F(Server, RestartsWithinOneProcess) {
    observe::CaptureSink events;
    const std::uint16_t first = port;
    EXPECT_EQ(get("/v1/extension/lease").status, 200);
    stop_http_thread(thread);
    EXPECT_EQ(events.count("http.stopped"), 1u);
    start();
    EXPECT_EQ(get("/v1/extension/lease").status, 200);
    // One, because the sink was opened after SetUp had already started the first server.
    EXPECT_EQ(events.count("http.listening"), 1u);
    (void)first;

    // A second stop of a thread that already ended is reported and still returns.
    EXPECT_TRUE(stop_http_thread(thread));
    // The first stop has already ended the thread, so the second returns false and leaves one
    // event behind without failing or blocking.
    EXPECT_FALSE(stop_http_thread(thread));
    EXPECT_EQ(events.count("observe.swallowed"), 1u);
    start();
}

TEST_F(Server, BindFailureAndNonLoopbackAddress) {
    observe::CaptureSink events;
    // Uses the port that the fixture's server already holds, so the failure comes from the system
    // and is reported as an Io error.
    auto held = spawn_http_thread(handle, SocketAddress{"127.0.0.1", port, false});
    // The port is held by the running server; reuse of the address does not let a second listener in.
    ASSERT_FALSE(held.has_value());
    EXPECT_EQ(held.error().kind, HttpStartError::Kind::Io);
    EXPECT_TRUE(to_string(held.error()).starts_with("could not start the HTTP server: "));
    ASSERT_TRUE(events.last("http.server_failed").has_value());
    EXPECT_EQ(events.last("http.server_failed")->fields.at("stage").as_text(), "bind");

    // An address open to other machines is refused by name, even with port 0, where any free port
    // would do.
    auto open = spawn_http_thread(handle, SocketAddress{"0.0.0.0", 0, false});
    ASSERT_FALSE(open.has_value());
    EXPECT_EQ(to_string(open.error()), "bind address 0.0.0.0:0 is not a loopback address");
}

}  // namespace
}  // namespace tamsel::api
