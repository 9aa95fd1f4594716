#pragma once
// The chunk structure of a PNG file, walked without decoding pixels: the header, the chunks the
// pixel data needs, the EXIF block, and for an animated PNG each frame's control record and its
// compressed data. Every chunk's length and CRC are checked; frames must lie inside the canvas.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/imaging/decode.hpp"

namespace tamsel::imaging {

enum class ApngDispose : std::uint8_t { None = 0, Background = 1, Previous = 2 };
enum class ApngBlend : std::uint8_t { Source = 0, Over = 1 };

struct ApngFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    ApngDispose dispose = ApngDispose::None;
    ApngBlend blend = ApngBlend::Source;
    // The zlib stream's pieces: IDAT data, or fdAT data after its sequence number.
    std::vector<std::span<const std::uint8_t>> data;
};

struct PngStructure {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> header;  // IHDR's 13 bytes
    // Chunks before the image data that decoding a frame needs (PLTE, tRNS), whole with length and CRC.
    std::vector<std::span<const std::uint8_t>> palette_chunks;
    std::optional<std::span<const std::uint8_t>> exif;
    bool animated = false;  // an acTL chunk is present
    // The animation's frames in order (the default image first when it has a frame control),
    // at most `max_frames` of them.
    std::vector<ApngFrame> frames;
};

[[nodiscard]] Result<PngStructure, DecodeError> walk_png(std::span<const std::uint8_t> bytes,
                                                         std::uint64_t max_frames);

}  // namespace tamsel::imaging
