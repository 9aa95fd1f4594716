#pragma once
// Untrusted image bytes into pixels. The format comes from the leading bytes alone; every size is
// checked from the header before a pixel buffer exists, and the decoders get allocation limits of
// their own, so no input makes the program reserve more than the limits allow. Animated images
// keep an evenly spread sample of their frames. A failure returns nothing decoded.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/error.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/imaging/raster.hpp"

namespace tamsel::imaging {

struct DecodeLimits {
    std::uint64_t max_bytes = 12'582'912;
    std::uint64_t max_pixels = 40'000'000;  // of the still image and of an SVG raster
    std::uint64_t max_frames = 8;           // images kept, the still image included
    std::uint64_t kept_pixel_budget = 64'000'000;
    std::uint64_t max_decoded_frames = 1'000;
    std::uint64_t decoded_pixel_budget = 1'000'000'000;
    std::uint32_t max_dimension = 8'192;  // of either side

    friend bool operator==(const DecodeLimits&, const DecodeLimits&) = default;
};

enum class ImageFormat : std::uint8_t { Jpeg = 0, Png = 1, WebP = 2, Gif = 3, Avif = 4, Svg = 5 };
// The name messages show: "Jpeg", "Png", "WebP", "Gif", "Avif", "Svg".
[[nodiscard]] std::string_view to_string(ImageFormat format) noexcept;

struct DecodedImage {
    Raster still;
    std::vector<Raster> frames;  // further animation frames, 8-bit RGBA at the canvas size, in order
};

struct DecodeError {
    enum class Code : std::uint8_t {
        Empty = 0,               // "image is empty"
        TooLarge = 1,            // "image is {count} bytes, limit is {limit}"
        Unrecognised = 2,        // "unrecognised image format"
        Unsupported = 3,         // "{format} images cannot be decoded"
        DimensionsExceeded = 4,  // "image dimensions {width}x{height} exceed the limits"
        Decode = 5,              // "could not decode image: {message}"
        Svg = 6,                 // "could not rasterise SVG: {message}"
    };

    Code code = Code::Decode;
    std::uint64_t count = 0;                 // TooLarge
    std::uint64_t limit = 0;                 // TooLarge
    ImageFormat format = ImageFormat::Avif;  // Unsupported
    std::uint32_t width = 0;                 // DimensionsExceeded
    std::uint32_t height = 0;
    std::string message;  // Decode, Svg

    friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

[[nodiscard]] std::string to_string(const DecodeError& error);

[[nodiscard]] DecodeError empty_image();
[[nodiscard]] DecodeError dimensions_exceeded(std::uint32_t width, std::uint32_t height);
// What a decoder's own limit failure becomes: both dimensions at the 32-bit maximum.
[[nodiscard]] DecodeError decoder_limit_exceeded();
[[nodiscard]] DecodeError decode_failure(std::string message);
[[nodiscard]] DecodeError svg_failure(std::string message);

[[nodiscard]] std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> bytes) noexcept;

[[nodiscard]] Result<DecodedImage, DecodeError> decode_image(std::span<const std::uint8_t> bytes,
                                                             const DecodeLimits& limits);

// The still image in grey handed to the perceptual hash; its result unchanged.
[[nodiscard]] Result<domain::PerceptualHash, domain::Error> perceptual_hash_of_image(
    const DecodedImage& image);

// One animation decoder, read a frame at a time: a frame, none at the end, or the failure.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    [[nodiscard]] virtual Result<std::optional<Raster>, DecodeError> next() = 0;
};

enum class SkipFirst : std::uint8_t { No = 0, Yes = 1 };

// An evenly spread sample of the animation's frames followed by its last frame, within the kept
// and decoded budgets of `limits` for frames of width x height (the still image's size). The
// source is not read at all when the budgets leave no room for a further frame.
[[nodiscard]] Result<std::vector<Raster>, DecodeError> sample_frames(FrameSource& source, std::uint32_t width,
                                                                     std::uint32_t height,
                                                                     SkipFirst skip_first,
                                                                     const DecodeLimits& limits);

}  // namespace tamsel::imaging
