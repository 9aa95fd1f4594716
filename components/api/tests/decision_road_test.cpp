// The road of one classify, counted through the decoder fake and a watch on SHA-256: the bytes
// are hashed once where they arrive and decoded at most once, and only when the request gets past
// its marks, its page's overrides and the reuse of an earlier decision.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "decision_fixture.hpp"
#include "tamsel/api/flight.hpp"
#include "tamsel/api/gateway.hpp"

namespace tamsel::api {
namespace {

using decision::testing::DecisionFixture;
using decision::testing::picture;
using protocol::Reason;

constexpr std::string_view k_page = "https://pages.example.org/post/1";

// The bytes whose hashing is counted, and the count.
std::string g_watched;
std::atomic<int> g_watched_hashes{0};

void count_watched(std::span<const std::uint8_t> bytes) {
    if (bytes.size() == g_watched.size() && std::memcmp(bytes.data(), g_watched.data(), bytes.size()) == 0)
        ++g_watched_hashes;
}

// Counts the hashes of one image's bytes while it lives.
struct HashWatch {
    explicit HashWatch(std::string bytes) {
        g_watched = std::move(bytes);
        g_watched_hashes = 0;
        domain::watch_sha256(count_watched);
    }
    ~HashWatch() { domain::watch_sha256(nullptr); }
    HashWatch(const HashWatch&) = delete;
    HashWatch& operator=(const HashWatch&) = delete;
    [[nodiscard]] int hashes() const { return g_watched_hashes.load(); }
};

std::string metadata_json(const std::string& image, std::string_view media_url) {
    return R"({"protocol_version":1,"media_url":")" + std::string(media_url) + R"(","page_url":")" +
           std::string(k_page) + R"(","image_sha256":")" + protocol::protocol_sha256_hex(image) +
           R"(","payload":"original","context":{"title":"A walk","description":"","nearby_text":"",)"
           R"("alt_text":"hills","hashtags":[]},"candidates":{"link_hrefs":[],"embed_urls":[],)"
           R"("redirect_targets":[],"destination_hints":[]}})";
}

// The road from the gateway on, as the service walks it: decoding the upload, the in-flight keys,
// the decision.
decision::ClassifyOutcome through_the_gateway(DecisionFixture& f, const std::string& metadata,
                                              const std::string& image) {
    auto decoded = decode_gateway_request(protocol::GatewayKind::Classify, metadata, image);
    EXPECT_TRUE(decoded.has_value());
    if (!decoded) return fail(decoded.error());
    const auto& request = std::get<decision::ClassifyRequest>(*decoded);
    const auto keys = flight_keys(request, [](const decision::ClassifyRequest& r) { return r.context_key; });
    EXPECT_TRUE(keys.has_value());
    return decide(*f.service, request);
}

TEST(ClassifyRoad, AFirstSeenImageIsHashedOnceAndDecodedOnceAndARepeatIsNotDecoded) {
    DecisionFixture f;
    const std::string image = picture(11);
    const std::string metadata = metadata_json(image, "https://cdn.example.net/road.png");
    {
        const HashWatch watch(image);
        auto first = through_the_gateway(f, metadata, image);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->reason, Reason::MarqoClearlySfw);
        EXPECT_EQ(watch.hashes(), 1);
    }
    EXPECT_EQ(f.decoder->decodes.load(), 1);
    EXPECT_EQ(f.models->marqo_runs.load(), 1);

    // The repeat is answered from the earlier decision: its upload is hashed, nothing decoded.
    {
        const HashWatch watch(image);
        auto repeat = through_the_gateway(f, metadata, image);
        ASSERT_TRUE(repeat);
        EXPECT_EQ(repeat->reason, Reason::MarqoClearlySfw);
        EXPECT_EQ(watch.hashes(), 1);
    }
    EXPECT_EQ(f.decoder->decodes.load(), 1);
    EXPECT_EQ(f.models->marqo_runs.load(), 1);
}

TEST(ClassifyRoad, AMarkedImageOrOneBlockedByItsPageIsNeverDecoded) {
    DecisionFixture f;
    const std::string marked = picture(12);
    decision::MarkRequest mark;
    mark.metadata.protocol_version = 1;
    mark.metadata.idempotency_key = "0123456789abcdef0123456789abcdef";
    mark.metadata.image_sha256 = protocol::protocol_sha256_hex(marked);
    mark.metadata.media_url = "https://cdn.example.net/marked.png";
    mark.metadata.page_url = std::string(k_page);
    mark.image = marked;
    ASSERT_TRUE(decision::add_mark(*f.service, mark));

    const std::string blocked = picture(13, 40);
    protocol::FeedbackRequest hide;
    hide.protocol_version = 1;
    hide.idempotency_key = "0123456789abcdef0123456789abcde1";
    hide.action = protocol::FeedbackAction::Block;
    hide.image_sha256 = protocol::protocol_sha256_hex(blocked);
    hide.media_url = "https://cdn.example.net/hidden.png";
    hide.page_url = std::string(k_page);
    ASSERT_TRUE(decision::record_feedback_request(*f.service, hide));

    struct Row {
        const char* name;
        const std::string& image;
        std::string media_url;
        Reason reason;
    };
    for (const Row& row :
         {Row{"marked", marked, "https://cdn.example.net/marked.png", Reason::UserMarkedSafe},
          Row{"blocked by its address", blocked, "https://cdn.example.net/hidden.png",
              Reason::ManualBlock}}) {
        SCOPED_TRACE(row.name);
        const int decodes = f.decoder->decodes.load();
        const int runs = f.models->marqo_runs.load();
        const std::string metadata = metadata_json(row.image, row.media_url);
        const HashWatch watch(row.image);
        auto answer = through_the_gateway(f, metadata, row.image);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->reason, row.reason);
        EXPECT_EQ(watch.hashes(), 1);
        EXPECT_EQ(f.decoder->decodes.load(), decodes);
        EXPECT_EQ(f.models->marqo_runs.load(), runs);
    }
}

}  // namespace
}  // namespace tamsel::api
