/*
 * Reads the orientation value from an Exif block and rearranges a raster's pixels by that value.
 * The reader settles the byte order from the first two bytes, follows the offset at byte 4 to the
 * first directory and scans its entries for the orientation tag; anything malformed or absent
 * yields nullopt. The value it returns is 1 to 8 and can go straight to apply_orientation, which
 * hands the raster back unchanged for 1 or for a value out of range. Neither function keeps state
 * between calls.
 */
#include "tamsel/imaging/exif.hpp"

#include <cstring>
#include <utility>

namespace tamsel::imaging {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::size_t kEntryBytes = 12;

struct Tiff {
    std::span<const std::uint8_t> bytes;
    bool big_endian = false;

    // Subtracting from the size keeps a huge offset from wrapping the sum. With 20 bytes, at 14
    // and n 12, the test is 12 <= 6 and fails. u16 and u32 do no checking of their own, so call
    // this first.
    [[nodiscard]] bool has(std::size_t at, std::size_t n) const {
        return at <= bytes.size() && n <= bytes.size() - at;
    }
    [[nodiscard]] std::uint16_t u16(std::size_t at) const {
        return big_endian ? static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1])
                          : static_cast<std::uint16_t>(bytes[at + 1] << 8 | bytes[at]);
    }
    [[nodiscard]] std::uint32_t u32(std::size_t at) const {
        return big_endian ? (std::uint32_t{u16(at)} << 16 | u16(at + 2))
                          : (std::uint32_t{u16(at + 2)} << 16 | u16(at));
    }
};

}  // namespace

std::optional<std::uint8_t> read_exif_orientation(std::span<const std::uint8_t> exif) noexcept {
    static constexpr std::uint8_t kPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
    // TIFF offsets count from the byte-order mark, so the prefix has to go before any offset is
    // used. Input without the prefix is accepted too.
    if (exif.size() >= sizeof kPrefix && std::memcmp(exif.data(), kPrefix, sizeof kPrefix) == 0)
        exif = exif.subspan(sizeof kPrefix);
    if (exif.size() < 8) return std::nullopt;
    Tiff tiff{.bytes = exif, .big_endian = false};
    if (exif[0] == 'M' && exif[1] == 'M')
        tiff.big_endian = true;
    else if (exif[0] != 'I' || exif[1] != 'I')
        return std::nullopt;
    if (tiff.u16(2) != 42) return std::nullopt;
    const std::size_t ifd = tiff.u32(4);
    if (!tiff.has(ifd, 2)) return std::nullopt;
    const std::size_t entries = tiff.u16(ifd);
    for (std::size_t i = 0; i < entries; ++i) {
        // Entries follow the two-byte count: with the directory at 8, entry 1 starts at 8 + 2 + 12
        // = 22.
        const std::size_t at = ifd + 2 + i * kEntryBytes;
        if (!tiff.has(at, kEntryBytes)) return std::nullopt;
        if (tiff.u16(at) != kOrientationTag) continue;
        if (tiff.u16(at + 2) != kShortType || tiff.u32(at + 4) != 1) return std::nullopt;
        // A single short fills the first two bytes of the four-byte value field, whichever the
        // byte order.
        const std::uint16_t value = tiff.u16(at + 8);
        if (value < 1 || value > 8) return std::nullopt;
        return static_cast<std::uint8_t>(value);
    }
    return std::nullopt;
}

Raster apply_orientation(Raster raster, std::uint8_t orientation) {
    if (orientation < 2 || orientation > 8) return raster;
    const std::size_t w = raster.width;
    const std::size_t h = raster.height;
    const std::size_t bpp = pixel_bytes(raster.layout);
    // Orientations 5 to 8 exchange width and height.
    const bool transpose = orientation >= 5;
    const std::size_t ow = transpose ? h : w;
    const std::size_t oh = transpose ? w : h;
    std::vector<std::uint8_t> out(raster.bytes.size());
    // Walks the output and looks up each source pixel, so every output pixel is written once. For
    // orientation 6 on a 3 by 2 source the output is 2 by 3, and its (0, 0) comes from source (0,
    // 1), the bottom left.
    for (std::size_t y = 0; y < oh; ++y) {
        for (std::size_t x = 0; x < ow; ++x) {
            // The source pixel shown at (x, y) of the upright picture.
            std::size_t sx = 0;
            std::size_t sy = 0;
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    sy = y;
                    break;
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case 4:
                    sx = x;
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y;
                    sy = x;
                    break;
                case 6:
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;
                default:
                    sx = w - 1 - y;
                    sy = x;
                    break;  // 8
            }
            std::memcpy(out.data() + (y * ow + x) * bpp, raster.bytes.data() + (sy * w + sx) * bpp, bpp);
        }
    }
    raster.bytes = std::move(out);
    raster.width = static_cast<std::uint32_t>(ow);
    raster.height = static_cast<std::uint32_t>(oh);
    return raster;
}

}  // namespace tamsel::imaging
