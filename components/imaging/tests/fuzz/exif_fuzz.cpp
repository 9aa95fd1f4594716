// Feeds arbitrary bytes to the EXIF orientation reader alone, and turns a small picture by what it
// reads. Any crash or sanitizer report is a finding; so is a value outside 1 to 8, or a turned
// picture that lost pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tamsel/imaging/exif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto orientation = tamsel::imaging::read_exif_orientation(std::span(data, size));
    if (!orientation) return 0;
    if (*orientation < 1 || *orientation > 8) std::abort();
    tamsel::imaging::Raster raster{.width = 3,
                                   .height = 2,
                                   .layout = tamsel::imaging::PixelLayout::GreyAlpha8,
                                   .bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    const auto turned = tamsel::imaging::apply_orientation(raster, *orientation);
    if (turned.bytes.size() != raster.bytes.size() || std::uint64_t{turned.width} * turned.height != 6)
        std::abort();
    return 0;
}
