/*
 * Turns a PNG byte buffer into views of the parts that decoding needs, copying no chunk data. A
 * single pass reads a chunk, checks its bounds and CRC, then files it by type. For an animation,
 * an fcTL chunk opens a pending frame, the data chunks after it add their spans, and the next fcTL
 * or the end of the walk closes it. The spans in the result point into the caller's buffer, which
 * must outlive them.
 */
#include "tamsel/imaging/apng.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <cstring>
#include <string_view>
#include <utility>

namespace tamsel::imaging {
namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
constexpr std::size_t kHeaderBytes = 13;
constexpr std::size_t kFrameControlBytes = 26;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Relies on the canvas size already being in png, which holds because IHDR must be the first
// chunk.
Result<ApngFrame, DecodeError> frame_control(std::span<const std::uint8_t> data, const PngStructure& png) {
    if (data.size() != kFrameControlBytes) return fail(decode_failure("fcTL chunk has the wrong length"));
    ApngFrame frame;
    frame.width = be32(data.data() + 4);
    frame.height = be32(data.data() + 8);
    frame.x = be32(data.data() + 12);
    frame.y = be32(data.data() + 16);
    const std::uint8_t dispose = data[24];
    const std::uint8_t blend = data[25];
    // Subtracting from the canvas instead of adding x and width keeps the test free of 32-bit
    // wraparound, and testing x first keeps the subtraction from going below zero. On a canvas 100
    // wide, x 60 with width 50 fails because 50 > 40.
    if (frame.width == 0 || frame.height == 0 || frame.x > png.width || frame.width > png.width - frame.x ||
        frame.y > png.height || frame.height > png.height - frame.y)
        return fail(decode_failure("animation frame lies outside the canvas"));
    if (dispose > 2 || blend > 1)
        return fail(decode_failure("animation frame has an unknown dispose or blend operation"));
    frame.dispose = static_cast<ApngDispose>(dispose);
    frame.blend = static_cast<ApngBlend>(blend);
    return frame;
}

}  // namespace

Result<PngStructure, DecodeError> walk_png(std::span<const std::uint8_t> bytes, std::uint64_t max_frames) {
    if (bytes.size() < kSignatureBytes ||
        std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", kSignatureBytes) != 0)
        return fail(decode_failure("not a PNG signature"));
    PngStructure png;
    std::optional<ApngFrame> pending;  // a frame control waiting for its data
    bool seen_image_data = false;
    bool in_image_data = false;  // the last chunk was IDAT
    bool ended = false;
    bool first = true;
    bool frames_full = false;
    std::size_t at = kSignatureBytes;
    // Closes the pending frame. One without data stays pending and is not stored. The frame after
    // the max_frames-th is dropped and sets frames_full, so with a limit of 8 the walk stops once
    // a ninth frame is complete.
    auto finish_frame = [&] {
        if (pending && !pending->data.empty()) {
            if (png.frames.size() < max_frames)
                png.frames.push_back(std::move(*pending));
            else
                frames_full = true;
            pending.reset();
        }
    };
    while (!ended && !frames_full) {
        // at never passes the end of the buffer, so the subtraction cannot wrap. A file without
        // IEND runs out of chunks and fails here.
        if (bytes.size() - at < kChunkOverhead) return fail(decode_failure("PNG file is truncated"));
        const std::uint32_t length = be32(bytes.data() + at);
        if (length > kMaxChunkLength || length > bytes.size() - at - kChunkOverhead)
            return fail(decode_failure("PNG chunk is truncated"));
        const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        const auto data = bytes.subspan(at + 8, length);
        const auto whole = bytes.subspan(at, length + kChunkOverhead);
        const std::uint32_t crc = be32(bytes.data() + at + 8 + length);
        // The CRC covers the type and the data but not the length field, hence length + 4 bytes
        // starting at the type.
        const auto computed = static_cast<std::uint32_t>(::crc32(0, bytes.data() + at + 4, length + 4));
        if (crc != computed) return fail(decode_failure(fmt::format("bad CRC in chunk {}", type)));
        at += whole.size();

        // The flag is cleared for each chunk and set again only by IDAT, so any other chunk ends
        // the run and a later IDAT is refused.
        const bool was_image_data = std::exchange(in_image_data, false);
        if (std::exchange(first, false)) {
            if (type != "IHDR" || length != kHeaderBytes)
                return fail(decode_failure("PNG file does not begin with IHDR"));
            png.header = data;
            png.width = be32(data.data());
            png.height = be32(data.data() + 4);
        } else if (type == "IDAT") {
            if (seen_image_data && !was_image_data)
                return fail(decode_failure("IDAT chunks are not consecutive"));
            seen_image_data = true;
            in_image_data = true;
            // Without an fcTL before it, the default image belongs to no frame and its data is not
            // collected.
            if (pending) pending->data.push_back(data);
        } else if (type == "PLTE" || type == "tRNS") {
            if (!seen_image_data) png.palette_chunks.push_back(whole);
        } else if (type == "eXIf") {
            if (!png.exif) png.exif = data;
        } else if (type == "acTL") {
            if (!seen_image_data) png.animated = true;
        } else if (type == "fcTL" && png.animated) {
            finish_frame();
            // A control before the image data makes the default image the first frame.
            if (!frames_full) pending = TAMSEL_TRY(frame_control(data, png));
        } else if (type == "fdAT" && png.animated) {
            if (length < 4) return fail(decode_failure("fdAT chunk has no sequence number"));
            if (pending && seen_image_data) pending->data.push_back(data.subspan(4));
        } else if (type == "IEND") {
            ended = true;
        }
    }
    finish_frame();
    if (!seen_image_data) return fail(decode_failure("PNG file has no image data"));
    return png;
}

}  // namespace tamsel::imaging
