/*
 * Checks the pipe's wire format in both directions: frames with a four-byte length in front, the
 * request and response bodies inside them, and the exact error text for bytes or messages that are
 * refused. Frames written into a memory sink, or streams built by hand, are read back through a
 * source that returns arbitrary short pieces, so the reading code has to loop until it has what it
 * needs. Malformed bodies are put together byte by byte and given straight to the decoders, whose
 * errors are compared as display strings. The sizes and bytes written out as literals pin the
 * layout itself, which a round trip alone would not do if encoder and decoder changed together.
 */
#include "tamsel/inference/pipe_protocol.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "tamsel/core/testing/words.hpp"

namespace tamsel::inference {
namespace {

namespace text = malformed_text;
using Bytes = std::vector<std::uint8_t>;

// Hands out its bytes in pieces of random sizes, as a pipe may.
class ChoppedSource final : public ByteSource {
public:
    // The seed fixes the whole sequence of piece sizes, so a failing seed can be run again with
    // the same cuts.
    ChoppedSource(Bytes bytes, unsigned seed) : m_bytes(std::move(bytes)), m_random(seed) {}
    Result<std::size_t, PipeError> read_some(std::span<std::uint8_t> into) override {
        // A return of zero stands for the end of the stream. This test also keeps the range below
        // valid: past it both sizes are at least 1, so the upper bound is never under the lower
        // bound of 1.
        if (m_at == m_bytes.size() || into.empty()) return std::size_t{0};
        std::uniform_int_distribution<std::size_t> piece(1, std::min(into.size(), m_bytes.size() - m_at));
        const std::size_t n = piece(m_random);
        std::memcpy(into.data(), m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }
    // Counts the bytes handed out so far, which lets a test see whether a reader stopped where it
    // should or took bytes belonging to what follows.
    std::size_t consumed() const { return m_at; }

private:
    Bytes m_bytes;
    std::size_t m_at = 0;
    std::mt19937 m_random;
};

class MemorySink final : public ByteSink {
public:
    Result<void, PipeError> write_all(std::span<const std::uint8_t> bytes) override {
        written.insert(written.end(), bytes.begin(), bytes.end());
        return {};
    }
    Result<void, PipeError> flush() override {
        ++flushes;
        return {};
    }
    Bytes written;
    // Counted so that tests can hold write_frame to one flush per frame, however many writes the
    // frame takes.
    int flushes = 0;
};

// Lowest byte first, whatever the byte order of the machine: le32(10) gives 0a 00 00 00, and
// le32(4097) gives 01 10 00 00. The casts keep only the low eight bits of each shifted value.
Bytes le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// In the calls below a braced part lists its bytes, while parentheses give a count and a fill
// value: {2, 2} is the two bytes 2 and 2, and Bytes(9, 0) is nine zeros. Swapping the two forms
// changes the body without a compile error.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A body that decodes when it should not comes back as "accepted", so the comparison in the table
// tests fails with a readable text and the error of a successful result is never touched.
std::string decode_request_error(const Bytes& body) {
    auto decoded = decode_request(body);
    return decoded ? "accepted" : to_string(decoded.error());
}

std::string decode_response_error(const Bytes& body) {
    auto decoded = decode_response(body);
    return decoded ? "accepted" : to_string(decoded.error());
}

// Sends the expected words through the same error type and display as the real failure, so the
// tables need only the words and not the prefix that to_string puts around them.
std::string malformed_display(std::string_view what) { return to_string(malformed(what)); }

TEST(PipeFrame, ReadsWhatWasWrittenInAnyPieces) {
    // The sizes cover a frame that is only a header, a body of a single byte, and 70,000 bytes,
    // whose length (0x11170) needs more than two bytes of the header.
    const Bytes bodies[] = {Bytes{}, Bytes{0x81}, Bytes(70'000, 0x5a)};
    MemorySink sink;
    for (const Bytes& body : bodies) ASSERT_TRUE(write_frame(sink, body));
    EXPECT_EQ(sink.flushes, 3);
    for (unsigned seed = 0; seed < 20; ++seed) {
        SCOPED_TRACE(seed);
        ChoppedSource source(sink.written, seed);
        for (const Bytes& body : bodies) {
            auto frame = read_frame(source);
            ASSERT_TRUE(frame) << to_string(frame.error());
            // An empty body and the end of the stream are different answers: the first frame here
            // holds a value that is an empty vector, while the read after the last frame succeeds
            // and holds no value.
            ASSERT_TRUE(frame->has_value());
            EXPECT_EQ(**frame, body);
        }
        auto end = read_frame(source);
        ASSERT_TRUE(end);
        EXPECT_FALSE(end->has_value()) << "a clean end between frames";
    }
}

TEST(PipeFrame, StreamFailures) {
    struct Row {
        const char* name;
        Bytes stream;
        std::string error;
        std::size_t consumed;
    };
    // The last column follows from the header's four bytes. The cut body gives 4 + 9 = 13, since
    // everything there is read before the end shows. A length over the limit stops at 4: it is
    // judged from the header alone, before room is made for a body or any of it is read.
    const Row rows[] = {
        {"one header byte", {0x01}, malformed_display(text::kHeaderEnded), 1},
        {"two header bytes", {0x01, 0x00}, malformed_display(text::kHeaderEnded), 2},
        {"three header bytes", {0x01, 0x00, 0x00}, malformed_display(text::kHeaderEnded), 3},
        {"a body cut short", cat({le32(10), Bytes(9, 0)}), "pipe error: the stream ended inside a frame", 13},
        {"one byte over the limit", cat({le32(kMaxFrameBody + 1), Bytes(8, 0)}),
         "frame of 67108865 bytes exceeds the limit", 4},
        {"a length of 4 GB", cat({le32(0xffff'ffff), Bytes(8, 0)}),
         "frame of 4294967295 bytes exceeds the limit", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChoppedSource source(row.stream, 7);
        auto frame = read_frame(source);
        ASSERT_FALSE(frame);
        EXPECT_EQ(to_string(frame.error()), row.error);
        EXPECT_EQ(source.consumed(), row.consumed) << "nothing read past the header of a refused frame";
    }
}

// Tests both sides of the boundary: 67,108,864 bytes are read, and one more is refused on writing.
TEST(PipeFrame, TheLimitItselfIsAllowed) {
    Bytes stream = cat({le32(kMaxFrameBody), Bytes(kMaxFrameBody, 0x11)});
    ChoppedSource source(std::move(stream), 3);
    auto frame = read_frame(source);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)->size(), kMaxFrameBody);

    MemorySink sink;
    const Bytes too_big(kMaxFrameBody + 1, 0);
    auto refused = write_frame(sink, too_big);
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_string(refused.error()), "frame of 67108865 bytes exceeds the limit");
    // The size has to be checked before the header goes out. A length already written with no body
    // behind it would leave the reader taking the next frame's bytes for this one's.
    EXPECT_TRUE(sink.written.empty());
}

TEST(PipeRequest, RoundTripsEveryMessage) {
    // The values sit at the edges of their fields: the largest 32-bit handle, negative and
    // smallest 64-bit token numbers, and a model with no bytes. The floats are exactly
    // representable, so plain equality is enough.
    const Request requests[] = {
        request::Handshake{1},
        request::OpenImageSession{7, ImageModel::NudeNet, ExecutionProvider::DirectMl, {1, 2, 3}},
        request::OpenImageSession{8, ImageModel::Marqo, ExecutionProvider::Cpu, {}},
        request::OpenTextSession{9, ExecutionProvider::CoreMl, {4, 5}},
        request::RunImage{3, {{0.5F, -1.0F, 2.0F, 3.25F}, {1, 1, 2, 2}}},
        request::RunText{4, {101, -2}, {1, 0}, {0, std::numeric_limits<std::int64_t>::min()}},
        request::CloseSession{0xffff'ffff},
    };
    for (const Request& sent : requests) {
        SCOPED_TRACE(static_cast<int>(tag_of(sent)));
        auto body = encode_request(sent);
        ASSERT_TRUE(body) << to_string(body.error());
        // The tag must be the first byte of the body, since the decoder picks the message type
        // from it. A round trip would not notice if both sides moved it.
        EXPECT_EQ(body->front(), static_cast<std::uint8_t>(tag_of(sent)));
        auto back = decode_request(*body);
        ASSERT_TRUE(back) << to_string(back.error());
        EXPECT_EQ(*back, sent);
    }
}

TEST(PipeRequest, SizesOfTheRealModelsRequests) {
    struct Row {
        const char* name;
        std::array<std::uint64_t, 4> dims;
        std::size_t body;
    };
    // An image run is 21 bytes of fields (tag 1, handle 4, four dimensions of 4) and 4 bytes per
    // value. For 384: 3 * 384 * 384 = 442,368 values, 1,769,472 bytes, and with the 21 that is
    // 1,769,493.
    constexpr Row rows[] = {
        {"Marqo at 384", {1, 3, 384, 384}, 1'769'493},
        {"NudeNet at 320", {1, 3, 320, 320}, 1'228'821},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        request::RunImage run{
            1, {std::vector<float>(row.dims[0] * row.dims[1] * row.dims[2] * row.dims[3]), row.dims}};
        auto body = encode_request(run);
        ASSERT_TRUE(body);
        EXPECT_EQ(body->size(), row.body);
    }
    for (const std::size_t tokens : {std::size_t{1}, std::size_t{128}, kMaxTokens}) {
        SCOPED_TRACE(tokens);
        const std::vector<std::int64_t> list(tokens, 1);
        auto body = encode_request(request::RunText{1, list, list, list});
        ASSERT_TRUE(body);
        // The 9 bytes are tag, handle and token count; the 24 are one 64-bit number from each of
        // the three lists. With 128 tokens the body is 9 + 3,072 = 3,081 bytes.
        EXPECT_EQ(body->size(), 9 + 24 * tokens);
        EXPECT_TRUE(decode_request(*body));
    }
}

TEST(PipeRequest, RefusesWhatCannotBeSent) {
    const std::vector<std::int64_t> too_many(kMaxTokens + 1, 0);
    struct Row {
        const char* name;
        Request request;
        std::string error;
    };
    // Dimensions are 64 bits wide in memory and 32 on the pipe. Cut to 32 bits, 2^32 would become
    // 0 and agree with the empty value list, so it has to be refused by name. The two size rows
    // count the leading fields too: 4096 * 4097 values take 67,125,248 bytes and 21 more, and the
    // text model's 6 bytes of tag, handle and provider bring its body to one byte over the limit.
    const Row rows[] = {
        {"a dimension over 32 bits", request::RunImage{1, {{}, {1ULL << 32, 1, 1, 1}}},
         malformed_display("a tensor dimension does not fit in 32 bits")},
        {"values that do not match the shape", request::RunImage{1, {{1.0F}, {1, 1, 2, 2}}},
         malformed_display(text::kShapeMismatch)},
        {"an image over the frame limit",
         request::RunImage{1, {std::vector<float>(4096 * 4097), {1, 1, 4096, 4097}}},
         "frame of 67125269 bytes exceeds the limit"},
        {"no tokens", request::RunText{1, {}, {}, {}}, malformed_display(text::kTokenCount)},
        {"4,097 tokens", request::RunText{1, too_many, too_many, too_many},
         malformed_display(text::kTokenCount)},
        {"lists of different lengths", request::RunText{1, {1, 2}, {1}, {0, 0}},
         malformed_display("the token lists differ in length")},
        {"a model over the frame limit",
         request::OpenTextSession{1, ExecutionProvider::Cpu, Bytes(kMaxFrameBody - 5, 0)},
         "frame of 67108865 bytes exceeds the limit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto body = encode_request(row.request);
        ASSERT_FALSE(body);
        EXPECT_EQ(to_string(body.error()), row.error);
    }
}

TEST(PipeRequest, DecodingFailures) {
    const Bytes handle = le32(1);
    struct Row {
        const char* name;
        Bytes body;
        std::string_view error;
    };
    // Several rows fix which check comes first. A token count of 0 or 4097 is refused from the
    // count alone, though no list follows it. For an image run, whatever comes after the
    // dimensions counts as values, so one byte too many is a shape mismatch; a text run knows its
    // length from the count (24 bytes for one token), so its 25th byte is a trailing one.
    const Row rows[] = {
        {"empty body", {}, text::kTruncated},
        {"tag 0", {0}, text::kUnknownRequestTag},
        {"tag 7", cat({{7}, handle}), text::kUnknownRequestTag},
        {"a response tag", {0x81}, text::kUnknownRequestTag},
        {"handshake of 4 bytes", {1, 1, 0, 0}, text::kTruncated},
        {"handshake of 6 bytes", cat({{1}, handle, {0}}), text::kTrailingBytes},
        {"close of 6 bytes", cat({{6}, handle, {0}}), text::kTrailingBytes},
        {"close of 1 byte", {6}, text::kTruncated},
        {"open image without its model", cat({{2}, handle}), text::kTruncated},
        {"open image of model 2", cat({{2}, handle, {2, 2}}), text::kUnknownModel},
        {"open image without its provider", cat({{2}, handle, {1}}), text::kTruncated},
        {"open image on provider 3", cat({{2}, handle, {0, 3}}), text::kUnknownProvider},
        {"open text without its provider", cat({{3}, handle}), text::kTruncated},
        {"open text on provider 3", cat({{3}, handle, {3}}), text::kUnknownProvider},
        {"run image of 20 bytes", cat({{4}, handle, le32(1), le32(1), le32(1)}), text::kTruncated},
        {"run image whose shape overflows",
         cat({{4}, handle, le32(0xffff'ffff), le32(0xffff'ffff), le32(0xffff'ffff), le32(2)}),
         text::kShapeOverflows},
        {"run image with one value short",
         cat({{4}, handle, le32(1), le32(1), le32(1), le32(2), Bytes(4, 0)}), text::kShapeMismatch},
        {"run image with one byte over", cat({{4}, handle, le32(1), le32(1), le32(1), le32(1), Bytes(5, 0)}),
         text::kShapeMismatch},
        {"run text of 8 bytes", cat({{5}, handle, {1, 0, 0}}), text::kTruncated},
        {"run text of no tokens", cat({{5}, handle, le32(0)}), text::kTokenCount},
        {"run text of 4,097 tokens", cat({{5}, handle, le32(4097)}), text::kTokenCount},
        {"run text without its mask", cat({{5}, handle, le32(1), Bytes(8, 0)}), text::kTruncated},
        {"run text with its type ids short", cat({{5}, handle, le32(1), Bytes(23, 0)}), text::kTruncated},
        {"run text with a byte over", cat({{5}, handle, le32(1), Bytes(25, 0)}), text::kTrailingBytes},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decode_request_error(row.body), malformed_display(row.error));
    }
}

TEST(PipeRequest, ShapeOverflowIsFoundBeforeTheLength) {
    // 4 * 2^30 * 2^30 * 4 is 2^64, one past what 64 bits hold; the body is far too short, and still
    // the overflow is what is reported. Half of it fits and is a plain length mismatch.
    const Bytes body = cat({{4}, le32(1), le32(0x4000'0000), le32(0x4000'0000), le32(4), le32(1)});
    EXPECT_EQ(decode_request_error(body), malformed_display(text::kShapeOverflows));
    const Bytes fits = cat({{4}, le32(1), le32(0x4000'0000), le32(0x4000'0000), le32(2), le32(1)});
    EXPECT_EQ(decode_request_error(fits), malformed_display(text::kShapeMismatch));
}

// The bytes an image run puts on the pipe: the length, the tag, the handle, four 32-bit dimensions
// and the values as IEEE-754 singles, all little-endian. The frame that takes the tensor's values
// without a copy writes the same bytes as the body encode_request builds.
TEST(PipeRequest, AnImageRunsBytesOnThePipe) {
    const Bytes golden = {
        0x25, 0x00, 0x00, 0x00,                          // length 37
        0x04,                                            // RunImage
        0x03, 0x00, 0x00, 0x00,                          // handle 3
        0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // 1, 1,
        0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // 2, 2
        0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x80, 0xbf,  // 0.5, -1.0,
        0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x50, 0x40,  // 2.0, 3.25
    };
    const request::RunImage run{3, {{0.5F, -1.0F, 2.0F, 3.25F}, {1, 1, 2, 2}}};

    MemorySink whole;
    auto body = encode_request(run);
    ASSERT_TRUE(body);
    ASSERT_TRUE(write_frame(whole, *body));
    EXPECT_EQ(whole.written, golden);

    auto frame = encode_request_frame(run);
    ASSERT_TRUE(frame) << to_string(frame.error());
    // The head holds tag, handle and dimensions but not the length prefix. The length that
    // write_frame puts in front still has to cover head and values together, 21 + 16 = 37.
    EXPECT_EQ(frame->head.size(), 21u) << "only the leading fields are encoded into bytes";
    EXPECT_EQ(frame->values, run.tensor.data);
    MemorySink moved;
    ASSERT_TRUE(write_frame(moved, *frame));
    EXPECT_EQ(moved.written, golden);
    // Head and values may be written separately, but they are one frame and are flushed once.
    EXPECT_EQ(moved.flushes, 1);

    // Every other request goes through the frame path as its body.
    for (const Request& other : {Request(request::Handshake{1}), Request(request::CloseSession{9}),
                                 Request(request::RunText{4, {101}, {1}, {0}})}) {
        auto framed = encode_request_frame(other);
        ASSERT_TRUE(framed);
        EXPECT_EQ(framed->head, *encode_request(other));
        EXPECT_TRUE(framed->values.empty());
    }
    // And it refuses what encode_request refuses, with the same text.
    auto refused = encode_request_frame(request::RunImage{1, {{1.0F}, {1, 1, 2, 2}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_string(refused.error()), malformed_display(text::kShapeMismatch));
}

// read_request is read_frame then decode_request, in its answers, its errors and what it consumes,
// for image runs whose values it reads straight into the tensor and for everything else.
TEST(PipeRequest, ReadingARequestIsReadingItsFrameThenDecodingIt) {
    const Bytes handle = le32(1);
    const auto framed = [](const Bytes& body) {
        return cat({le32(static_cast<std::uint32_t>(body.size())), body});
    };
    std::vector<float> many(300'000);
    // Each value is different and exact as a float, so a piece read into the wrong place in the
    // tensor shows up in the comparison.
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<float>(i) * 0.25F;
    // 1 * 3 * 400 * 250 is 300,000, matching the number of values; their 1,200,000 bytes arrive in
    // many pieces.
    const Bytes big_run = *encode_request(request::RunImage{7, {many, {1, 3, 400, 250}}});
    struct Row {
        const char* name;
        Bytes stream;
    };
    const Row rows[] = {
        {"an image run",
         framed(*encode_request(request::RunImage{3, {{0.5F, -1.0F, 2.0F, 3.25F}, {1, 1, 2, 2}}}))},
        {"an image run over more than a megabyte", framed(big_run)},
        {"an image run of no values", framed(cat({{4}, handle, le32(1), le32(3), le32(0), le32(5)}))},
        {"two image runs", cat({framed(big_run), framed(*encode_request(request::CloseSession{2}))})},
        {"a handshake", framed(*encode_request(request::Handshake{1}))},
        {"an open with model bytes", framed(*encode_request(request::OpenImageSession{
                                         7, ImageModel::NudeNet, ExecutionProvider::Cpu, Bytes(5000, 9)}))},
        {"a clean end", {}},
        {"a header cut short", {0x01, 0x00}},
        {"a frame over the limit", cat({le32(kMaxFrameBody + 1), Bytes(8, 0)})},
        {"an image run cut inside its fields", cat({le32(21), Bytes{4}, handle, le32(1)})},
        {"an image run cut inside its values", Bytes(big_run.begin(), big_run.end() - 3)},
        {"an image run with one value short",
         framed(cat({{4}, handle, le32(1), le32(1), le32(1), le32(2), Bytes(4, 0)}))},
        {"an image run whose shape overflows",
         framed(cat({{4}, handle, le32(0xffff'ffff), le32(0xffff'ffff), le32(0xffff'ffff), le32(2)}))},
        {"an image run of 20 bytes", framed(cat({{4}, handle, le32(1), le32(1), le32(1)}))},
        {"an unknown tag", framed(cat({{9}, handle, Bytes(30, 0)}))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const unsigned seed : {1U, 2U, 3U}) {
            SCOPED_TRACE(seed);
            ChoppedSource expected_source(row.stream, seed);
            // The other seed cuts the same stream at different places, so the two readers have to
            // agree whatever pieces they are given.
            ChoppedSource source(row.stream, seed + 100);
            // Three rounds are enough for the longest row: two frames and then the clean end. An
            // error or an end leaves the loop early, after both readers have been held to the same
            // answer.
            for (int frame = 0; frame < 3; ++frame) {
                auto read = read_frame(expected_source);
                auto got = read_request(source);
                if (!read) {
                    ASSERT_FALSE(got);
                    EXPECT_EQ(to_string(got.error()), to_string(read.error()));
                    break;
                }
                if (!read->has_value()) {
                    ASSERT_TRUE(got) << to_string(got.error());
                    EXPECT_FALSE(got->has_value());
                    break;
                }
                auto decoded = decode_request(**read);
                if (!decoded) {
                    ASSERT_FALSE(got);
                    EXPECT_EQ(to_string(got.error()), to_string(decoded.error()));
                    break;
                }
                ASSERT_TRUE(got) << to_string(got.error());
                ASSERT_TRUE(got->has_value());
                EXPECT_EQ(**got, *decoded);
            }
            // This also holds after a decoding error. The row with one value short has a body of
            // 25 bytes, and read_request must take all 29 bytes of the frame although the shape
            // already shows the mismatch; bytes left behind would be read as the next header.
            EXPECT_EQ(source.consumed(), expected_source.consumed());
        }
    }
}

TEST(PipeResponse, RoundTripsEveryMessage) {
    // A tensor with no dimensions holds one value, because the empty product is 1, while a zero
    // among the dimensions means no values at all. Both shapes have to survive the trip.
    const Response responses[] = {
        response::HandshakeReply{1},
        response::HandshakeReply{2},
        response::Ack{},
        response::TensorReply{{}, {4.5F}},
        response::TensorReply{{1, 2}, {1.0F, -2.0F}},
        response::TensorReply{{1, 0, 3}, {}},
        response::ErrorReply{ErrorReplyKind::ProviderUnavailable, ExecutionProvider::CoreMl, ""},
        response::ErrorReply{ErrorReplyKind::LoadFailed, ExecutionProvider::DirectMl, "no good"},
        response::ErrorReply{ErrorReplyKind::BadRequest, ExecutionProvider::DirectMl,
                             "no such image session"},
        response::ErrorReply{ErrorReplyKind::RunFailed, ExecutionProvider::DirectMl, ""},
    };
    for (const Response& sent : responses) {
        SCOPED_TRACE(sent.index());
        auto body = encode_response(sent);
        ASSERT_TRUE(body) << to_string(body.error());
        auto back = decode_response(*body);
        ASSERT_TRUE(back) << to_string(back.error());
        EXPECT_EQ(*back, sent);
    }
}

TEST(PipeResponse, ErrorReplyMessagesAreCutAtACharacterBoundary) {
    std::string long_message;
    // 5000 / 3 + 1 is 1,667 signs, or 5,001 bytes. The cut keeps 1,365 whole signs, 4,095 bytes,
    // because one more would pass the limit and part of one would be invalid UTF-8. The 3 in the
    // body size is tag, kind and provider.
    for (int i = 0; i < 5000 / 3 + 1; ++i) long_message += "\xe2\x82\xac";  // the euro sign, 3 bytes
    auto body = encode_response(response::ErrorReply{ErrorReplyKind::RunFailed, {}, long_message});
    ASSERT_TRUE(body);
    EXPECT_EQ(body->size(), 3 + 4095u);
    auto back = decode_response(*body);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::get<response::ErrorReply>(*back).message.size(), 4095u);

    // A provider-unavailable reply carries no message, whatever it was given.
    auto provider = encode_response(
        response::ErrorReply{ErrorReplyKind::ProviderUnavailable, ExecutionProvider::Cpu, "x"});
    ASSERT_TRUE(provider);
    // Tag, kind 0 and the provider byte, which is 2 for Cpu; the "x" is gone.
    EXPECT_EQ(*provider, (Bytes{0x83, 0, 2}));

    // On reading, invalid UTF-8 is replaced and a long message is cut the same way.
    Bytes foreign = {0x83, 1, 9, 'a', 0xff, 'b'};
    auto repaired = decode_response(foreign);
    ASSERT_TRUE(repaired);
    // The byte 0xff cannot occur in UTF-8 and becomes U+FFFD, the bytes ef bf bd. The literal is
    // split because a hex escape takes every hex digit after it, and the letter b would be read as
    // part of the last one.
    EXPECT_EQ(std::get<response::ErrorReply>(*repaired).message,
              "a\xef\xbf\xbd"
              "b");
    Bytes oversized = {0x83, 3, 0};
    // The resize keeps the three leading bytes and fills in 5,000 letters of one byte each, so
    // here the cut lands exactly on the limit.
    oversized.resize(3 + 5000, 'z');
    auto cut = decode_response(oversized);
    ASSERT_TRUE(cut);
    EXPECT_EQ(std::get<response::ErrorReply>(*cut).message.size(), kMaxReplyMessage);
}

TEST(PipeResponse, DecodingFailures) {
    struct Row {
        const char* name;
        Bytes body;
        std::string_view error;
    };
    // Nine dimensions are refused from the count byte, before the missing dimensions are noticed.
    // A count of zero calls for one value, so a body that ends there is a shape mismatch and not
    // an empty tensor.
    const Row rows[] = {
        {"empty body", {}, text::kTruncated},
        {"a request tag", {1, 1, 0, 0, 0}, text::kUnknownResponseTag},
        {"tag 0x84", {0x84}, text::kUnknownResponseTag},
        {"handshake reply of 4 bytes", {0x80, 1, 0, 0}, text::kTruncated},
        {"handshake reply of 6 bytes", {0x80, 1, 0, 0, 0, 0}, text::kTrailingBytes},
        {"ack of 2 bytes", {0x81, 0}, text::kTrailingBytes},
        {"tensor reply of 1 byte", {0x82}, text::kTruncated},
        {"tensor reply of 9 dimensions", {0x82, 9}, text::kTooManyDims},
        {"tensor reply with a dimension short", cat({{0x82, 2}, le32(1), {1, 0}}), text::kTruncated},
        {"tensor reply whose shape overflows",
         cat({{0x82, 3}, le32(0xffff'ffff), le32(0xffff'ffff), le32(0xffff'ffff)}), text::kShapeOverflows},
        {"tensor reply of no dimensions and no value", {0x82, 0}, text::kShapeMismatch},
        {"tensor reply with a byte over", cat({{0x82, 1}, le32(1), Bytes(5, 0)}), text::kShapeMismatch},
        {"error reply of 1 byte", {0x83}, text::kTruncated},
        {"error reply of 2 bytes", {0x83, 1}, text::kTruncated},
        {"provider unavailable on provider 3", {0x83, 0, 3}, text::kUnknownProvider},
        {"error kind 4", {0x83, 4, 0}, text::kUnknownErrorKind},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decode_response_error(row.body), malformed_display(row.error));
    }
    // A provider byte out of range is ignored for the kinds that carry a message.
    EXPECT_EQ(decode_response_error({0x83, 2, 200, 'x'}), "accepted");
}

TEST(PipeResponse, RefusesWhatCannotBeSent) {
    struct Row {
        const char* name;
        Response response;
        std::string error;
    };
    // Nine dimensions of 1 match their single value, so the number of dimensions is the only thing
    // wrong in that row.
    const Row rows[] = {
        {"9 dimensions", response::TensorReply{std::vector<std::uint64_t>(9, 1), {1.0F}},
         malformed_display("a tensor has more than 8 dimensions")},
        {"a dimension over 32 bits", response::TensorReply{{1ULL << 32}, {}},
         malformed_display("a tensor dimension does not fit in 32 bits")},
        {"values that do not match the shape", response::TensorReply{{2}, {1.0F}},
         malformed_display(text::kShapeMismatch)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto body = encode_response(row.response);
        ASSERT_FALSE(body);
        EXPECT_EQ(to_string(body.error()), row.error);
    }
}

TEST(PipeWords, ErrorReplyKindsRoundTrip) {
    // The word for provider_unavailable stands first, the kind that goes out as 0 in the bytes
    // 0x83, 0, 2 above.
    core::testing::expect_words_in_order<ErrorReplyKind>(
        {"provider_unavailable", "load_failed", "bad_request", "run_failed"});
}

}  // namespace
}  // namespace tamsel::inference
