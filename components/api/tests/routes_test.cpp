/*
 * Drives the service's route table through a live server on a loopback port and checks which
 * uploads pass, where each size limit cuts in, and in what order origin, token and body are
 * judged. The fixture pairs one token before the server starts and gives the service recording
 * bodies, so a test can tell which requests got that far. Ordinary requests go through a plain
 * client; a raw client is used where the answer must arrive before the declared body has been
 * sent. Error answers are compared as whole strings.
 */
#include "tamsel/api/routes.hpp"

#include <gtest/gtest.h>

#include "flow_fixture.hpp"
#include "http_client.hpp"
#include "session_fixture.hpp"
#include "tamsel/api/connect_page.hpp"
#include "tamsel/observe/testing.hpp"

namespace tamsel::api {
namespace {

using testing::Reply;
using testing::Request;
using testing::send;

const std::string k_token = "tok-route";
// Globals of one source file are initialized from top to bottom, so k_token and k_boundary must
// stay above the strings built from them.
const std::string k_auth = "Authorization: Bearer " + k_token;
const std::string k_boundary = "b0undary";
const std::string k_multipart = "Content-Type: multipart/form-data; boundary=" + k_boundary;

// Compared with the reply byte for byte, so field order and spacing are pinned along with the
// values.
std::string error_body(std::string_view code, bool retryable = false) {
    return R"({"protocol_version":1,"code":")" + std::string(code) + R"(","retryable":)" +
           (retryable ? "true" : "false") + "}";
}

// The digest is 64 letters a: well formed, but not the digest of the image bytes sent below. These
// tests rely on the two not being compared.
std::string classify_metadata() {
    return R"({"protocol_version":1,"media_url":"https://a.test/i.jpg","page_url":"https://a.test/","image_sha256":")" +
           std::string(64, 'a') +
           R"(","content_type":"image/jpeg","payload":"original","context":{"title":"t","description":"","nearby_text":"",)"
           R"("alt_text":"","hashtags":[],"content_item_id":null,"page_cues":{"og_type":"","og_site_name":"",)"
           R"("schema_types":[],"meta_keywords":"","breadcrumbs":[],"shop":{"price_markup":false,"add_to_cart":false,)"
           R"("checkout":false,"product_grid":false}}},"candidates":{"link_hrefs":[],"embed_urls":[],)"
           R"("redirect_targets":[],"destination_hints":[]}})";
}

std::string mark_metadata() {
    return R"({"protocol_version":1,"idempotency_key":"k-1","image_sha256":")" + std::string(64, 'a') +
           R"(","payload":"original","media_url":"https://a.test/i.jpg","page_url":"https://a.test/"})";
}

// The chunked test pads this with spaces, which JSON allows after the value, to reach an exact
// size without making the body invalid.
const std::string k_heartbeat =
    R"({"protocol_version":1,"extension_version":"0.1.0","browser_family":"firefox","browser_name":"F",)"
    R"("capabilities":[],"enforcing":true})";

// The final CRLF belongs to the delimiter that comes next, not to the bytes, so a part has to be
// followed by another part or by closing().
std::string part(std::string_view name, std::string_view bytes) {
    return "--" + k_boundary + "\r\nContent-Disposition: form-data; name=\"" + std::string(name) +
           "\"\r\n\r\n" + std::string(bytes) + "\r\n";
}
// The two dashes after the boundary mark the end. An upload that lacks them is answered 400, even
// when both parts are complete.
std::string closing() { return "--" + k_boundary + "--\r\n"; }

// The family is independent of the Origin header that a test sends, so the two can be made to
// disagree.
std::string pair_json(const std::string& code, std::string_view family = "chromium") {
    return R"({"protocol_version":1,"pairing_code":")" + code + R"(","installation_id":")" +
           std::string(32, 'c') + R"(","extension_version":"0.1.0","browser_family":")" +
           std::string(family) + R"(","browser_name":"Chrome","capabilities":["image_filtering"]})";
}

class Routes : public ::testing::Test {
protected:
    void SetUp() override { start(false); }
    void TearDown() override {
        // A request may still be waiting for its body to be released, so the releases come before
        // the stop.
        bodies->release(1000);
        stop_http_thread(thread);
    }

    // Each call builds a new service state but gives it the same sessions and bodies, so the
    // paired token outlives a restart. Everything in the handle is set before the thread is
    // spawned, because the server uses it from then on.
    void start(bool allow_safari) {
        handle.state = make_service_state(bodies, 4, 32, sessions.clock);
        handle.state->sessions = sessions.services;
        handle.state->allow_safari = allow_safari;
        handle.routes = service_routes();
        // Port 0 lets the system pick a free port; the chosen one is read back from the thread's
        // address below.
        auto spawned = spawn_http_thread(handle, SocketAddress{"127.0.0.1", 0, false});
        ASSERT_TRUE(spawned.has_value()) << to_string(spawned.error());
        thread = std::move(spawned).value();
        port = thread.address.port;
        // Bodies wait until they are released. A thousand releases up front mean that no request
        // in these tests has to wait for one.
        bodies->release(1000);
    }
    // The old server has to end first, since start() overwrites the handle and the thread.
    void restart(bool allow_safari) {
        stop_http_thread(thread);
        start(allow_safari);
    }

    Reply post(const std::string& path, std::vector<std::string> headers, std::string body) {
        return send(port, Request{"POST", path, std::move(headers), std::move(body)});
    }
    // Sends the paired token, so a refusal comes from the body and not from the credentials.
    Reply upload(std::string body, const std::string& path = "/v1/classify") {
        return post(path, {k_auth, k_multipart}, std::move(body));
    }

    testing::SessionFixture sessions;
    std::shared_ptr<testing::RecordingBodies> bodies = std::make_shared<testing::RecordingBodies>();
    ServiceHandle handle;
    HttpThread thread;
    std::uint16_t port = 0;
    // Declared after sessions, which its initializer calls. It runs before SetUp, so the token is
    // stored before the server takes its first request.
    store::ExtensionSession session = sessions.paired(k_token);
};

TEST_F(Routes, UploadsCarryExactlyAnImageAndItsMetadata) {
    struct Row {
        const char* name;
        std::string body;
        long status;
        std::string path = "/v1/classify";
    };
    // The image holds a CRLF, two dashes and the first five characters of the boundary. A reader
    // must match the whole delimiter before it ends the part, or this image would be cut short.
    const std::string image = part("image", "\x89PNG\r\n--b0und");
    const std::string metadata = part("metadata", classify_metadata());
    const Row rows[] = {
        {"image first", image + metadata + closing(), 200},
        {"metadata first", metadata + image + closing(), 200},
        {"marks", part("metadata", mark_metadata()) + image + closing(), 200, "/v1/marks"},
        {"a third part", image + metadata + part("extra", "x") + closing(), 400},
        {"metadata twice", metadata + metadata + image + closing(), 400},
        {"no metadata", image + closing(), 400},
        {"no image: the gateway refuses", metadata + closing(), 400},
        {"no closing delimiter", image + metadata, 400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Reply reply = upload(row.body, row.path);
        EXPECT_EQ(reply.status, row.status);
        if (row.status == 400) {
            EXPECT_EQ(reply.body, error_body("invalid_request"));
        }
    }
    // The metadata is valid here; only the content type is wrong.
    EXPECT_EQ(post("/v1/classify", {k_auth, "Content-Type: application/json"}, classify_metadata()).status,
              400);
    // The answers that passed reached the service's bodies.
    EXPECT_EQ(bodies->started().size(), 2u);
    EXPECT_EQ(bodies->kinds.size(), 1u);
}

TEST_F(Routes, UploadsStopAtTheFirstByteOverALimit) {
    const std::string metadata = part("metadata", classify_metadata());
    const std::string image_head =
        "--" + k_boundary + "\r\nContent-Disposition: form-data; name=\"image\"\r\n\r\n";
    // At the limit: accepted.
    EXPECT_EQ(
        upload(metadata + image_head + std::string(k_upload_image_limit, 'i') + "\r\n" + closing()).status,
        200);
    // The metadata part has its own limit: one space too many is refused even though the image is
    // a single byte.
    EXPECT_EQ(upload(part("metadata", std::string(k_upload_metadata_limit + 1, ' ')) + part("image", "i") +
                     closing())
                  .body,
              error_body("payload_too_large"));

    // One byte over: answered while the rest of the declared body is still held back.
    const std::string sent = metadata + image_head + std::string(k_upload_image_limit + 1, 'i');
    testing::RawClient client(port);
    // Declares 1000 bytes more than it writes. A server that waited for the whole declared body
    // would never answer, so the 413 must come from counting the image bytes as they arrive.
    client.write("POST /v1/classify HTTP/1.1\r\nHost: 127.0.0.1\r\n" + k_auth + "\r\n" + k_multipart +
                 "\r\nContent-Length: " + std::to_string(sent.size() + 1000) + "\r\n\r\n" + sent);
    const std::string answer = client.read_answer();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
    EXPECT_NE(answer.find(error_body("payload_too_large")), std::string::npos);
}

TEST_F(Routes, DeclaredLengthsAboveTheLimitAreRefusedUnreadButOnlyAfterTheToken) {
    struct Row {
        const char* name;
        std::string head;
        std::string status_line;
    };
    // The lengths are written out, so a changed limit must be changed here too. The last two rows
    // also declare large bodies but carry no token, and their 401 shows that the token is judged
    // before the length.
    const Row rows[] = {
        {"upload one over",
         "POST /v1/classify HTTP/1.1\r\n" + k_auth + "\r\n" + k_multipart +
             "\r\nContent-Length: 12861441\r\n",
         "HTTP/1.1 413"},
        {"links one over", "POST /v1/links/check HTTP/1.1\r\n" + k_auth + "\r\nContent-Length: 262145\r\n",
         "HTTP/1.1 413"},
        {"upload without a token",
         "POST /v1/classify HTTP/1.1\r\n" + k_multipart + "\r\nContent-Length: 12861441\r\n", "HTTP/1.1 401"},
        {"heartbeat without a token", "POST /v1/extension/heartbeat HTTP/1.1\r\nContent-Length: 999999\r\n",
         "HTTP/1.1 401"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::RawClient client(port);
        // Completes the head and sends no body at all, so the answer can depend only on the head.
        client.write(row.head + "Host: 127.0.0.1\r\n\r\n");
        const std::string answer = client.read_answer();
        EXPECT_TRUE(answer.starts_with(row.status_line)) << answer.substr(0, 200);
    }
    // A declared length at the limit is read.
    const std::string body = part("metadata", classify_metadata()) + part("image", "i") + closing();
    // The filler brings the body up to the limit, the CRLF adds two bytes and substr(2) takes two
    // off again, so exactly the limit is sent. Multipart readers skip text before the first
    // delimiter, but that delimiter must start on a new line, hence the CRLF.
    const std::string padded = std::string(k_upload_total_limit - body.size(), 'p') + "\r\n" + body;
    EXPECT_EQ(upload(padded.substr(2)).status, 200);
}

TEST_F(Routes, AChunkedBodyIsRefusedOnceItPassesItsLimit) {
    const auto chunked = [&](std::size_t size) {
        // The size must be at least that of the heartbeat, because the subtraction is unsigned.
        std::string body = k_heartbeat + std::string(size - k_heartbeat.size(), ' ');
        testing::RawClient client(port);
        std::string request = "POST /v1/extension/heartbeat HTTP/1.1\r\nHost: 127.0.0.1\r\n" + k_auth +
                              "\r\nTransfer-Encoding: chunked\r\n\r\n";
        // No length is declared, so the server can find the excess only by counting. A size of
        // 65,536 makes sixteen chunks of 4096 bytes; 65,537 adds a seventeenth with one byte, and
        // that byte tips the answer to 413.
        for (std::size_t at = 0; at < body.size(); at += 4096) {
            const std::string piece = body.substr(at, 4096);
            char length[16];
            std::snprintf(length, sizeof length, "%zx\r\n", piece.size());
            request += length + piece + "\r\n";
        }
        client.write(request + "0\r\n\r\n");
        return client.read_answer();
    };
    EXPECT_TRUE(chunked(65'536).starts_with("HTTP/1.1 200"));
    const std::string refused = chunked(65'537);
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 413")) << refused.substr(0, 200);
}

TEST_F(Routes, TheBearerTokenIsCheckedBeforeAnythingElse) {
    const std::string long_token(256, 'L');
    sessions.paired(long_token, "inst-long");
    // Stored like the others, so the 401 for 257 bytes comes from the length of the token and not
    // from a missing row.
    sessions.paired(std::string(257, 'L'), "inst-longer");
    struct Row {
        const char* name;
        std::vector<std::string> headers;
        long status;
    };
    const Row rows[] = {
        {"the paired token", {k_auth}, 200},
        {"no token", {}, 401},
        {"lower-case scheme", {"Authorization: bearer " + k_token}, 401},
        {"blank token", {"Authorization: Bearer    "}, 401},
        {"unknown token", {"Authorization: Bearer nobody"}, 401},
        {"256 bytes", {"Authorization: Bearer " + long_token}, 200},
        {"257 bytes, though stored", {"Authorization: Bearer " + std::string(257, 'L')}, 401},
        {"a byte above 0x7E after the token", {"Authorization: Bearer " + k_token + "\xc3\xa9"}, 401},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* path : {"/v1/feedback", "/v1/classify"}) {
            // 70,000 spaces are too many for feedback but not for classify, where the missing
            // multipart type is what fails. The rows with a bad token get 401 on both paths, so
            // the body is not judged before the token.
            const Reply reply = post(path, row.headers, std::string(70'000, ' '));
            if (row.status == 200) {
                // Past the token, the body is what fails: too large, or not multipart.
                EXPECT_EQ(reply.status, std::string_view(path) == "/v1/feedback" ? 413 : 400);
            } else {
                EXPECT_EQ(reply.status, row.status);
                EXPECT_EQ(reply.body, error_body("unauthorized"));
            }
        }
    }
    // The lease route reads no body, so the one sent here changes nothing.
    EXPECT_EQ(send(port, Request{"GET", "/v1/extension/lease", {k_auth}, "ignored"}).status, 200);

    // Rows changed behind the service's back are seen once its cache of known tokens is emptied.
    sessions.execute("UPDATE extension_sessions SET revoked_at = 1 WHERE installation_id = 'inst-1'");
    sessions.services->cache->forget_all();
    EXPECT_EQ(send(port, Request{"GET", "/v1/extension/lease", {k_auth}, {}}).status, 401);
    // With the table gone the token can be neither confirmed nor denied. The answer is a retryable
    // 500, not a 401 that would tell the client its token is bad.
    sessions.execute("DROP TABLE extension_sessions");
    const Reply unreadable = send(port, Request{"GET", "/v1/extension/lease", {k_auth}, {}});
    EXPECT_EQ(unreadable.status, 500);
    EXPECT_EQ(unreadable.body, error_body("internal", true));
}

TEST_F(Routes, FallbacksAnswerWithoutTokenOrBody) {
    // No token is sent, yet the answer is 405 and not 401: the method is matched before
    // credentials are looked at.
    const Reply wrong_method = send(port, Request{"DELETE", "/v1/feedback", {}, {}});
    EXPECT_EQ(wrong_method.status, 405);
    EXPECT_EQ(wrong_method.body, error_body("invalid_request"));
    const Reply unknown = post("/v1/nothing", {}, std::string(100'000, ' '));
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, error_body("invalid_request"));
}

TEST_F(Routes, PairingNeedsAnExtensionOriginAndACode) {
    const std::string origin = "Origin: chrome-extension://abcdef";
    const auto pair = [&](std::vector<std::string> headers, std::string body) {
        return post("/v1/extension/pair", std::move(headers), std::move(body));
    };
    // This body is over the pairing limit as well, so the 403 shows that the origin is judged
    // before the size.
    EXPECT_EQ(pair({"Origin: https://example.test"}, std::string(70'000, ' ')).status, 403);
    EXPECT_EQ(pair({}, pair_json("123456")).status, 403);
    EXPECT_EQ(pair({"Origin: safari-web-extension://abc"}, pair_json("123456")).status, 403);
    EXPECT_EQ(pair({origin}, std::string(65'537, ' ')).status, 413);
    EXPECT_EQ(pair({origin}, "").status, 400);
    EXPECT_EQ(pair({origin}, pair_json("123456")).body, error_body("unauthorized"));

    observe::CaptureSink events;
    const std::string code(sessions.services->codes->issue(std::nullopt).value().text());
    // The code is good and the origin is allowed, but the family is Safari while allow_safari is
    // off. The code stays pending, which is why the Chrome pairing below can still use it.
    EXPECT_EQ(pair({origin}, pair_json(code, "safari")).status, 401);
    EXPECT_EQ(events.count("pair.failed"), 1u);
    EXPECT_EQ(sessions.services->codes->pending(), 1u);  // no pairing was tried

    // A stale token of an earlier pairing does not matter.
    const Reply paired = pair({origin, "Authorization: Bearer stale"}, pair_json(code));
    ASSERT_EQ(paired.status, 200);
    EXPECT_EQ(paired.header("cache-control"), "no-store");
    EXPECT_EQ(paired.header("content-type"), "application/json");
    const auto token_at = paired.body.find(R"("session_token":")");
    ASSERT_NE(token_at, std::string::npos);
    // The searched text, from its opening quote to the quote before the value, is 17 characters
    // long, so the token starts 17 past the match. It is 64 characters long.
    const std::string token = paired.body.substr(token_at + 17, 64);
    EXPECT_EQ(
        send(port, Request{"GET", "/v1/extension/lease", {"Authorization: Bearer " + token}, {}}).status,
        200);
    EXPECT_EQ(pair({origin}, pair_json(code)).status, 401);  // used once

    // allow_safari is set only in start(), so turning it on takes a restart. The code is then
    // issued from the same sessions as before.
    restart(true);
    const std::string safari_code(sessions.services->codes->issue(std::nullopt).value().text());
    EXPECT_EQ(pair({"Origin: safari-web-extension://abc"}, pair_json(safari_code, "safari")).status, 200);
}

TEST_F(Routes, TheConnectPageAndItsAssetsCarryThePageHeaders) {
    struct Row {
        const char* path;
        const char* content_type;
    };
    const Row rows[] = {
        {"/v1/extension/connect", "text/html; charset=utf-8"},
        {"/v1/extension/connect.css", "text/css; charset=utf-8"},
        {"/v1/extension/favicon.svg", "image/svg+xml"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // Open to any origin, without a token.
        const Reply reply = send(port, Request{"GET", row.path, {"Origin: https://example.test"}, {}});
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("content-type"), row.content_type);
        EXPECT_EQ(reply.header("cache-control"), "no-store");
        EXPECT_EQ(reply.header("referrer-policy"), "no-referrer");
        EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
        EXPECT_EQ(reply.header("content-security-policy"), std::string(k_connect_page_policy));
    }
}

// Each row of the route table, driven through the server and its handlers: the method and path are
// matched (another method is 405), the auth column decides whether a web page may call it, the body
// limit bounds a declared length, and the event it raises names the route.
TEST_F(Routes, EveryRowOfTheTableIsServedByItsPolicy) {
    // The expectations come from the table itself, so a new row is tested without a change here as
    // long as it follows the same policy.
    for (const RouteRow& row : k_route_table) {
        SCOPED_TRACE(std::string(row.name));
        const std::string method(row.method);
        const std::string path(row.path);
        // A GET row is tried with POST and any other row with GET. This needs a path to serve only
        // one of the two; a second row for the same path would turn the expected 405 into
        // something else.
        const std::string other = row.method == "GET" ? "POST" : "GET";
        EXPECT_EQ(send(port, Request{other, path, {k_auth}, {}}).status, 405);

        observe::CaptureSink events;
        // The valid token goes along with the web page's origin, so a 403 is due to the origin
        // alone.
        const Reply from_page =
            send(port, Request{method, path, {"Origin: https://example.test", k_auth}, {}});
        if (row.auth == RouteAuth::Open) {
            EXPECT_EQ(from_page.status, 200);
        } else {
            EXPECT_EQ(from_page.status, 403);
            EXPECT_EQ(from_page.body, error_body("unauthorized"));
        }
        const char* event = is_pairing_route(row) ? "http.pairing_request" : "http.request";
        const auto recorded = events.last(event);
        ASSERT_TRUE(recorded.has_value()) << event;
        EXPECT_EQ(recorded->fields.at("route").as_text(), row.name);

        if (!row.reads_body) continue;
        // Past the token (or, for pairing, the extension's origin), a declared length one over the
        // row's limit is refused unread; the limit itself is not.
        const std::string credential =
            row.auth == RouteAuth::Extension ? "Origin: chrome-extension://abcdef" : k_auth;
        // For the heartbeat this declares 65,537 and then 65,536 bytes, the two sides of its
        // limit.
        for (const std::uint64_t declared : {row.body_limit + 1, row.body_limit}) {
            SCOPED_TRACE(declared);
            testing::RawClient client(port);
            // Only the head is written. For the larger length an answer must come anyway; for the
            // smaller one the server keeps waiting for the body.
            client.write(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + credential + "\r\n" +
                         k_multipart + "\r\nContent-Length: " + std::to_string(declared) + "\r\n\r\n");
            if (declared > row.body_limit) {
                const std::string answer = client.read_answer();
                EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
                EXPECT_NE(answer.find(error_body("payload_too_large")), std::string::npos);
            } else {
                // Accepted for reading: the server holds the body's share of the budget until the
                // client gives up.
                EXPECT_TRUE(
                    testing::Runtime::eventually([&] { return handle.body_budget->used() == declared; }));
                client.close();
                // The budget must be back at zero before the next row, because the check above
                // compares it with one exact length.
                EXPECT_TRUE(testing::Runtime::eventually([&] { return handle.body_budget->used() == 0; }));
            }
        }
    }
}

}  // namespace
}  // namespace tamsel::api
