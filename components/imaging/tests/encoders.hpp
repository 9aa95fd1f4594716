#pragma once
// Test images written by the same libraries that decode them, plus a chunk-level PNG writer for
// animation chunks and hostile headers.

#include <cstdint>
#include <string>
#include <vector>

#include "tamsel/imaging/raster.hpp"

namespace tamsel::imaging::testing {

using Bytes = std::vector<std::uint8_t>;

// An RGB8 raster whose pixel (x, y) is f(x, y).
template <class F>
Raster rgb_raster(std::uint32_t w, std::uint32_t h, F f) {
    Raster r{.width = w, .height = h, .layout = PixelLayout::Rgb8, .bytes = {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto [red, green, blue] = f(x, y);
            r.bytes.push_back(red);
            r.bytes.push_back(green);
            r.bytes.push_back(blue);
        }
    return r;
}

// libjpeg; `exif` (a TIFF block) goes into an APP1 segment after "Exif\0\0".
Bytes encode_jpeg(const Raster& rgb_or_grey, int quality = 95, const Bytes& exif = {});
// libpng: any 8- or 16-bit layout; `interlace` selects Adam7; `exif` becomes an eXIf chunk.
Bytes encode_png(const Raster& raster, bool interlace = false, const Bytes& exif = {});
// libpng: a 1-bit grey picture of zeros, small however large it is.
Bytes encode_png_bilevel(std::uint32_t width, std::uint32_t height);
// giflib: RGBA8 frames of one size quantised to a fixed 256-colour palette (alpha 0 transparent).
Bytes encode_gif(const std::vector<Raster>& frames);
// libwebp: lossless still, or an animation of RGBA8 frames.
Bytes encode_webp(const Raster& raster, const Bytes& exif = {});
Bytes encode_animated_webp(const std::vector<Raster>& frames);

// A TIFF block with one Orientation entry, little- or big-endian.
Bytes exif_with_orientation(std::uint16_t orientation, bool big_endian = false);

// Chunk-level PNG writing.
void put_be32(Bytes& out, std::uint32_t v);
void put_chunk(Bytes& out, const std::string& type, const Bytes& data);
Bytes png_header(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type);
Bytes zlib_rows(const Raster& rgba8);  // filter 0 rows, deflated
// An APNG of RGBA8 frames (all at the canvas size); the first frame is the default image.
Bytes encode_apng(const std::vector<Raster>& frames);

}  // namespace tamsel::imaging::testing
