/*
 * Multipart bodies are built as strings and pushed through the upload path: the boundary is read
 * from the content type, a splitter cuts the fed bytes into parts and hands them to a sink, and a
 * collector keeps the parts until they are taken. The order is feed, then finish, then take, and a
 * failure in one step ends the run. The same body is fed whole and in many small pieces, because
 * the result must not depend on where the input is cut. The collector is also driven directly, to
 * check its limits and the size of its image buffer.
 */
#include "tamsel/api/multipart.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tamsel::api {
namespace {

using protocol::ApiErrorCode;

constexpr std::string_view k_type = "multipart/form-data; boundary=XyZ-123";

// One part as it goes on the wire. Both fields are written as given, so a test can leave out the
// name, the headers or a colon.
struct Part {
    std::string headers;  // the lines after the delimiter, each ending in CR LF
    std::string bytes;
};

// The ordinary part with a quoted name. Tests that need malformed or unusual headers fill in Part
// themselves.
Part named(std::string_view name, std::string bytes) {
    return {"Content-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n", std::move(bytes)};
}

std::string body_of(const std::vector<Part>& parts, std::string_view boundary = "XyZ-123") {
    std::string body;
    for (const Part& part : parts) {
        body += "--" + std::string(boundary) + "\r\n" + part.headers + "\r\n" + part.bytes + "\r\n";
    }
    return body + "--" + std::string(boundary) + "--\r\n";
}

// The body through a splitter and a collector, cut into pieces of `piece` bytes (0: one piece).
Result<UploadParts, protocol::ApiError> split(std::string_view body, std::size_t piece = 0,
                                              std::string_view type = k_type) {
    const auto boundary = multipart_boundary(type);
    // A content type without a usable boundary gives the same error as a malformed body, so the
    // tables of refused bodies can hold both.
    if (!boundary) return fail(protocol::ApiError{ApiErrorCode::InvalidRequest, false});
    MultipartSplitter splitter(*boundary);
    UploadCollector collector;
    // The collector's own error comes first, since it says why a part was turned down. When it has
    // none, the splitter found the body malformed and the answer is InvalidRequest.
    const auto refused = [&] {
        return fail(collector.error().value_or(protocol::ApiError{ApiErrorCode::InvalidRequest, false}));
    };
    // The step must be above zero for the loop to advance. For an empty body it is 1, the loop
    // does not run, and finish alone judges the input.
    const std::size_t step = piece == 0 ? std::max<std::size_t>(body.size(), 1) : piece;
    for (std::size_t at = 0; at < body.size(); at += step) {
        if (!splitter.feed(body.substr(at, step), collector)) return refused();
    }
    // Feeding can succeed on a body that merely stops early, so the end of input has to be
    // announced before the parts are taken.
    if (!splitter.finish()) return refused();
    return collector.take();
}

// Type and parameter names match in any case, and a quoted value may hold a space or a colon. The
// length limit is tried on both sides: 70 characters pass and 71 do not. A refused type gives
// nullopt rather than an empty boundary.
TEST(MultipartBoundary, IsReadFromTheContentType) {
    struct Row {
        const char* name;
        std::string type;
        std::optional<std::string> boundary;
    };
    const Row rows[] = {
        {"plain", "multipart/form-data; boundary=abc", "abc"},
        {"quoted", "multipart/form-data; boundary=\"a b:c\"", "a b:c"},
        {"any case, other parameters", "Multipart/Form-Data; charset=utf-8; BOUNDARY=x-1", "x-1"},
        {"70 characters", "multipart/form-data; boundary=" + std::string(70, 'b'), std::string(70, 'b')},
        {"71 characters", "multipart/form-data; boundary=" + std::string(71, 'b'), std::nullopt},
        {"no boundary", "multipart/form-data", std::nullopt},
        {"empty boundary", "multipart/form-data; boundary=", std::nullopt},
        {"another type", "application/json; boundary=abc", std::nullopt},
        {"mixed, not a form", "multipart/mixed; boundary=abc", std::nullopt},
        {"line break inside", "multipart/form-data; boundary=\"a\r\nb\"", std::nullopt},
        {"unclosed quote", "multipart/form-data; boundary=\"abc", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(multipart_boundary(row.type), row.boundary);
    }
}

TEST(MultipartSplitter, GivesTheSamePartsHoweverTheBodyIsCut) {
    // Bytes that look like the start of a delimiter, inside and at the ends of the parts.
    const std::string tricky = "\r\n--XyZ-12\r\r\n-\r\n--XyZ-124x--\r";
    // Each near miss differs from the delimiter only late: --XyZ-12 is followed by CR, and
    // --XyZ-124 has a wrong last digit. Both parts end in CR, so the real delimiter follows as CR
    // CR LF and the first CR must stay in the part. The preamble has to be dropped.
    const std::string body = "preamble\r\n" + body_of({named("metadata", "{\"a\":1}" + tricky),
                                                       named("image", tricky + "\xff\r")});
    const auto whole = split(body);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->metadata, "{\"a\":1}" + tricky);
    EXPECT_EQ(whole->image, tricky + "\xff\r");
    // The delimiter with its leading CR LF is 11 bytes long, so these sizes include cuts at each
    // place inside it and pieces that hold it whole.
    for (std::size_t piece = 1; piece <= 40; ++piece) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(split(body, piece), whole);
    }
    // The fixed seed makes a failing round repeat with the same library. Unlike the loop above,
    // the piece size changes within one body.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        MultipartSplitter splitter("XyZ-123");
        UploadCollector collector;
        // The last step may carry the position past the end. The condition is checked before
        // substr, which would throw there, and substr itself shortens a piece that is too long.
        for (std::size_t at = 0; at < body.size();) {
            const std::size_t piece = std::uniform_int_distribution<std::size_t>(1, 16)(random);
            ASSERT_TRUE(splitter.feed(std::string_view(body).substr(at, piece), collector).has_value());
            at += piece;
        }
        ASSERT_TRUE(splitter.finish().has_value());
        EXPECT_EQ(collector.take(), whole);
    }
}

TEST(MultipartSplitter, ReadsPartsInEitherOrderWithOrWithoutAnImage) {
    const auto image_first = split(body_of({named("image", "IMG"), named("metadata", "{}")}));
    const auto metadata_first = split(body_of({named("metadata", "{}"), named("image", "IMG")}));
    ASSERT_TRUE(image_first.has_value());
    EXPECT_EQ(image_first, metadata_first);
    EXPECT_EQ(image_first->image, "IMG");
    // Only metadata: the image is left for the gateway to refuse.
    const auto alone = split(body_of({named("metadata", "{}")}));
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(alone->image, std::nullopt);
    // Empty parts, padding after a delimiter, other headers and a file name.
    const std::string padded =
        "--XyZ-123 \t\r\ncontent-type: image/png\r\ncontent-disposition: form-data; filename=\"a;b.png\"; "
        "name=image\r\n\r\n\r\n--XyZ-123\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n\r\n"
        "--XyZ-123--";
    // The semicolon inside the quoted file name must not end that parameter, and the unquoted name
    // after it must still be found. Each header block is followed directly by the CR LF of the
    // next delimiter, so both parts have no bytes. The closing delimiter has no line end after it.
    const auto empty = split(padded);
    ASSERT_TRUE(empty.has_value());
    // A part that was sent empty gives an empty string, while an image that was not sent gives
    // nullopt as above.
    EXPECT_EQ(empty->image, "");
    EXPECT_EQ(empty->metadata, "");
}

TEST(MultipartSplitter, RefusesBodiesThatAreNotTwoNamedParts) {
    struct Row {
        const char* name;
        std::string body;
        std::string_view type = k_type;
    };
    // The valid body that several rows damage. Dropping its last 4 bytes removes the two dashes
    // and the CR LF, which leaves an ordinary delimiter and no closing one.
    const std::string good = body_of({named("metadata", "{}"), named("image", "I")});
    const Row rows[] = {
        {"a third part", body_of({named("metadata", "{}"), named("image", "I"), named("extra", "x")})},
        {"metadata twice", body_of({named("metadata", "{}"), named("metadata", "{}"), named("image", "I")})},
        {"image twice", body_of({named("image", "I"), named("image", "I"), named("metadata", "{}")})},
        {"no metadata", body_of({named("image", "I")})},
        {"a name of another case", body_of({named("Image", "I"), named("metadata", "{}")})},
        {"a part without a name",
         body_of({{"Content-Disposition: form-data\r\n", "I"}, named("metadata", "{}")})},
        {"a part without headers", body_of({{"", "I"}, named("metadata", "{}")})},
        {"no closing delimiter", good.substr(0, good.size() - 4)},
        {"cut inside a part", good.substr(0, good.size() / 2)},
        {"empty body", ""},
        {"a header line without a colon", body_of({{"oops\r\n", "I"}, named("metadata", "{}")})},
        {"junk after a delimiter", "--XyZ-123x\r\n" + good},
        {"not multipart", good, "application/json"},
        {"another boundary", good, "multipart/form-data; boundary=other"},
        {"header block over its limit",
         body_of(
             {{"X-Long: " + std::string(k_part_header_limit, 'a') + "\r\n", "I"}, named("metadata", "{}")})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Whole, byte by byte and in sevens: a refusal, like a success, must not depend on the
        // cuts.
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            const auto result = split(row.body, piece, row.type);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), (protocol::ApiError{ApiErrorCode::InvalidRequest, false}));
        }
    }
}

// The collector is called here as a splitter would call it: begin, data in pieces, end. No
// multipart text is needed, so the sizes are exact.
TEST(UploadCollector, KeepsEachPartWithinItsLimitAndStopsAtTheFirstByteOver) {
    struct Row {
        const char* name;
        std::size_t image;
        std::size_t metadata;
        std::optional<ApiErrorCode> refused;
    };
    const Row rows[] = {
        {"both at their limits", k_upload_image_limit, k_upload_metadata_limit, std::nullopt},
        {"image one over", k_upload_image_limit + 1, 2, ApiErrorCode::PayloadTooLarge},
        {"metadata one over, small image", 3, k_upload_metadata_limit + 1, ApiErrorCode::PayloadTooLarge},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UploadCollector collector;
        std::size_t most_held = 0;
        bool accepted = true;
        const auto feed_part = [&](std::string_view name, std::size_t size) {
            // After a refusal nothing more is sent, so when the metadata is too long the image
            // part is not begun.
            if (!accepted) return;
            accepted = collector.part_begin(name);
            const std::string piece(64 * 1024, 'x');
            for (std::size_t sent = 0; accepted && sent < size; sent += piece.size()) {
                // The last piece is cut to what remains, so exactly size bytes are offered and a
                // part one byte over its limit fails on that byte.
                accepted = collector.part_data(
                    std::string_view(piece).substr(0, std::min(piece.size(), size - sent)));
                // Measured after each piece, the refused one included, so a collector that stored
                // first and checked later would show here.
                most_held = std::max(most_held, collector.held());
            }
            if (accepted) accepted = collector.part_end();
        };
        feed_part("metadata", row.metadata);
        feed_part("image", row.image);
        EXPECT_LE(most_held, k_upload_image_limit + k_upload_metadata_limit);
        auto parts = collector.take();
        if (row.refused) {
            ASSERT_FALSE(parts.has_value());
            EXPECT_EQ(parts.error(), (protocol::ApiError{*row.refused, false}));
            EXPECT_EQ(collector.held(), 0u);  // what was read is freed
        } else {
            ASSERT_TRUE(parts.has_value());
            EXPECT_EQ(parts->image->size(), row.image);
            EXPECT_EQ(parts->metadata.size(), row.metadata);
        }
    }
}

// The image part's buffer is made at the declared length, within the image's limit, so that a large
// image is not held in a buffer that doubled past it while it was read.
TEST(UploadCollector, ReadsTheImageIntoABufferOfTheDeclaredLength) {
    // The odd 17 bytes keep the size off a power of two. A buffer that doubled would grow to 4
    // MiB, well past the body's length, and fail the capacity check below.
    const std::string image(3 * 1024 * 1024 + 17, 'i');
    const std::string body = body_of({named("metadata", "{}"), named("image", image)});
    struct Row {
        const char* name;
        std::uint64_t declared;
        std::size_t most;  // the image buffer's largest allowed capacity
    };
    // The declared length is only a hint from the sender. In the second row it is 2^40 bytes, and
    // the buffer must stay at the image limit instead of following it.
    const Row rows[] = {
        {"the body's length", body.size(), body.size()},
        {"a length past the image's limit", std::uint64_t{1} << 40, k_upload_image_limit},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MultipartSplitter splitter("XyZ-123");
        UploadCollector collector(row.declared);
        for (std::size_t at = 0; at < body.size(); at += 16 * 1024)
            ASSERT_TRUE(splitter.feed(std::string_view(body).substr(at, 16 * 1024), collector));
        ASSERT_TRUE(splitter.finish());
        auto parts = collector.take();
        ASSERT_TRUE(parts);
        ASSERT_TRUE(parts->image);
        EXPECT_EQ(*parts->image, image);
        EXPECT_LE(parts->image->capacity(), row.most);
    }
}

// The part named extra is one the collector does not accept. Its refusal reaches the caller as
// Stopped, which differs from an error in the body's own form.
TEST(MultipartSplitter, StopsWhenItsSinkRefuses) {
    const std::string body = body_of({named("extra", "x"), named("metadata", "{}")});
    MultipartSplitter splitter("XyZ-123");
    UploadCollector collector;
    EXPECT_EQ(splitter.feed(body, collector).error(), MultipartError::Stopped);
    // Every later call fails the same way.
    EXPECT_EQ(splitter.feed("more", collector).error(), MultipartError::Stopped);
    // Finish must keep reporting the refusal, not a body that ended early.
    EXPECT_EQ(splitter.finish().error(), MultipartError::Stopped);
}

}  // namespace
}  // namespace tamsel::api
