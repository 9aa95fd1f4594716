#pragma once
// The per-format decoders behind decode_image. Each is handed bytes that sniffed as its format,
// checks the header's size against the limits before it allocates pixels, and gives the still
// image with its frames.

#include <cstdint>
#include <span>
#include <utility>

#include "tamsel/core/result.hpp"
#include "tamsel/imaging/decode.hpp"

namespace tamsel::imaging::detail {

// Zero: Empty; above the side or pixel limit: DimensionsExceeded with the header's values.
[[nodiscard]] Result<void, DecodeError> check_header_size(std::uint64_t width, std::uint64_t height,
                                                          const DecodeLimits& limits);
// What a decoder may allocate for one image: max_pixels x 8 bytes, saturating.
[[nodiscard]] std::uint64_t allocation_limit(const DecodeLimits& limits) noexcept;

// An animation whose first frame, the still image, was read already from the same decoder: it is
// given again first, and the decoder goes on from there (one pass over the animation).
class AfterStill final : public FrameSource {
public:
    AfterStill(const Raster& still, FrameSource& rest) : m_still(still), m_rest(rest) {}
    Result<std::optional<Raster>, DecodeError> next() override {
        if (!m_given) {
            m_given = true;
            return std::optional<Raster>(m_still);
        }
        return m_rest.next();
    }

private:
    const Raster& m_still;
    FrameSource& m_rest;
    bool m_given = false;
};

[[nodiscard]] Result<DecodedImage, DecodeError> decode_jpeg(std::span<const std::uint8_t> bytes,
                                                            const DecodeLimits& limits);
[[nodiscard]] Result<DecodedImage, DecodeError> decode_png(std::span<const std::uint8_t> bytes,
                                                           const DecodeLimits& limits);
[[nodiscard]] Result<DecodedImage, DecodeError> decode_gif(std::span<const std::uint8_t> bytes,
                                                           const DecodeLimits& limits);
[[nodiscard]] Result<DecodedImage, DecodeError> decode_webp(std::span<const std::uint8_t> bytes,
                                                            const DecodeLimits& limits);
[[nodiscard]] Result<DecodedImage, DecodeError> decode_svg(std::span<const std::uint8_t> bytes,
                                                           const DecodeLimits& limits);

}  // namespace tamsel::imaging::detail

namespace tamsel::imaging::detail {
// The raster an SVG document of w x h pixels is drawn at.
[[nodiscard]] Result<std::pair<std::uint32_t, std::uint32_t>, DecodeError> svg_raster_size(
    double w, double h, const DecodeLimits& limits);
}  // namespace tamsel::imaging::detail
