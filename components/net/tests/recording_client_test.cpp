#include "tamsel/net/testing/recording_client.hpp"

#include <gtest/gtest.h>

namespace tamsel::net {
namespace {

using testing::RecordingClient;

TEST(RecordingClient, RecordsRequestsAndHandsTheBodyOverInPieces) {
    RecordingClient client(
        [](const Request& request) -> Result<Reply, Error> {
            if (request.url.ends_with("/down")) return fail(Error{ErrorCode::TimedOut, "slow"});
            return Reply{.status = 206, .headers = {{"content-range", "bytes 2-9/10"}}, .body = "abcdefgh"};
        },
        3);
    auto opened = client.open(Request{.url = "https://a.test/f", .range_from = 2});
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)->status(), 206);
    ASSERT_NE((*opened)->header("content-range"), nullptr);
    std::vector<std::string> pieces;
    for (;;) {
        auto piece = (*opened)->next_piece();
        ASSERT_TRUE(piece);
        if (piece->empty()) break;
        // Copied into a string, so the comparison does not depend on how long the span stays
        // valid.
        pieces.emplace_back(reinterpret_cast<const char*>(piece->data()), piece->size());
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "def", "gh"}));

    auto failed = fetch(client, Request{.url = "https://a.test/down"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (Error{ErrorCode::TimedOut, "slow"}));

    // The request that failed is recorded as well, in call order.
    const std::vector<Request> requests = client.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range_from, 2u);
    EXPECT_EQ(requests[1].url, "https://a.test/down");
}

TEST(RecordingClient, AStopIsSeenAtOpenAndBetweenPieces) {
    // Pieces of one byte leave "yz" unread when the flag is set, so the next read cannot simply
    // reach the end.
    RecordingClient client([](const Request&) -> Result<Reply, Error> { return Reply{.status = 200, .body = "xyz"}; },
                           1);
    const CancelFlag cancel = cancel_flag_new();
    auto opened = client.open(Request{.url = "https://a.test/"}, stop_when(cancel));
    ASSERT_TRUE(opened);
    ASSERT_TRUE((*opened)->next_piece());
    cancel->store(true);
    auto next = (*opened)->next_piece();
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().code, ErrorCode::Cancelled);
    auto refused = client.open(Request{.url = "https://a.test/"}, stop_when(cancel));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::Cancelled);
}

TEST(ReadBody, TheLimitCountsEveryPiece) {
    RecordingClient client(
        [](const Request&) -> Result<Reply, Error> { return Reply{.status = 200, .body = std::string(10, 'q')}; }, 4);
    // Pieces of 4, 4 and 2 bytes add up to 4, 8 and 10. No single piece exceeds 9, so only a
    // running total can refuse the body at that limit.
    for (const std::size_t limit : {9u, 10u}) {
        SCOPED_TRACE(limit);
        auto reply = fetch(client, Request{.url = "https://a.test/"}, limit);
        EXPECT_EQ(reply.has_value(), limit == 10u);
        if (!reply) {
            EXPECT_EQ(reply.error().code, ErrorCode::BodyTooLarge);
        }
    }
}

}  // namespace
}  // namespace tamsel::net
