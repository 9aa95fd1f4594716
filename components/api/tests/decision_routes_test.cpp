// The decision bodies behind the service's own routes, over real loopback sockets: a paired
// session, multipart uploads and JSON bodies as the add-on sends them.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "decision_fixture.hpp"
#include "http_client.hpp"
#include "tamsel/api/routes.hpp"
#include "tamsel/api/server.hpp"
#include "tamsel/api/service_bodies.hpp"
#include "tamsel/api/sessions.hpp"
#include "tamsel/platform/random.hpp"
#include "tamsel/store/sessions.hpp"

namespace tamsel::api {
namespace {

using testing::Reply;
using testing::Request;

// The same text serves twice: SetUp stores only its SHA-256 in the session row, while the requests
// send it in clear as the bearer token.
constexpr std::string_view k_token = "token-of-the-test-session";
// Named in the Content-Type header and used to cut the body, so the two must agree, and it must
// not occur inside an uploaded image.
constexpr std::string_view k_boundary = "tamsel-test-boundary";

// Builds the body by hand: each part opens with the delimiter, a blank line ends its headers, and
// the last delimiter carries a trailing "--". The image goes in as raw bytes, which std::string
// keeps even when they include zeros.
std::string multipart(const std::string& metadata, const std::string& image) {
    const std::string delimiter = "--" + std::string(k_boundary);
    return delimiter + "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" + metadata + "\r\n" +
           delimiter + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"i\"\r\n\r\n" + image +
           "\r\n" + delimiter + "--\r\n";
}

// The hash is computed from the very bytes that are uploaded, so metadata and image agree. The
// address is pasted in without JSON escaping, so pass one without quotes or backslashes.
std::string classify_metadata(const std::string& image, const std::string& media_url) {
    return R"({"protocol_version":1,"media_url":")" + media_url +
           R"(","page_url":"https://pages.example.org/post/1","image_sha256":")" +
           protocol::protocol_sha256_hex(image) +
           R"(","payload":"original","context":{"title":"","description":"","nearby_text":"","alt_text":"",)"
           R"("hashtags":[]},"candidates":{"link_hrefs":[],"embed_urls":[],"redirect_targets":[],)"
           R"("destination_hints":[]}})";
}

// The idempotency key is fixed, so two marks sent in one test would carry the same key.
std::string mark_metadata(const std::string& image, const std::string& media_url) {
    return R"({"protocol_version":1,"idempotency_key":"0123456789abcdef0123456789abcdef","image_sha256":")" +
           protocol::protocol_sha256_hex(image) + R"(","payload":"original","media_url":")" + media_url +
           R"(","page_url":"https://pages.example.org/post/1"})";
}

class DecisionRoutes : public ::testing::Test {
protected:
    // Everything the server reads is in place before its thread starts: the state, then the
    // session services, the routes and the paired session. A failed ASSERT here makes gtest skip
    // the test body, though TearDown still runs.
    void SetUp() override {
        auto bodies = std::make_shared<DecisionBodies>(f.service, BodyHooks{});
        // Four permits and a queue of 32. Sixteen clients with one upload each in flight leave at
        // most twelve waiting, so the queue never fills.
        handle.state = make_service_state(bodies, 4, 32, f.clock);
        handle.state->sessions = std::make_shared<SessionServices>(
            SessionServices{f.store, f.faults, f.clock, platform::system_random(),
                            std::make_shared<PairingCodes>(f.clock, platform::system_random())});
        handle.routes = service_routes();
        store::NewExtensionSession session;
        session.installation_id = "install-1";
        session.token_sha256 = store::sha256_hex_of_token(k_token);
        session.browser_name = "Chromium";
        session.extension_version = "0.1.0";
        session.protocol_version = 1;
        ASSERT_TRUE(store::pair_extension_session(*f.store, session));
        // Port 0 lets the system pick a free port; the requests read the real one from
        // thread.address.
        auto spawned = spawn_http_thread(handle, SocketAddress{"127.0.0.1", 0, false});
        ASSERT_TRUE(spawned.has_value()) << to_string(spawned.error());
        thread = std::move(spawned).value();
    }
    // Stops the server while the fixture and the state are still alive, since gtest calls this
    // before the members are destroyed.
    void TearDown() override { stop_http_thread(thread); }

    Reply post(const std::string& path, const std::string& content_type, std::string body,
               const std::string& method = "POST") {
        return testing::send(thread.address.port, Request{method,
                                                          path,
                                                          {"Authorization: Bearer " + std::string(k_token),
                                                           "Content-Type: " + content_type},
                                                          std::move(body)});
    }
    Reply upload(const std::string& path, const std::string& metadata, const std::string& image) {
        return post(path, "multipart/form-data; boundary=" + std::string(k_boundary),
                    multipart(metadata, image));
    }

    // Declared first and so destroyed last: the state in the handle is built on this fixture's
    // service, store and clock.
    decision::testing::DecisionFixture f;
    ServiceHandle handle;
    HttpThread thread;
};

TEST_F(DecisionRoutes, AClassifyIsDecidedOnceAndItsRepeatReused) {
    const std::string image = decision::testing::picture(1);
    const std::string metadata = classify_metadata(image, "https://cdn.example.net/a.png");
    const Reply first = upload("/v1/classify", metadata, image);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_NE(first.body.find(R"("verdict":"allow")"), std::string::npos) << first.body;
    EXPECT_NE(first.body.find(R"("reason":"marqo_clearly_sfw")"), std::string::npos) << first.body;
    // 604800 seconds is seven days (7 * 86400).
    EXPECT_NE(first.body.find(R"("ttl_seconds":604800)"), std::string::npos) << first.body;

    const Reply repeat = upload("/v1/classify", metadata, image);
    ASSERT_EQ(repeat.status, 200);
    // Compared byte for byte, so the time to live must also come back unchanged.
    EXPECT_EQ(repeat.body, first.body);
    EXPECT_EQ(f.models->marqo_runs.load(), 1);

    const Reply lease = testing::send(
        thread.address.port,
        Request{"GET", "/v1/extension/lease", {"Authorization: Bearer " + std::string(k_token)}, {}});
    ASSERT_EQ(lease.status, 200);
    EXPECT_EQ(lease.header("cache-control"), "no-store");
    EXPECT_NE(lease.body.find(R"("lease_ms":5000)"), std::string::npos) << lease.body;
}

// Many more clients than permits, each on one kept connection as a browser keeps one: every upload
// waits its turn and every one is answered, the ones that queued included (an answer held up would
// time out here as status 0).
TEST_F(DecisionRoutes, SixteenClientsOverFourPermitsAreAllAnswered) {
    constexpr int k_clients = 16;
    constexpr int k_each = 8;
    std::vector<std::string> images;
    // Seeds 100 to 227, one for each of the 128 uploads.
    for (int i = 0; i < k_clients * k_each; ++i) images.push_back(decision::testing::picture(100 + i));
    // Sized before the threads start, and each thread writes only its own elements, so no lock is
    // needed. A leftover -1 means the upload never got a status, as distinct from the 0 of a
    // timeout.
    std::vector<long> statuses(images.size(), -1);
    std::vector<std::thread> clients;
    for (int c = 0; c < k_clients; ++c) {
        clients.emplace_back([&, c] {
            const auto kept = testing::kept_connection();
            for (int k = 0; k < k_each; ++k) {
                // Gives each client its own run of eight: client 3 takes 24 to 31, and its upload
                // k = 5 is number 29.
                const std::size_t i = static_cast<std::size_t>(c * k_each + k);
                const std::string url = "https://cdn.example.net/many-" + std::to_string(i) + ".png";
                const Request request{
                    "POST",
                    "/v1/classify",
                    {"Authorization: Bearer " + std::string(k_token),
                     "Content-Type: multipart/form-data; boundary=" + std::string(k_boundary)},
                    multipart(classify_metadata(images[i], url), images[i])};
                statuses[i] = testing::send_on(*kept, thread.address.port, request).status;
            }
        });
    }
    // The joins must come before the statuses are read; they make the threads' writes visible
    // here.
    for (auto& client : clients) client.join();
    for (std::size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], 200) << "upload " << i;
}

TEST_F(DecisionRoutes, WhilePausedClassifyIsRefusedButMarksRunAndABadLookupIsABadRequest) {
    f.paused = true;
    const std::string image = decision::testing::picture(2);
    const Reply refused =
        upload("/v1/classify", classify_metadata(image, "https://cdn.example.net/b.png"), image);
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.body.find(R"("code":"paused")"), std::string::npos) << refused.body;
    // The refusal came before the model was run.
    EXPECT_EQ(f.models->marqo_runs.load(), 0);

    const Reply marked = upload("/v1/marks", mark_metadata(image, "https://cdn.example.net/b.png"), image);
    EXPECT_EQ(marked.status, 200) << marked.body;
    EXPECT_NE(marked.body.find(R"("added")"), std::string::npos) << marked.body;

    // An empty entry list gets 400 even though the service is still paused, so the document is
    // checked before the pause; otherwise this would be a 503.
    const Reply lookup =
        post("/v1/decisions/lookup", "application/json", R"({"protocol_version":1,"entries":[]})");
    EXPECT_EQ(lookup.status, 400) << lookup.body;
}

// Nothing in the body names an installation, so the bearer token is the only link to one. The
// limit is tested from both sides: 201 entries are refused and 200 are taken.
TEST_F(DecisionRoutes, ASiteSnapshotIsTakenForTheSessionsInstallation) {
    std::string entries;
    for (int i = 0; i < 201; ++i) {
        if (i) entries += ",";
        entries +=
            R"({"key":"site)" + std::to_string(i) + R"(.example","scope":"domain","since":1700000000})";
    }
    const Reply refused = post("/v1/extension/sites", "application/json",
                               R"({"protocol_version":1,"revision":3,"entries":[)" + entries + "]}", "PUT");
    EXPECT_EQ(refused.status, 400) << refused.body;
    // Cuts at the comma before the last entry, leaving site0 to site199. Inside an entry a comma
    // is followed by a quote, so ",{" occurs only between entries.
    const std::string two_hundred = entries.substr(0, entries.rfind(",{"));
    const Reply taken = post("/v1/extension/sites", "application/json",
                             R"({"protocol_version":1,"revision":3,"entries":[)" + two_hundred + "]}", "PUT");
    EXPECT_EQ(taken.status, 200) << taken.body;
    EXPECT_NE(taken.body.find(R"("revision":3)"), std::string::npos) << taken.body;
}

}  // namespace
}  // namespace tamsel::api
