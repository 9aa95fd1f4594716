/*
 * Thins a stream of frames to an evenly spaced sample plus the last frame read, within the pixel
 * and frame budgets. Each frame waits in last until its successor arrives, and only then can it
 * enter the sample. When the sample overfills, the stride doubles and entries off the new stride
 * are dropped.
 */
#include <limits>
#include <utility>

#include "tamsel/imaging/decode.hpp"

namespace tamsel::imaging {

Result<std::vector<Raster>, DecodeError> sample_frames(FrameSource& source, std::uint32_t width,
                                                       std::uint32_t height, SkipFirst skip_first,
                                                       const DecodeLimits& limits) {
    std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels == 0) pixels = 1;
    const std::uint64_t kept = std::min(limits.kept_pixel_budget / pixels, limits.max_frames);
    const std::uint64_t decoded = std::min(limits.decoded_pixel_budget / pixels, limits.max_decoded_frames);
    if (kept < 2 || decoded == 0) return std::vector<Raster>{};

    // One place is set aside for the last frame and one is left unused here: kept 5 gives 3 slots
    // and up to 4 rasters.
    const std::uint64_t slots = kept - 2;
    std::uint64_t stride = 1;
    std::vector<std::pair<std::uint64_t, Raster>> sample;
    std::optional<std::pair<std::uint64_t, Raster>> last;
    std::uint64_t index = 0;
    std::uint64_t read = 0;
    while (true) {
        auto frame = TAMSEL_TRY(source.next());
        if (!frame) break;
        const std::uint64_t this_index = index++;
        ++read;
        if (!(this_index == 0 && skip_first == SkipFirst::Yes)) {
            auto previous = std::exchange(last, std::pair{this_index, std::move(*frame)});
            if (previous && slots != 0 && previous->first % stride == 0) {
                sample.push_back(std::move(*previous));
                while (sample.size() > slots) {
                    if (stride > std::numeric_limits<std::uint64_t>::max() / 2) break;
                    stride *= 2;
                    // With 2 slots, frames 0, 1, 2 shrink to 0, 2 at stride 2; adding 4 then
                    // leaves 0, 4 at stride 4.
                    std::erase_if(sample, [&](const auto& entry) { return entry.first % stride != 0; });
                }
            }
        }
        if (read >= decoded) break;
    }
    std::vector<Raster> out;
    out.reserve(sample.size() + 1);
    for (auto& entry : sample) out.push_back(std::move(entry.second));
    if (last) out.push_back(std::move(last->second));
    return out;
}

}  // namespace tamsel::imaging
