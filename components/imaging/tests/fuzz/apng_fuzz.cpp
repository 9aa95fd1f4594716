// Feeds arbitrary bytes to the PNG chunk walker alone. Any crash or sanitizer report is a finding;
// so is an accepted file whose frames leave the canvas or exceed the frame cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tamsel/imaging/apng.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint64_t kMaxFrames = 16;
    const auto png = tamsel::imaging::walk_png(std::span(data, size), kMaxFrames);
    if (!png) return 0;
    if (png->frames.size() > kMaxFrames || png->header.size() != 13) std::abort();
    for (const auto& frame : png->frames) {
        if (frame.width == 0 || frame.height == 0) std::abort();
        if (std::uint64_t{frame.x} + frame.width > png->width ||
            std::uint64_t{frame.y} + frame.height > png->height)
            std::abort();
        for (const auto piece : frame.data)
            if (piece.data() < data || piece.data() + piece.size() > data + size) std::abort();
    }
    return 0;
}
