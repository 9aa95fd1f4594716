/*
 * Tests the manifest check from the request to the saved state. Most tests run against a local
 * HTTPS feed that serves signed manifests, and look at the outcome, the changed state, the cached
 * file and the requests the feed saw. check_online may use both network and cache, while
 * check_offline is expected to send nothing. Fetching alone is also tested through a recording
 * client without a network. A theme throughout is that the stored tag and the cached manifest must
 * belong together.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "feed.hpp"
#include "tamsel/net/testing/recording_client.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/update/fetch.hpp"

namespace tamsel::update {
namespace {

namespace fs = std::filesystem;
using testing::Feed;
using testing::PayloadSpec;
using testing::Reply;
using testing::reply_of;
using testing::Request;
using testing::Signer;

constexpr std::string_view kManifestUrlPath = "/update/v1/stable.json";
// A fixed time, so that the expected check times can be worked out exactly.
constexpr std::int64_t kNow = 1'000'000;

// The first value sets the rollout bucket: 0.25 gives 25. The second sets the delay added to the
// next check: 0.5 gives 10800 seconds. Counting the first shows whether a bucket was drawn again.
struct CountingRandom {
    int first_draws = 0;
    RandomSource source() {
        // Both the count and the value come from one comma expression. The function holds a
        // pointer to this object, so the object must outlive the source it returns.
        return RandomSource{.first = [this] { return ++first_draws, 0.25; }, .second = [] { return 0.5; }};
    }
};

class CheckTest : public ::testing::Test {
protected:
    // The base address gets two extra slashes to show that they are trimmed. The manifest is
    // written with the plain origin, and its installer address must still match the one the engine
    // expects.
    CheckTest()
        : engine(engine_new(release_client_new(feed.origin() + "//", feed.ca_file()), {signer.trusted_key()},
                            folder.path() / "updates", Version{0, 1, 2}, PlatformChoice::WindowsX64)) {
        spec.base_url = feed.origin();
    }

    // Signs the spec as it is at the time of the call, so a test changes the manifest by editing
    // spec first. Comparing the cache with a later call relies on equal specs giving equal bytes.
    std::string manifest() const { return signer.envelope(spec.text()); }
    fs::path cache_path() const { return engine.folder / "manifest.json"; }
    std::optional<std::string> cached() const {
        auto text = platform::read_whole_file(cache_path());
        if (!text) return std::nullopt;
        return *text;
    }
    // The reply is copied into the handler and answers each request until the next call replaces
    // it.
    void serve(Reply reply) {
        feed.set_handler([reply](const Request&, Feed&) { return reply; });
    }

    // Members are initialised in the order they are declared. The engine is built from the feed,
    // the signer and the folder, so it has to come after them.
    Feed feed;
    Signer signer;
    platform::testing::TempFolder folder;
    UpdateEngine engine;
    PayloadSpec spec;
    CountingRandom random;
};

TEST_F(CheckTest, AFreshManifestIsCachedWithItsTagAndMovesTheState) {
    serve(reply_of(200, {{"ETag", "\"v1\""}}, manifest()));
    State state;
    const CheckOutcome outcome = check_online(engine, kNow, state, random.source());
    ASSERT_TRUE(std::holds_alternative<outcome::Available>(outcome));
    const Offer& offer = std::get<outcome::Available>(outcome).offer;
    EXPECT_EQ(offer.url, spec.url());
    EXPECT_EQ(offer.version, (Version{0, 2, 0}));
    EXPECT_EQ(state.etag, "\"v1\"");
    EXPECT_EQ(state.bucket, 25);
    EXPECT_EQ(state.highest_sequence, 5u);
    EXPECT_EQ(state.last_attempt_at, kNow);
    // One day is 86400 seconds, and the random 0.5 adds half of 21600.
    EXPECT_EQ(state.next_check_at, kNow + 86400 + 10800);
    EXPECT_EQ(state.offered_since, kNow);
    EXPECT_EQ(cached(), manifest());

    const std::vector<Request> requests = feed.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, kManifestUrlPath);  // one slash though the base had two
    EXPECT_EQ(requests[0].user_agent, "Tamsel");
    // The state holds no tag before the first check, so none may be sent.
    EXPECT_FALSE(requests[0].header("If-None-Match"));

    // The next check asks with the tag; 304 evaluates the cache and leaves it alone.
    feed.clear_requests();
    serve(reply_of(304));
    State again = state;
    // A value the check would not produce itself, so the later comparison shows that a continuing
    // offer keeps its first time.
    again.offered_since = 1;
    const CheckOutcome second = check_online(engine, kNow + 5, again, random.source());
    EXPECT_TRUE(std::holds_alternative<outcome::Available>(second));
    EXPECT_EQ(feed.requests().at(0).header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(again.etag, "\"v1\"");
    EXPECT_EQ(again.offered_since, 1);
    EXPECT_EQ(cached(), manifest());
    EXPECT_EQ(random.first_draws, 1);  // the bucket is drawn once
}

// The manifest request's bytes on the wire, without and with the cached tag.
TEST_F(CheckTest, TheManifestRequestBytesAreFixed) {
    // The Host header carries name and port without the scheme, and the port is known only once
    // the feed runs.
    const std::string host = feed.origin().substr(std::string_view("https://").size());
    const std::string head = fmt::format(
        "GET {} HTTP/1.1\r\nHost: {}\r\nUser-Agent: Tamsel\r\nAccept: */*\r\n", kManifestUrlPath, host);
    serve(reply_of(200, {{"ETag", "\"v1\""}}, manifest()));
    (void)fetch_manifest(engine, std::nullopt);
    (void)fetch_manifest(engine, std::string("\"v1\""));
    const std::vector<Request> requests = feed.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].head, head);
    // The tag adds one line after the others and changes nothing before it.
    EXPECT_EQ(requests[1].head, head + "If-None-Match: \"v1\"\r\n");
}

// Through the HTTP client's fake: the manifest's size limit, the tag only when it reads as text,
// the transport's own text for a failure, and a reserved host never asked.
TEST(FetchManifest, AnswersThroughAFakeClient) {
    auto http = std::make_shared<net::testing::RecordingClient>();
    ReleaseClient client = release_client_new("https://releases.example.test");
    // The fake replaces the real client before the engine is made from it, so none of these
    // requests reach a network.
    client.http = http;
    // Fetching neither checks signatures nor needs the cache folder, so an empty key list and a
    // folder that does not exist are enough.
    const UpdateEngine engine = engine_new(client, {}, "/nonexistent", Version{0, 1, 2}, PlatformChoice::WindowsX64);
    const auto answer = [&](net::Reply reply) {
        http->set_handler([reply](const net::Request&) -> Result<net::Reply, net::Error> { return reply; });
    };
    // The control character makes the tag unusable as text. The body is still accepted and just
    // the tag is dropped.
    answer(net::Reply{.status = 200, .headers = {{"etag", "\"t\x01\""}}, .body = "doc"});
    FetchedManifest got = fetch_manifest(engine, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<fetched::Body>(got));
    EXPECT_EQ(std::get<fetched::Body>(got).bytes, "doc");
    EXPECT_EQ(std::get<fetched::Body>(got).etag, std::nullopt);

    // One byte over the limit is refused. The expected message spells out 262144, so it has to
    // change together with kLargestManifest.
    answer(net::Reply{.status = 200, .headers = {}, .body = std::string(kLargestManifest + 1, 'x')});
    got = fetch_manifest(engine, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<fetched::Error>(got));
    EXPECT_EQ(std::get<fetched::Error>(got).message, "the manifest is longer than 262144 bytes");

    http->set_handler([](const net::Request&) -> Result<net::Reply, net::Error> {
        return fail(net::Error{net::ErrorCode::Transport, "Could not connect to server"});
    });
    got = fetch_manifest(engine, std::string("\"v1\""));
    ASSERT_TRUE(std::holds_alternative<fetched::Error>(got));
    EXPECT_EQ(std::get<fetched::Error>(got).message, "Could not connect to server");

    // The recorder keeps requests across the whole test: the first two were sent without a tag and
    // the third with one.
    const std::vector<net::Request> requests = http->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].url, "https://releases.example.test/update/v1/stable.json");
    EXPECT_TRUE(requests[0].headers.empty());
    EXPECT_EQ(requests[2].headers, (net::Headers{{"If-None-Match", "\"v1\""}}));

    ReleaseClient reserved = release_client_new("https://releases.tamsel.invalid");
    reserved.http = http;
    got = fetch_manifest(engine_new(reserved, {}, "/nonexistent", Version{0, 1, 2}, PlatformChoice::WindowsX64),
                         std::nullopt);
    ASSERT_TRUE(std::holds_alternative<fetched::Error>(got));
    EXPECT_EQ(std::get<fetched::Error>(got).message, "the release host's name is reserved and never resolves");
    // The count is still 3, which shows that the reserved name was refused before the client was
    // called.
    EXPECT_EQ(http->requests().size(), 3u);
}

// Sending a tag without a cached manifest could bring back a 304 with nothing to evaluate, so the
// tag is held back. If the host answers 304 anyway, the check counts as unreachable and the
// useless tag is cleared. The attempt is recorded, but no next check is set and no bucket is
// drawn.
TEST_F(CheckTest, NoTagIsSentWithoutACacheAndA304ThenClearsIt) {
    serve(reply_of(304));
    State state;
    state.etag = "\"v1\"";
    EXPECT_TRUE(
        std::holds_alternative<outcome::Unreachable>(check_online(engine, kNow, state, random.source())));
    EXPECT_FALSE(feed.requests().at(0).header("If-None-Match"));
    EXPECT_FALSE(state.etag);
    EXPECT_EQ(state.last_attempt_at, kNow);
    EXPECT_FALSE(state.next_check_at);
    EXPECT_EQ(random.first_draws, 0);
}

// The tag holds the UTF-8 bytes of an accented letter. The manifest is still used, but the old tag
// must go as well, since it describes an earlier body and not the one now cached.
TEST_F(CheckTest, ANonAsciiTagIsNotStored) {
    serve(reply_of(200, {{"ETag", "\"v\xc3\xa9\""}}, manifest()));
    State state;
    state.etag = "\"old\"";
    EXPECT_TRUE(
        std::holds_alternative<outcome::Available>(check_online(engine, kNow, state, random.source())));
    EXPECT_FALSE(state.etag);
}

TEST_F(CheckTest, ARefusedBodyIsNotCachedAndLosesItsTag) {
    // The old cache is not even a manifest, so finding it unchanged afterwards proves that the
    // refused body was not written over it.
    ASSERT_TRUE(write_file_atomic(engine.folder, "manifest.json", "old cache"));
    const Signer stranger;
    // Signed before the sequence is lowered, so the sequence is fine here and the unknown key is
    // the only fault. The replayed manifest is the reverse: a known key, but sequence 1 below the
    // stored 3.
    const std::string foreign = stranger.envelope(spec.text());
    spec.sequence = 1;
    const std::string replayed = manifest();
    struct Case {
        const char* name;
        std::string body;
        RejectReason reason;
    };
    for (const Case& c : {Case{"foreign signature", foreign, RejectReason::BadSignature},
                          Case{"replay", replayed, RejectReason::Replay}}) {
        serve(reply_of(200, {{"ETag", "\"new\""}}, c.body));
        State state;
        state.highest_sequence = 3;
        state.etag = "\"old\"";
        const CheckOutcome outcome = check_online(engine, kNow, state, random.source());
        ASSERT_TRUE(std::holds_alternative<outcome::Rejected>(outcome)) << c.name;
        EXPECT_EQ(std::get<outcome::Rejected>(outcome).reason, c.reason) << c.name;
        // Neither the new nor the old tag remains, so the next check asks for the full manifest
        // again.
        EXPECT_FALSE(state.etag) << c.name;
        EXPECT_EQ(state.highest_sequence, 3u) << c.name;
        EXPECT_FALSE(state.next_check_at) << c.name;
        EXPECT_EQ(cached(), "old cache") << c.name;
    }
}

// Here no complete answer arrived, so the tag and cache still belong together and are both kept. A
// 404 is told apart from the other failures as Unavailable; the rest count as Unreachable.
TEST_F(CheckTest, FailuresOfTheHostLeaveTagAndCache) {
    ASSERT_TRUE(write_file_atomic(engine.folder, "manifest.json", manifest()));
    Reply cut = reply_of(200, {{"ETag", "\"new\""}}, manifest());
    cut.drop_after = 10;
    // The target lies on the same feed, so following the redirect would show up as a second
    // request.
    Reply redirect = reply_of(302, {{"Location", feed.origin() + "/elsewhere.json"}});
    struct Case {
        const char* name;
        Reply reply;
        bool unavailable;
    };
    const std::vector<Case> cases = {
        {"404", reply_of(404), true},  {"500", reply_of(500), false},
        {"redirect", redirect, false}, {"262,145 bytes", reply_of(200, {}, std::string(262145, ' ')), false},
        {"cut body", cut, false},
    };
    for (const Case& c : cases) {
        serve(c.reply);
        // Cleared for each case so that the count below covers one check alone.
        feed.clear_requests();
        State state;
        state.etag = "\"old\"";
        const CheckOutcome outcome = check_online(engine, kNow, state, random.source());
        if (c.unavailable)
            EXPECT_TRUE(std::holds_alternative<outcome::Unavailable>(outcome)) << c.name;
        else
            EXPECT_TRUE(std::holds_alternative<outcome::Unreachable>(outcome)) << c.name;
        EXPECT_EQ(state.etag, "\"old\"") << c.name;
        EXPECT_FALSE(state.next_check_at) << c.name;
        EXPECT_EQ(cached(), manifest()) << c.name;
        EXPECT_EQ(feed.requests().size(), 1u) << c.name;  // the redirect is not followed
    }
    // 262,144 bytes are still read (and then refused as no manifest).
    serve(reply_of(200, {}, std::string(262144, ' ')));
    State state;
    const CheckOutcome outcome = check_online(engine, kNow, state, random.source());
    ASSERT_TRUE(std::holds_alternative<outcome::Rejected>(outcome));
    EXPECT_EQ(std::get<outcome::Rejected>(outcome).reason, RejectReason::Malformed);
}

TEST_F(CheckTest, AStalledBodyIsGivenUp) {
    // The stall bound is shortened for the test; the body pauses far longer after its first piece.
    engine.client.stall_timeout = std::chrono::seconds(1);
    // The size is below the manifest limit, so the failure can come only from the pause and not
    // from the length.
    Reply stalled = reply_of(200, {{"ETag", "\"v2\""}}, std::string(200000, ' '));
    stalled.pause_per_chunk = std::chrono::seconds(20);
    serve(stalled);
    State state;
    state.etag = "\"old\"";
    EXPECT_TRUE(
        std::holds_alternative<outcome::Unreachable>(check_online(engine, kNow, state, random.source())));
    // A stall is treated like other failures of the host, and the old tag is kept.
    EXPECT_EQ(state.etag, "\"old\"");
}

TEST_F(CheckTest, ACacheThatCannotBeWrittenDropsTheTagAndTheResultStands) {
    // The updates folder's place is taken by a file, so the cache cannot be written.
    ASSERT_TRUE(write_file_atomic(folder.path(), "updates", "not a folder"));
    serve(reply_of(200, {{"ETag", "\"v1\""}}, manifest()));
    State state;
    EXPECT_TRUE(
        std::holds_alternative<outcome::Available>(check_online(engine, kNow, state, random.source())));
    // A tag without its cached manifest would be of no use later, so it is dropped. The sequence
    // and the next check still move forward, because the manifest itself was accepted.
    EXPECT_FALSE(state.etag);
    EXPECT_EQ(state.highest_sequence, 5u);
    EXPECT_TRUE(state.next_check_at);
}

TEST_F(CheckTest, NotOfferedOutcomesAndNoKeys) {
    // The manifest names the version already running, which is no offer and ends the time an
    // earlier one was open.
    spec.version = "0.1.2";
    serve(reply_of(200, {}, manifest()));
    State state;
    state.offered_since = 5;
    const CheckOutcome none = check_online(engine, kNow, state, random.source());
    ASSERT_TRUE(std::holds_alternative<outcome::NotOffered>(none));
    EXPECT_EQ(std::get<outcome::NotOffered>(none).reason, NotOfferedReason::None);
    EXPECT_FALSE(state.offered_since);
    EXPECT_TRUE(state.next_check_at);

    spec.version = "0.2.0";
    // A halt is a pause, so the time since the first offer is kept, unlike above. The sequence
    // equals the one the first check stored, which is allowed.
    spec.halt = true;
    serve(reply_of(200, {}, manifest()));
    state.offered_since = 5;
    const CheckOutcome halted = check_online(engine, kNow, state, random.source());
    ASSERT_TRUE(std::holds_alternative<outcome::NotOffered>(halted));
    EXPECT_EQ(std::get<outcome::NotOffered>(halted).reason, NotOfferedReason::Halted);
    EXPECT_EQ(state.offered_since, 5);

    feed.clear_requests();
    // Without keys no manifest could be accepted, so the check ends before any request. The
    // attempt is still recorded.
    UpdateEngine keyless = engine;
    keyless.keys.clear();
    State fresh;
    const CheckOutcome no_keys = check_online(keyless, kNow, fresh, random.source());
    ASSERT_TRUE(std::holds_alternative<outcome::Rejected>(no_keys));
    EXPECT_EQ(std::get<outcome::Rejected>(no_keys).reason, RejectReason::NoKeys);
    EXPECT_EQ(fresh.last_attempt_at, kNow);
    EXPECT_TRUE(feed.requests().empty());
}

TEST_F(CheckTest, TheOfflineCheckUsesTheStoredBucketOr100) {
    EXPECT_FALSE(check_offline(engine, kNow, {}));  // no cache
    spec.rollout_percent = 100;
    ASSERT_TRUE(write_file_atomic(engine.folder, "manifest.json", manifest()));
    State state;
    EXPECT_FALSE(check_offline(engine, kNow, state));
    state.bucket = 99;
    EXPECT_TRUE(check_offline(engine, kNow, state));
    spec.rollout_percent = 101;
    ASSERT_TRUE(write_file_atomic(engine.folder, "manifest.json", manifest()));
    EXPECT_TRUE(check_offline(engine, kNow, {}));
    // A new signer has a key the engine does not hold, so a cached manifest has its signature
    // checked again when it is read.
    ASSERT_TRUE(write_file_atomic(engine.folder, "manifest.json", Signer().envelope(spec.text())));
    EXPECT_FALSE(check_offline(engine, kNow, {}));
    EXPECT_TRUE(feed.requests().empty());
}

}  // namespace
}  // namespace tamsel::update

namespace tamsel::update {
namespace {

// The name is matched without regard to case or a trailing dot, and the bare top-level name counts
// too.
TEST(ReservedReleaseHost, IsNeverAskedFor) {
    platform::testing::TempFolder folder;
    for (const char* origin :
         {"https://releases.tamsel.invalid", "https://RELEASES.Tamsel.INVALID.", "https://invalid"}) {
        SCOPED_TRACE(origin);
        // The engine is given a key, so the check cannot end early for lack of one and the
        // reserved name alone explains the result.
        const UpdateEngine engine =
            engine_new(release_client_new(origin), {Signer().trusted_key()}, folder.path() / "updates",
                       Version{0, 1, 2}, PlatformChoice::WindowsX64);
        const FetchedManifest fetched = fetch_manifest(engine, std::nullopt);
        ASSERT_TRUE(std::holds_alternative<fetched::Error>(fetched));
        EXPECT_EQ(std::get<fetched::Error>(fetched).message,
                  "the release host's name is reserved and never resolves");
        State state;
        EXPECT_TRUE(std::holds_alternative<outcome::Unreachable>(check_online(
            engine, 1000, state, RandomSource{.first = [] { return 0.0; }, .second = [] { return 0.0; }})));
    }
}

}  // namespace
}  // namespace tamsel::update
