/*
 * Converts rasters of any layout to 8-bit RGB, RGBA or grey, returning a new buffer and leaving
 * the input untouched. Common 8-bit layouts have direct loops; the remaining ones go pixel by
 * pixel through pixel_at(), which brings every layout to one 8-bit RGBA form. Pixels are taken as
 * tightly packed, with no padding between rows.
 */
#include "tamsel/imaging/raster.hpp"

#include <cstring>

namespace tamsel::imaging {
namespace {

// The samples of one pixel widened to 16 bits' range or kept at 8.
struct Pixel8 {
    std::uint8_t r, g, b, a;
};

// Rounds to the nearest 8-bit value: 128 gives 0, 129 gives 1 and 65535 gives 255. The resampler's
// eight_bit() uses the same formula, so a change here alone would make the two disagree.
std::uint8_t narrow16(std::uint16_t v) { return static_cast<std::uint8_t>((v * 255U + 32767U) / 65535U); }

Pixel8 pixel_at(const Raster& raster, std::size_t index) {
    const std::size_t channels = channels_of(raster.layout);
    const std::uint8_t* p = raster.bytes.data() + index * pixel_bytes(raster.layout);
    std::uint8_t s[4] = {0, 0, 0, 255};
    for (std::size_t c = 0; c < channels; ++c) {
        if (sample_bytes(raster.layout) == 2) {
            std::uint16_t v = 0;
            // Copied bytewise, so the sample needs no alignment; it is read in the machine's byte
            // order.
            std::memcpy(&v, p + 2 * c, 2);
            s[c] = narrow16(v);
        } else {
            s[c] = p[c];
        }
    }
    // One or two channels mean grey, repeated into r, g and b, with the second channel as alpha.
    // Layouts without alpha come out opaque.
    switch (channels) {
        case 1:
            return {s[0], s[0], s[0], 255};
        case 2:
            return {s[0], s[0], s[0], s[1]};
        case 3:
            return {s[0], s[1], s[2], 255};
        default:
            return {s[0], s[1], s[2], s[3]};
    }
}

Raster convert(const Raster& raster, PixelLayout layout) {
    if (raster.layout == layout) return raster;
    Raster out{.width = raster.width, .height = raster.height, .layout = layout, .bytes = {}};
    const std::size_t count = static_cast<std::size_t>(raster.width) * raster.height;
    // Channels equal bytes here because the target is 8-bit. The loops write at least three
    // samples per pixel, so `layout` must be Rgb8 or Rgba8.
    const std::size_t stride = channels_of(layout);
    out.bytes.resize(count * stride);
    // The common 8-bit cases directly; every other layout through the general path below.
    const std::uint8_t* in = raster.bytes.data();
    std::uint8_t* o = out.bytes.data();
    if (raster.layout == PixelLayout::Rgb8 && layout == PixelLayout::Rgba8) {
        for (std::size_t i = 0; i < count; ++i, in += 3, o += 4) {
            o[0] = in[0];
            o[1] = in[1];
            o[2] = in[2];
            o[3] = 255;
        }
        return out;
    }
    // Alpha is dropped, not blended: a transparent pixel keeps its stored colour, unlike in the
    // flattening onto white done for the nudenet tensor.
    if (raster.layout == PixelLayout::Rgba8 && layout == PixelLayout::Rgb8) {
        for (std::size_t i = 0; i < count; ++i, in += 4, o += 3) {
            o[0] = in[0];
            o[1] = in[1];
            o[2] = in[2];
        }
        return out;
    }
    if (raster.layout == PixelLayout::Grey8) {
        for (std::size_t i = 0; i < count; ++i, o += stride) {
            o[0] = o[1] = o[2] = in[i];
            if (stride == 4) o[3] = 255;
        }
        return out;
    }
    // Reached by grey with alpha and by the 16-bit layouts.
    for (std::size_t i = 0; i < count; ++i) {
        const Pixel8 p = pixel_at(raster, i);
        std::uint8_t* o = out.bytes.data() + i * stride;
        o[0] = p.r;
        o[1] = p.g;
        o[2] = p.b;
        if (stride == 4) o[3] = p.a;
    }
    return out;
}

}  // namespace

Raster to_rgb8(const Raster& raster) { return convert(raster, PixelLayout::Rgb8); }
Raster to_rgba8(const Raster& raster) { return convert(raster, PixelLayout::Rgba8); }

std::vector<std::uint8_t> to_grey8(const Raster& raster) {
    const std::size_t count = static_cast<std::size_t>(raster.width) * raster.height;
    std::vector<std::uint8_t> grey(count);
    // 8-bit layouts are read in place: a grey sample is its own luma, colour takes the weighted sum.
    const std::uint8_t* in = raster.bytes.data();
    switch (raster.layout) {
        case PixelLayout::Grey8:
            std::memcpy(grey.data(), in, count);
            return grey;
        // Takes the grey sample of each pair and ignores alpha.
        case PixelLayout::GreyAlpha8:
            for (std::size_t i = 0; i < count; ++i) grey[i] = in[2 * i];
            return grey;
        case PixelLayout::Rgb8:
        case PixelLayout::Rgba8: {
            const std::size_t stride = raster.layout == PixelLayout::Rgb8 ? 3 : 4;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* p = in + i * stride;
                // The weights add up to 1000 and the 500 rounds to nearest: white stays 255, and
                // pure red gives (76245 + 500) / 1000 = 76.
                grey[i] = static_cast<std::uint8_t>((299U * p[0] + 587U * p[1] + 114U * p[2] + 500U) / 1000U);
            }
            return grey;
        }
        default:
            break;
    }
    // The 16-bit layouts are narrowed to 8 bits before the sum. Grey ones need no case of their
    // own: with r = g = b = v the result is (1000v + 500) / 1000 = v.
    for (std::size_t i = 0; i < count; ++i) {
        const Pixel8 p = pixel_at(raster, i);
        grey[i] = static_cast<std::uint8_t>((299U * p.r + 587U * p.g + 114U * p.b + 500U) / 1000U);
    }
    return grey;
}

}  // namespace tamsel::imaging
