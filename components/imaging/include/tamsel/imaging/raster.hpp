#pragma once
// A decoded picture in its decoder's own pixel layout: rows top to bottom, pixels left to right,
// channels interleaved, no row padding. Sixteen-bit samples are stored in host byte order.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamsel::imaging {

enum class PixelLayout : std::uint8_t {
    Grey8 = 0,
    GreyAlpha8 = 1,
    Rgb8 = 2,
    Rgba8 = 3,
    Grey16 = 4,
    GreyAlpha16 = 5,
    Rgb16 = 6,
    Rgba16 = 7,
};

[[nodiscard]] constexpr std::size_t channels_of(PixelLayout layout) noexcept {
    switch (layout) {
        case PixelLayout::Grey8:
        case PixelLayout::Grey16:
            return 1;
        case PixelLayout::GreyAlpha8:
        case PixelLayout::GreyAlpha16:
            return 2;
        case PixelLayout::Rgb8:
        case PixelLayout::Rgb16:
            return 3;
        case PixelLayout::Rgba8:
        case PixelLayout::Rgba16:
            return 4;
    }
    return 1;
}
[[nodiscard]] constexpr std::size_t sample_bytes(PixelLayout layout) noexcept {
    return static_cast<std::uint8_t>(layout) >= static_cast<std::uint8_t>(PixelLayout::Grey16) ? 2 : 1;
}
[[nodiscard]] constexpr std::size_t pixel_bytes(PixelLayout layout) noexcept {
    return channels_of(layout) * sample_bytes(layout);
}
[[nodiscard]] constexpr bool has_alpha(PixelLayout layout) noexcept { return channels_of(layout) % 2 == 0; }

struct Raster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::Rgb8;
    std::vector<std::uint8_t> bytes;  // width * height * pixel_bytes(layout)

    friend bool operator==(const Raster&, const Raster&) = default;
};

// The same picture as 8-bit RGB or RGBA: grey is repeated into the colour channels, 16-bit
// samples are scaled with rounding, and RGB gains an opaque alpha.
[[nodiscard]] Raster to_rgb8(const Raster& raster);  // alpha dropped
[[nodiscard]] Raster to_rgba8(const Raster& raster);
// ITU-R BT.601 luma of each pixel (alpha ignored), rounded.
[[nodiscard]] std::vector<std::uint8_t> to_grey8(const Raster& raster);

}  // namespace tamsel::imaging
