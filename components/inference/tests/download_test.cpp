/*
 * Opens artifacts through open_artifact against a loopback HTTPS server and checks which of
 * Stream, Retry or Fail comes back, and what the server was asked. A test swaps the server's
 * handler where it needs another answer, builds a client through the fixture, opens one address,
 * then reads the recorded requests. The handler and the request record live in the server, so a
 * test that counts requests in a loop clears the record first. A Stream only says that the answer
 * began well: later faults come out of reading its body, which drain turns into text.
 */
#include "tamsel/inference/download.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "artifact_server.hpp"
#include "body_text.hpp"
#include "store_fixture.hpp"

namespace tamsel::inference {
namespace {

using testing::drain;

using testing::ArtifactServer;
using testing::Reply;
using testing::reply_of;
using testing::Request;

class OpenArtifactTest : public ::testing::Test {
protected:
    // Both members are built before this body runs, so m_file is already filled although it is
    // declared after the server.
    OpenArtifactTest() { m_server.serve_file("/f", m_file); }

    // Without a mirror only the server's own origin is allowed. The CA file is what makes the
    // server's certificate acceptable; a client built without it gets a Retry from the same
    // address.
    DownloadClient client(std::optional<std::string> mirror = std::nullopt) {
        DownloadConfig config;
        config.hub_origin = m_server.origin();
        config.mirror_origin = std::move(mirror);
        return DownloadClient(std::move(config), m_server.ca_file());
    }
    std::string url(std::string_view path) { return m_server.origin() + std::string(path); }

    ArtifactServer m_server;
    // The size is tied to the tests' numbers: 1000 and 1500 are resumes inside the file, 5000 lies
    // past its end, and the hand-written Content-Range values end in 2000.
    std::string m_file = testing::model_bytes(2000);
};

// An address has to continue an allowed origin at a path boundary; sharing its leading characters
// is not enough. With a port of 4430, "0/f" appended gives port 44300, another server with the
// same prefix. The bare origin, with no path after it, is refused as well, and so is an address
// that carries the origin only inside its query.
TEST_F(OpenArtifactTest, OnlyAddressesOnTheAllowedOriginsAreAskedFor) {
    const std::string origin = m_server.origin();
    struct Row {
        std::string url;
        bool with_mirror;
        bool allowed;
    };
    const Row rows[] = {
        {origin + "/f", false, true},
        {origin + "0/f", false, false},  // a longer port, not the origin
        {origin, false, false},
        {"https://mirror.example.test/sha256/ab", false, false},
        {"https://other.example/?u=" + origin + "/f", false, false},
        {origin + "x/f", true, false},
        {origin + "/mirror/f", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        m_server.clear_requests();
        const OpenResult result = open_artifact(
            client(row.with_mirror ? std::optional(origin + "/mirror") : std::nullopt), row.url, 0);
        // For an allowed row only the request count matters: the fixture registers nothing but /f,
        // so what the server answers for /mirror/f is left open.
        if (row.allowed) {
            EXPECT_EQ(m_server.requests().size(), 1u);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<open_result::Fail>(result));
        EXPECT_EQ(std::get<open_result::Fail>(result).message,
                  "refusing url outside the allowed download origins: " + row.url);
        // The refusal has to come before any connection, so an empty record is checked besides the
        // message.
        EXPECT_TRUE(m_server.requests().empty());
    }
}

TEST_F(OpenArtifactTest, StatusesBecomeStreamsRetriesOrFailures) {
    m_server.set_handler([](const Request& request, ArtifactServer& server) {
        // The status is taken from the path: for "/s/404" the text from index 3 is "404", so the
        // reply is a 404.
        if (request.path.starts_with("/s/")) return reply_of(std::stoi(request.path.substr(3)));
        return server.file_reply(request);
    });
    struct Row {
        int status;
        bool retry;
    };
    // Among the client errors here only 408 and 429 are worth another try; the 5xx rows all are,
    // even 599, which has no standard meaning. The text is "HTTP n" in both cases, so a caller has
    // to look at the alternative and not at the message.
    constexpr Row rows[] = {{404, false}, {403, false}, {400, false}, {410, false}, {408, true},
                            {429, true},  {500, true},  {503, true},  {599, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        const OpenResult result = open_artifact(client(), url(fmt::format("/s/{}", row.status)), 0);
        const std::string expected = fmt::format("HTTP {}", row.status);
        if (row.retry) {
            ASSERT_TRUE(std::holds_alternative<open_result::Retry>(result));
            EXPECT_EQ(std::get<open_result::Retry>(result).message, expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<open_result::Fail>(result));
            EXPECT_EQ(std::get<open_result::Fail>(result).message, expected);
        }
    }
    EXPECT_EQ(m_server.requests().front().user_agent, "tamsel");
}

// The start of a resumed stream is taken from Content-Range when that can be read strictly,
// otherwise the requested offset stands. "bytes 500-1999/2000" gives 500 for a request from 1000,
// while "bytes +500-1999/2000" is unreadable and gives 1000.
TEST_F(OpenArtifactTest, AResumeAsksForTheRestAndStartsWhereTheAnswerSays) {
    struct Row {
        const char* name;
        std::uint64_t offset;
        std::optional<std::string> content_range;  // none: the file's own ranged answer
        std::uint64_t start;
    };
    const Row rows[] = {
        {"fresh download", 0, std::nullopt, 0},
        {"resume", 1000, std::nullopt, 1000},
        {"206 without content-range", 1000, std::string(), 1000},
        {"206 starting elsewhere", 1000, std::string("bytes 500-1999/2000"), 500},
        {"unreadable content-range", 1000, std::string("bytes x-1999/2000"), 1000},
        // Forms only a lenient reading would take are unreadable here too.
        {"no dash", 1000, std::string("bytes 500/2000"), 1000},
        {"a space before the number", 1000, std::string("bytes  500-1999/2000"), 1000},
        {"a tab before the number", 1000, std::string("bytes \t500-1999/2000"), 1000},
        {"a sign", 1000, std::string("bytes +500-1999/2000"), 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_server.clear_requests();
        m_server.set_handler([&](const Request& request, ArtifactServer& server) {
            Reply reply = server.file_reply(request);
            // Three cases: no value keeps the server's own headers, an empty string sends none at
            // all, and other text is sent as the sole header. The body and status stay those of
            // the ranged answer.
            if (row.content_range) {
                reply.headers.clear();
                if (!row.content_range->empty())
                    reply.headers.emplace_back("Content-Range", *row.content_range);
            }
            return reply;
        });
        OpenResult result = open_artifact(client(), url("/f"), row.offset);
        ASSERT_TRUE(std::holds_alternative<open_result::Stream>(result));
        auto& stream = std::get<open_result::Stream>(result);
        EXPECT_EQ(stream.start, row.start);
        // The body is the file from the requested offset in every row, even where the header
        // claims 500: the claim changes the reported start and leaves the bytes as they came.
        EXPECT_EQ(drain(*stream.body), m_file.substr(row.offset));
        const auto requests = m_server.requests();
        ASSERT_EQ(requests.size(), 1u);
        // A fresh download sends no Range header at all, rather than "bytes=0-".
        EXPECT_EQ(requests[0].range,
                  row.offset > 0 ? std::optional(fmt::format("bytes={}-", row.offset)) : std::nullopt);
    }
}

// The request's bytes on the wire, fresh and resumed.
TEST_F(OpenArtifactTest, TheRequestBytesAreFixed) {
    // Dropping the scheme leaves host and port, the form the Host header takes for a port that is
    // not the default.
    const std::string host = m_server.origin().substr(std::string_view("https://").size());
    // Header order and spelling are pinned too: Range sits between Host and User-Agent. The
    // recorded head ends with the last header's line break, without the blank line that closes a
    // request.
    const struct {
        std::uint64_t offset;
        std::string head;
    } rows[] = {
        {0, fmt::format("GET /f HTTP/1.1\r\nHost: {}\r\nUser-Agent: tamsel\r\nAccept: */*\r\n", host)},
        {1500, fmt::format("GET /f HTTP/1.1\r\nHost: {}\r\nRange: bytes=1500-\r\nUser-Agent: tamsel\r\n"
                           "Accept: */*\r\n",
                           host)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offset);
        m_server.clear_requests();
        OpenResult opened = open_artifact(client(), url("/f"), row.offset);
        ASSERT_TRUE(std::holds_alternative<open_result::Stream>(opened));
        EXPECT_EQ(drain(*std::get<open_result::Stream>(opened).body), m_file.substr(row.offset));
        ASSERT_EQ(m_server.requests().size(), 1u);
        EXPECT_EQ(m_server.requests()[0].head, row.head);
    }
}

// A range past the end (5000 of 2000 bytes) is given up and the file is asked for once more
// without one. The start then reads 0, which tells the caller that the body does not continue at
// 5000.
TEST_F(OpenArtifactTest, A416OnAResumeStartsOverOnceAndAtZeroFails) {
    OpenResult resumed = open_artifact(client(), url("/f"), 5000);
    ASSERT_TRUE(std::holds_alternative<open_result::Stream>(resumed));
    EXPECT_EQ(std::get<open_result::Stream>(resumed).start, 0u);
    EXPECT_EQ(drain(*std::get<open_result::Stream>(resumed).body), m_file);
    auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, "bytes=5000-");
    EXPECT_EQ(requests[1].range, std::nullopt);

    m_server.clear_requests();
    m_server.set_handler([](const Request&, ArtifactServer&) { return reply_of(416); });
    // Offset 0 has no range to give up, so its first 416 is final: one request. Offset 10 makes
    // two, which gives the three counted below.
    for (const std::uint64_t offset : {0u, 10u}) {
        SCOPED_TRACE(offset);
        const OpenResult result = open_artifact(client(), url("/f"), offset);
        ASSERT_TRUE(std::holds_alternative<open_result::Fail>(result));
        EXPECT_EQ(std::get<open_result::Fail>(result).message, "HTTP 416");
    }
    EXPECT_EQ(m_server.requests().size(), 3u);  // the resume tried once more from 0, no further
}

TEST_F(OpenArtifactTest, FollowsFiveHttpsRedirectsAndRefusesASixthOrPlainHttp) {
    // "/hop/n" leads to the file by n redirects: /hop/5 goes to /hop/4 and on down to /hop/1,
    // which points at /f. That makes n + 1 requests, six for /hop/5. "/to-http" points at a plain
    // address, which is refused for its scheme.
    m_server.set_handler([](const Request& request, ArtifactServer& server) {
        if (request.path == "/to-http") return testing::reply_of(302, {{"Location", "http://127.0.0.1:9/f"}});
        if (request.path.starts_with("/hop/")) {
            const int left = std::stoi(request.path.substr(5));
            const std::string next = left > 1 ? fmt::format("/hop/{}", left - 1) : std::string("/f");
            return testing::reply_of(302, {{"Location", server.origin() + next}}, "moved");
        }
        return server.file_reply(request);
    });
    OpenResult five = open_artifact(client(), url("/hop/5"), 1500);
    ASSERT_TRUE(std::holds_alternative<open_result::Stream>(five));
    EXPECT_EQ(std::get<open_result::Stream>(five).start, 1500u);
    // The redirects carry a body of their own, "moved"; none of it may end up in the stream.
    EXPECT_EQ(drain(*std::get<open_result::Stream>(five).body), m_file.substr(1500));
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 6u);
    // The Range header has to survive every hop, or the last server would send the file from 0.
    EXPECT_EQ(requests.back().range, "bytes=1500-");

    // Too many redirects are a Fail and not a Retry, as is the plain address below.
    const OpenResult six = open_artifact(client(), url("/hop/6"), 0);
    ASSERT_TRUE(std::holds_alternative<open_result::Fail>(six));
    EXPECT_TRUE(std::get<open_result::Fail>(six).message.starts_with("more than 5 redirects"))
        << std::get<open_result::Fail>(six).message;

    const OpenResult plain = open_artifact(client(), url("/to-http"), 0);
    ASSERT_TRUE(std::holds_alternative<open_result::Fail>(plain));
    EXPECT_TRUE(
        std::get<open_result::Fail>(plain).message.starts_with("refusing an address that is not https"))
        << std::get<open_result::Fail>(plain).message;
}

TEST_F(OpenArtifactTest, TransportFailuresAreRetriesAndADroppedBodyFailsItsRead) {
    DownloadConfig config;
    // The dead address is also made the hub origin; otherwise the origin check would refuse it and
    // no connection would be tried.
    config.hub_origin = "https://127.0.0.1:1";
    const OpenResult refused =
        open_artifact(DownloadClient(config, m_server.ca_file()), "https://127.0.0.1:1/f", 0);
    ASSERT_TRUE(std::holds_alternative<open_result::Retry>(refused));
    // The text comes from the transport and may vary by platform, so it only has to be there.
    EXPECT_FALSE(std::get<open_result::Retry>(refused).message.empty());

    // This client gets the right origin but no CA file, so the one thing left to go wrong is trust
    // in the certificate. It is reported as a Retry, like a refused connection.
    const OpenResult untrusted = open_artifact(DownloadClient([&] {
                                                   DownloadConfig c;
                                                   c.hub_origin = m_server.origin();
                                                   return c;
                                               }()),
                                               url("/f"), 0);
    ASSERT_TRUE(std::holds_alternative<open_result::Retry>(untrusted));

    m_server.set_handler([](const Request& request, ArtifactServer& server) {
        Reply reply = server.file_reply(request);
        // The reply breaks off after 700, well short of the file's 2000 bytes. The headers have
        // arrived by then, so opening succeeds and the loss shows as a failed read, never as a
        // short file.
        reply.drop_after = 700;
        return reply;
    });
    OpenResult dropped = open_artifact(client(), url("/f"), 0);
    ASSERT_TRUE(std::holds_alternative<open_result::Stream>(dropped));
    EXPECT_TRUE(drain(*std::get<open_result::Stream>(dropped).body).starts_with("failed: "));
}

TEST_F(OpenArtifactTest, ASetCancelFlagEndsAStalledRead) {
    m_server.set_handler([](const Request& request, ArtifactServer& server) {
        Reply reply = server.file_reply(request);
        // The body is larger than the 65536 bytes read below, so the loop ends before the body
        // does, and at most 4464 bytes remain for the read that is cancelled. The pause keeps the
        // server slow in sending them.
        reply.body = std::string(70000, 'x');
        reply.pause_per_chunk = std::chrono::milliseconds(2000);
        return reply;
    });
    const CancelFlag cancel = cancel_flag_new();
    OpenResult result = open_artifact(client(), url("/f"), 0, cancel);
    ASSERT_TRUE(std::holds_alternative<open_result::Stream>(result));
    BodyReader& body = *std::get<open_result::Stream>(result).body;
    std::vector<std::uint8_t> buffer(65536);
    std::size_t received = 0;
    while (received < 65536) {
        const auto n = body.read(buffer);
        ASSERT_TRUE(n);
        received += *n;
    }
    // The flag is the one given to open_artifact, and the stream keeps heeding it after the open.
    // Set before the read starts, it makes the read return an error instead of waiting for the
    // server.
    cancel->store(true);
    const auto stalled = body.read(buffer);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error(), "download cancelled");
    // A flag that is already set stops an open as well. This comes back as a Retry, so a caller
    // that loops on Retry has to check its flag to stop.
    const OpenResult not_started = open_artifact(client(), url("/f"), 0, cancel);
    ASSERT_TRUE(std::holds_alternative<open_result::Retry>(not_started));
    EXPECT_EQ(std::get<open_result::Retry>(not_started).message, "download cancelled");
}

}  // namespace
}  // namespace tamsel::inference
