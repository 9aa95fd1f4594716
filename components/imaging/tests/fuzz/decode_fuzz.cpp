// Feeds arbitrary bytes to decode_image under the product's limits. Any crash, sanitizer report or
// allocation past the fuzzer's memory limit is a finding; so is a decoded image whose sizes break
// the limits or do not match its buffers, and a refusal without its display text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tamsel/imaging/decode.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void check_raster(const tamsel::imaging::Raster& r, const tamsel::imaging::DecodeLimits& limits) {
    check(r.width > 0 && r.height > 0 && r.width <= limits.max_dimension && r.height <= limits.max_dimension);
    check(std::uint64_t{r.width} * r.height <= limits.max_pixels);
    check(r.bytes.size() == std::size_t{r.width} * r.height * tamsel::imaging::pixel_bytes(r.layout));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tamsel::imaging::DecodeLimits limits;
    const auto decoded = tamsel::imaging::decode_image(std::span(data, size), limits);
    if (!decoded) {
        check(!tamsel::imaging::to_string(decoded.error()).empty());
        return 0;
    }
    check_raster(decoded->still, limits);
    check(decoded->frames.size() < limits.max_frames);
    for (const auto& frame : decoded->frames) {
        check_raster(frame, limits);
        check(frame.layout == tamsel::imaging::PixelLayout::Rgba8);
    }
    return 0;
}
