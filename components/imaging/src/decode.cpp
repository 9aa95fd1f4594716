/*
 * Decides what an image buffer is and hands it to the matching decoder. decode_image rejects empty
 * and oversized input first, sniffs the format from the bytes, and then dispatches. The error
 * builders here give failures one shape, which to_string turns into text. The detail functions at
 * the end hold the size arithmetic the decoders share.
 */
#include "tamsel/imaging/decode.hpp"

#include <fmt/format.h>

#include <cctype>
#include <cstring>
#include <limits>

#include "decoders.hpp"

namespace tamsel::imaging {
namespace {

constexpr std::size_t kSvgWindow = 2'048;

// The length test comes first, so a buffer too short for the text gives false and is not read.
bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

bool is_svg_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Accepts text whose first character, after an optional UTF-8 byte order mark and whitespace, is
// '<' and which has "<svg" in any letter case within the window. An XML declaration or comment may
// therefore come before the tag, as long as the whole tag lies in the first 2048 bytes counted
// from that '<'.
bool looks_like_svg(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    if (bytes.size() > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) at = 3;
    while (at < bytes.size() && is_svg_space(bytes[at])) ++at;
    const auto rest = bytes.subspan(at);
    if (rest.size() < 4 || rest[0] != '<') return false;
    const auto window = rest.subspan(0, std::min(rest.size(), kSvgWindow));
    constexpr std::string_view kTag = "<svg";
    for (std::size_t i = 0; i + kTag.size() <= window.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < kTag.size() && match; ++k) match = std::tolower(window[i + k]) == kTag[k];
        if (match) return true;
    }
    return false;
}

// Fields the code does not use keep their defaults, so two errors of the same kind compare equal
// under the defaulted operator==.
DecodeError with_code(DecodeError::Code code) {
    DecodeError error;
    error.code = code;
    return error;
}

}  // namespace

std::string_view to_string(ImageFormat format) noexcept {
    switch (format) {
        case ImageFormat::Jpeg:
            return "Jpeg";
        case ImageFormat::Png:
            return "Png";
        case ImageFormat::WebP:
            return "WebP";
        case ImageFormat::Gif:
            return "Gif";
        case ImageFormat::Avif:
            return "Avif";
        case ImageFormat::Svg:
            return "Svg";
    }
    return "unknown";
}

std::string to_string(const DecodeError& error) {
    switch (error.code) {
        case DecodeError::Code::Empty:
            return "image is empty";
        case DecodeError::Code::TooLarge:
            return fmt::format("image is {} bytes, limit is {}", error.count, error.limit);
        case DecodeError::Code::Unrecognised:
            return "unrecognised image format";
        case DecodeError::Code::Unsupported:
            return fmt::format("{} images cannot be decoded", to_string(error.format));
        case DecodeError::Code::DimensionsExceeded:
            return fmt::format("image dimensions {}x{} exceed the limits", error.width, error.height);
        case DecodeError::Code::Decode:
            return fmt::format("could not decode image: {}", error.message);
        case DecodeError::Code::Svg:
            return fmt::format("could not rasterise SVG: {}", error.message);
    }
    // Reached only by a value outside the enumeration, since each named code returns above.
    return error.message;
}

DecodeError empty_image() { return with_code(DecodeError::Code::Empty); }
DecodeError dimensions_exceeded(std::uint32_t width, std::uint32_t height) {
    auto error = with_code(DecodeError::Code::DimensionsExceeded);
    error.width = width;
    error.height = height;
    return error;
}
// In the message this reads 4294967295x4294967295, which stands for a size that is not known here.
DecodeError decoder_limit_exceeded() {
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    return dimensions_exceeded(kMax, kMax);
}
DecodeError decode_failure(std::string message) {
    auto error = with_code(DecodeError::Code::Decode);
    error.message = std::move(message);
    return error;
}
DecodeError svg_failure(std::string message) {
    auto error = with_code(DecodeError::Code::Svg);
    error.message = std::move(message);
    return error;
}

// The binary signatures are tried before the SVG search, which is looser and may scan the whole
// window. None of them starts with '<', so the order does not change which format wins.
std::optional<ImageFormat> sniff_format(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return ImageFormat::Jpeg;
    if (starts_with(bytes, 0, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
    if (starts_with(bytes, 0, "GIF87a") || starts_with(bytes, 0, "GIF89a")) return ImageFormat::Gif;
    // RIFF and ftyp are shared by other file types, so the four bytes at offset 8 decide. The size
    // test also makes the direct read of bytes[11] valid.
    if (bytes.size() >= 12) {
        if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return ImageFormat::WebP;
        if (starts_with(bytes, 4, "ftyp") && starts_with(bytes, 8, "avi") &&
            (bytes[11] == 'f' || bytes[11] == 's'))
            return ImageFormat::Avif;
    }
    if (looks_like_svg(bytes)) return ImageFormat::Svg;
    return std::nullopt;
}

Result<DecodedImage, DecodeError> decode_image(std::span<const std::uint8_t> bytes,
                                               const DecodeLimits& limits) {
    if (bytes.empty()) return fail(empty_image());
    // The limit is inclusive: with the default, 12582912 bytes pass and one more fails.
    if (bytes.size() > limits.max_bytes) {
        auto error = with_code(DecodeError::Code::TooLarge);
        error.count = bytes.size();
        error.limit = limits.max_bytes;
        return fail(std::move(error));
    }
    const auto format = sniff_format(bytes);
    if (!format) return fail(with_code(DecodeError::Code::Unrecognised));
    switch (*format) {
        case ImageFormat::Jpeg:
            return detail::decode_jpeg(bytes, limits);
        case ImageFormat::Png:
            return detail::decode_png(bytes, limits);
        case ImageFormat::Gif:
            return detail::decode_gif(bytes, limits);
        case ImageFormat::WebP:
            return detail::decode_webp(bytes, limits);
        case ImageFormat::Svg:
            return detail::decode_svg(bytes, limits);
        // AVIF is recognised but has no decoder, so it leaves the switch and is reported as
        // Unsupported, not Unrecognised.
        case ImageFormat::Avif:
            break;
    }
    auto unsupported = with_code(DecodeError::Code::Unsupported);
    unsupported.format = ImageFormat::Avif;
    return fail(std::move(unsupported));
}

// Only the still image counts; the further frames of an animation do not affect the hash.
Result<domain::PerceptualHash, domain::Error> perceptual_hash_of_image(const DecodedImage& image) {
    const auto grey = to_grey8(image.still);
    return domain::perceptual_hash(image.still.width, image.still.height, grey);
}

namespace detail {

Result<void, DecodeError> check_header_size(std::uint64_t width, std::uint64_t height,
                                            const DecodeLimits& limits) {
    if (width == 0 || height == 0) return fail(empty_image());
    // The sizes arrive as 64-bit values but the error stores 32 bits, so larger ones are capped
    // and do not wrap to a small, misleading number.
    const auto clip = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(
            std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
    };
    // The side tests run before the product. Sides that pass fit in 32 bits, so width * height
    // cannot overflow 64 bits. With the defaults, 8192x4882 (39993344 pixels) passes, while
    // 8192x4883 (40001536) fails although both sides are allowed.
    if (width > limits.max_dimension || height > limits.max_dimension || width * height > limits.max_pixels)
        return fail(dimensions_exceeded(clip(width), clip(height)));
    return {};
}

std::uint64_t allocation_limit(const DecodeLimits& limits) noexcept {
    constexpr std::uint64_t kBytesPerPixel = 8;
    const auto max = std::numeric_limits<std::uint64_t>::max();
    // Dividing the maximum first detects overflow before multiplying. The default 40000000 pixels
    // give 320000000 bytes.
    return limits.max_pixels > max / kBytesPerPixel ? max : limits.max_pixels * kBytesPerPixel;
}

}  // namespace detail
}  // namespace tamsel::imaging
