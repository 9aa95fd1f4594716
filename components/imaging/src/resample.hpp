#pragma once
// A separable resize: per output coordinate a short list of input weights (the filter widened by
// the shrink factor when shrinking, normalised to sum 1), a vertical pass into 32-bit floats, then
// a horizontal pass rounded and clamped to the sample range.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamsel::imaging::detail {

enum class Filter : std::uint8_t { CatmullRom = 0, Triangle = 1 };

struct Taps {
    std::size_t first = 0;       // first input index
    std::vector<float> weights;  // for inputs first, first + 1, ...
};

// The taps of output coordinates [begin, end) of a resize from `in` to `out` samples.
[[nodiscard]] std::vector<Taps> resize_taps(std::size_t in, std::size_t out, std::size_t begin,
                                            std::size_t end, Filter filter);

}  // namespace tamsel::imaging::detail
