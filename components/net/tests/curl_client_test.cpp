/*
 * Runs the curl-backed HttpClient against loopback servers and checks both ends of an exchange:
 * the reply or error the client returns, and the requests or connections the server counted. A
 * typical test gives a server its handler, fills ClientOptions (often through trusting(), which
 * names that server's CA file), has client_of() build the client, then calls fetch() for a whole
 * reply or open() for a body read in pieces. The handler has to be set before the first request
 * goes out. Fixture tests use its TLS server and start others where they need plain HTTP, another
 * host name or another CA.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "loopback_server.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "test_tls.hpp"
#include "tamsel/net/http.hpp"

namespace tamsel::net {
namespace {

using testing::LoopbackServer;
using testing::reply_of;
using testing::ServerReply;
using testing::ServerRequest;

// Checks with EXPECT because ASSERT returns without a value and so compiles only in void
// functions.
std::shared_ptr<HttpClient> client_of(ClientOptions options) {
    auto client = make_curl_client(std::move(options));
    EXPECT_TRUE(client) << client.error().message;
    return std::move(client).value();
}

ClientOptions trusting(const LoopbackServer& server) {
    ClientOptions options;
    options.ca_file = server.ca_file();
    // libcurl takes "*" as every host, so a proxy set in the environment cannot divert requests
    // meant for the loopback server.
    options.no_proxy = "*";
    return options;
}

// The port belongs in the expected Host header because libcurl omits it only when it is the
// scheme's default.
std::string host_of(const LoopbackServer& server) { return fmt::format("127.0.0.1:{}", server.port()); }

// gtest builds a new fixture object for each test, so one test's handler and recorded requests do
// not reach the next.
class CurlClientTest : public ::testing::Test {
protected:
    LoopbackServer server;
};

// What goes on the wire: the client's own headers first, then the request's, in order; a range
// where libcurl places it; an empty value removes a header.
TEST_F(CurlClientTest, TheRequestIsSentAsGiven) {
    server.set_handler([](const ServerRequest&) { return reply_of(200, {{"X-Answer", " yes "}}, "hello"); });
    ClientOptions options = trusting(server);
    options.user_agent = "agent/1";
    auto client = client_of(options);
    const struct {
        Request request;
        std::string head;
        std::string body;
    } rows[] = {
        {Request{.url = server.origin() + "/a", .headers = {{"X-One", "1"}, {"X-Two", "2"}}, .range_from = 7},
         fmt::format("GET /a HTTP/1.1\r\nHost: {}\r\nRange: bytes=7-\r\nUser-Agent: agent/1\r\nAccept: */*\r\n"
                     "X-One: 1\r\nX-Two: 2\r\n",
                     host_of(server)),
         ""},
        {Request{.method = "POST",
                 .url = server.origin() + "/p",
                 .headers = {{"Content-Type", "application/x-test"}, {"Accept", "text/plain"}},
                 .body = std::string(3000, 'b')},
         fmt::format("POST /p HTTP/1.1\r\nHost: {}\r\nUser-Agent: agent/1\r\nContent-Type: application/x-test\r\n"
                     "Accept: text/plain\r\nContent-Length: 3000\r\n",
                     host_of(server)),
         std::string(3000, 'b')},
        {Request{.method = "DELETE", .url = server.origin() + "/d", .headers = {{"User-Agent", ""}}},
         fmt::format("DELETE /d HTTP/1.1\r\nHost: {}\r\nAccept: */*\r\n", host_of(server)), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request.url);
        // Empties the list so that requests()[0] below belongs to this row.
        server.clear_requests();
        auto reply = fetch(*client, row.request);
        ASSERT_TRUE(reply) << reply.error().message;
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body, "hello");
        // The lookup is in lower case although the server sent "X-Answer", and the value must come
        // back without its outer spaces.
        ASSERT_NE(reply->header("x-answer"), nullptr);
        EXPECT_EQ(*reply->header("x-answer"), "yes");
        ASSERT_EQ(server.requests().size(), 1u);
        // Comparing the whole head also catches a reordered or extra header, which a search for
        // single headers would miss.
        EXPECT_EQ(server.requests()[0].head, row.head);
        EXPECT_EQ(server.requests()[0].body, row.body);
    }
}

// The number in the path is the count of redirects still to come; a negative one leads to a plain
// HTTP server.
TEST_F(CurlClientTest, RedirectsAreFollowedOnlyAsFarAsTheOptionsAllow) {
    LoopbackServer plain({.tls_host = ""});
    plain.set_handler([](const ServerRequest&) { return reply_of(200, {}, "plain"); });
    server.set_handler([&plain](const ServerRequest& request) {
        const int hops = std::stoi(request.path.substr(1));
        if (hops == 0) return reply_of(200, {}, "arrived");
        if (hops < 0) return reply_of(302, {{"Location", plain.origin() + "/"}});
        return reply_of(302, {{"Location", fmt::format("/{}", hops - 1)}});
    });
    // With a limit of 2, "/2" goes to "/1" and "/0" and arrives, while "/3" needs a third redirect
    // and fails. A limit of 0 is no error: the 302 itself is the reply.
    const struct {
        long max_redirects;
        std::string path;
        std::optional<long> status;
        std::optional<ErrorCode> error;
    } rows[] = {
        {0, "/1", 302, std::nullopt},
        {2, "/2", 200, std::nullopt},
        {2, "/3", std::nullopt, ErrorCode::TooManyRedirects},
        {2, "/-1", std::nullopt, ErrorCode::UnsupportedProtocol},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        ClientOptions options = trusting(server);
        options.max_redirects = row.max_redirects;
        auto reply = fetch(*client_of(options), Request{.url = server.origin() + row.path});
        // Each row sets either status or error, so error can be read without a check when status
        // is empty.
        if (row.status) {
            ASSERT_TRUE(reply) << reply.error().message;
            EXPECT_EQ(reply->status, *row.status);
            if (*row.status == 200) {
                EXPECT_EQ(reply->body, "arrived");
            }
        } else {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().code, *row.error);
        }
    }
    // The redirect to plain HTTP must be refused before a request is sent, not after.
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(CurlClientTest, OnlyTheGivenCaIsTrustedAndAPinnedHostIsReachedAtItsAddress) {
    LoopbackServer named({.tls_host = "pinned.test"});
    named.set_handler([](const ServerRequest&) { return reply_of(200, {}, "pinned"); });
    ClientOptions options = trusting(named);
    // The entry reads host:port:address. Names under .test do not exist in public DNS, so the
    // request depends on this pin.
    options.pinned = {fmt::format("pinned.test:{}:127.0.0.1", named.port())};
    auto reply = fetch(*client_of(options), Request{.url = fmt::format("https://pinned.test:{}/", named.port())});
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->body, "pinned");

    // The other server's CA does not vouch for this one.
    ClientOptions other = trusting(server);
    // Keeps the same pin, so that the CA is the one thing that differs from the request that
    // succeeded.
    other.pinned = options.pinned;
    auto refused = fetch(*client_of(other), Request{.url = fmt::format("https://pinned.test:{}/", named.port())});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::Transport);

    // Plain HTTP is refused unless the options allow it.
    LoopbackServer plain({.tls_host = ""});
    auto plain_refused = fetch(*client_of(trusting(server)), Request{.url = plain.origin() + "/"});
    ASSERT_FALSE(plain_refused);
    EXPECT_EQ(plain_refused.error().code, ErrorCode::UnsupportedProtocol);
    EXPECT_TRUE(plain.requests().empty());
}

// A folder of hashed CAs is trusted as a bundle is, alone or beside one.
TEST_F(CurlClientTest, AFolderOfHashedCasIsTrustedLikeABundle) {
    server.set_handler([](const ServerRequest&) { return reply_of(200, {}, "trusted"); });
    // Named apart: a store that holds two CAs of one name may check a certificate against the wrong one.
    LoopbackServer other({.ca_name = "Another test CA"});
    platform::testing::TempFolder temp;
    // OpenSSL finds a CA in a folder by a file name made from the hash of its subject, so a plain
    // copy of the file would not be found.
    const auto ours = testing::rehashed_ca_folder(server.ca_file(), temp.path() / "ours");
    const auto theirs = testing::rehashed_ca_folder(other.ca_file(), temp.path() / "theirs");
    if (!ours || !theirs) GTEST_SKIP() << "openssl rehash cannot run here";
    std::filesystem::create_directories(temp.path() / "empty");
    // File and folder add up: one of them holding the right CA is enough, and the other does no
    // harm. The rows without a file show that the folder alone decides.
    const struct {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::filesystem::path> folder;
        bool trusted;
    } rows[] = {
        {"the folder with the CA", std::nullopt, *ours, true},
        {"a folder with another CA", std::nullopt, *theirs, false},
        {"an empty folder", std::nullopt, temp.path() / "empty", false},
        {"a missing folder", std::nullopt, temp.path() / "missing", false},
        {"another CA's bundle beside the folder with the CA", other.ca_file(), *ours, true},
        {"the CA's bundle beside a folder with another CA", server.ca_file(), *theirs, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts from bare options instead of trusting(), which would name the server's CA file
        // and make every row succeed.
        ClientOptions options;
        if (row.file) options.ca_file = *row.file;
        options.ca_folder = row.folder;
        auto reply = fetch(*client_of(options), Request{.url = server.origin() + "/"});
        if (row.trusted) {
            ASSERT_TRUE(reply) << reply.error().message;
            EXPECT_EQ(reply->body, "trusted");
        } else {
            ASSERT_FALSE(reply);
            // A missing folder too must show up here as a failed transfer, since client_of()
            // expects the client to be built.
            EXPECT_EQ(reply.error().code, ErrorCode::Transport);
        }
    }
}

TEST_F(CurlClientTest, LimitsEndTransfers) {
    server.set_handler([](const ServerRequest& request) {
        ServerReply reply = reply_of(200, {}, std::string(5000, 'x'));
        if (request.path == "/slow") reply.delay = std::chrono::hours(1);
        return reply;
    });
    auto client = client_of(trusting(server));
    // The body has 5000 bytes, one over this limit; the next fetch shows that a body of exactly
    // the limit still fits.
    auto too_long = fetch(*client, Request{.url = server.origin() + "/"}, 4999);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), (Error{ErrorCode::BodyTooLarge, "the body is longer than 4999 bytes"}));
    auto fits = fetch(*client, Request{.url = server.origin() + "/"}, 5000);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->body.size(), 5000u);

    // The reply is held back for an hour, so open() itself has to report the timeout while it
    // waits for the head.
    auto timed_out = client->open(Request{.url = server.origin() + "/slow", .timeout = std::chrono::milliseconds(200)});
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().code, ErrorCode::TimedOut);
}

TEST_F(CurlClientTest, AStopEndsAWaitForTheHeadOrForTheBody) {
    server.set_handler([](const ServerRequest& request) {
        ServerReply reply = reply_of(200, {}, std::string(200'000, 'y'));
        if (request.path == "/head") reply.delay = std::chrono::hours(1);
        else reply.pause_per_chunk = std::chrono::hours(1);  // the first 64 KiB, then silence
        return reply;
    });
    auto client = client_of(trusting(server));
    const CancelFlag cancel = cancel_flag_new();
    // Sets the flag only once the server has recorded the request, so the stop meets a client that
    // is already waiting. The loop gives up after 3000 waits of 10 ms, about 30 seconds.
    std::thread canceller([&] {
        // The bound only ends a broken run.
        for (int i = 0; i < 3000 && server.requests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancel->store(true);
    });
    auto head = client->open(Request{.url = server.origin() + "/head"}, stop_when(cancel));
    // Joined before the assertions, because an ASSERT that returns early would destroy a joinable
    // thread and end the process.
    canceller.join();
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error(), (Error{ErrorCode::Cancelled, "cancelled"}));

    std::size_t received = 0;
    // This stop depends on progress: it is false while open() waits for the head and turns true
    // once the loop below has counted a first piece.
    auto opened = client->open(Request{.url = server.origin() + "/body"}, [&] { return received > 0; });
    ASSERT_TRUE(opened) << opened.error().message;
    // Starts as an empty success just to give the variable its type; the loop overwrites it before
    // testing it. The loop ends on an error or on an empty piece, which marks the end of the body.
    Result<std::span<const std::uint8_t>, Error> piece = std::span<const std::uint8_t>{};
    while ((piece = (*opened)->next_piece()) && !piece->empty()) received += piece->size();
    ASSERT_FALSE(piece);
    EXPECT_EQ(piece.error().code, ErrorCode::Cancelled);
    EXPECT_GT(received, 0u);
    EXPECT_LT(received, 200'000u);
}

TEST_F(CurlClientTest, ADroppedBodyFailsItsRead) {
    server.set_handler([](const ServerRequest&) {
        ServerReply reply = reply_of(200, {}, std::string(1000, 'z'));
        reply.drop_after = 10;
        return reply;
    });
    // The client is a temporary that this statement releases, so the opened reply must stay
    // readable without the caller keeping the client.
    auto opened = client_of(trusting(server))->open(Request{.url = server.origin() + "/"});
    ASSERT_TRUE(opened) << opened.error().message;
    // The head arrived whole, so the break after 10 of 1000 bytes shows up only when the body is
    // read.
    EXPECT_EQ((*opened)->status(), 200);
    auto body = read_body(**opened);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().code, ErrorCode::Transport);
    EXPECT_FALSE(body.error().message.empty());
}

TEST(CurlClient, IdleHandlesKeepTheirConnectionsAcrossThreads) {
    LoopbackServer server({.keep_alive = true});
    server.set_handler([](const ServerRequest& request) { return reply_of(200, {}, request.path); });
    // Two threads send five requests each. With no idle handles that takes 10 connections; with
    // two, each thread can keep reusing one.
    const struct {
        std::size_t idle;
        bool reused;
    } rows[] = {{0, false}, {2, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.idle);
        // The server counts connections over its whole life, so each row measures from its own
        // start.
        const std::size_t before = server.connections();
        ClientOptions options = trusting(server);
        options.idle_handles = row.idle;
        auto client = client_of(options);
        std::vector<std::thread> threads;
        std::atomic<int> answered = 0;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 5; ++i) {
                    // The path is unique to thread and round and comes back as the body, so an
                    // answer delivered to the wrong thread is not counted.
                    const std::string path = fmt::format("/{}-{}", t, i);
                    auto reply = fetch(*client, Request{.url = server.origin() + path});
                    if (reply && reply->body == path) ++answered;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(answered.load(), 10);
        const std::size_t opened = server.connections() - before;
        if (row.reused) {
            // An upper bound, because one connection can be enough when the threads happen not to
            // overlap.
            EXPECT_LE(opened, 2u);
        } else {
            EXPECT_EQ(opened, 10u);
        }
    }
}

TEST(CurlClient, PlainHttpWhenTheOptionsAllowIt) {
    LoopbackServer server({.tls_host = ""});
    server.set_handler([](const ServerRequest&) { return reply_of(204); });
    ClientOptions options;
    // No CA file is needed without TLS, but plain HTTP has to be allowed by name.
    options.protocols = "http";
    auto reply = fetch(*client_of(options), Request{.url = server.origin() + "/"});
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status, 204);
}

TEST(CurlClient, AMalformedAddressIsNamed) {
    // The host contains a space and the port is above 65535. Building the client succeeds; the
    // error belongs to the request.
    auto reply = fetch(*client_of({}), Request{.url = "https://exa mple.test:99999999/"});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, ErrorCode::MalformedUrl);
}

}  // namespace
}  // namespace tamsel::net
