// The 64-bit perceptual hash: a 32x32 grid of cell means, the unnormalised 8x8 low-frequency
// corner of its two-dimensional DCT-II, and one bit per coefficient above the median.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "tamsel/domain/media.hpp"

namespace tamsel::domain {
namespace {

constexpr std::size_t kGrid = 32;
constexpr std::size_t kCorner = 8;
// Keeps the rounding residue of a flat image's transform from setting bits.
constexpr double kMedianMargin = 0.000001;

using Grid = std::array<std::array<double, kGrid>, kGrid>;
using CosineTable = std::array<std::array<double, kGrid>, kCorner>;

const CosineTable& cosine_table() {
    static const CosineTable table = [] {
        CosineTable t{};
        for (std::size_t k = 0; k < kCorner; ++k) {
            for (std::size_t n = 0; n < kGrid; ++n) {
                t[k][n] = std::cos(std::numbers::pi * static_cast<double>(2 * n + 1) * static_cast<double>(k) / 64.0);
            }
        }
        return t;
    }();
    return table;
}

// Cell bounds along one axis: [first, last) of the pixels covered by cell `index`, never empty.
struct Span {
    std::size_t first;
    std::size_t last;
};

Span cell_span(std::size_t index, std::size_t extent) {
    const std::size_t first = index * extent / kGrid;
    const std::size_t last = std::min(extent, std::max((index + 1) * extent / kGrid, first + 1));
    return {first, last};
}

void fill_grid(std::size_t width, std::size_t height, const std::uint8_t* luma, Grid& grid) {
    std::array<Span, kGrid> columns{};
    for (std::size_t c = 0; c < kGrid; ++c) columns[c] = cell_span(c, width);
    for (std::size_t r = 0; r < kGrid; ++r) {
        const Span rows = cell_span(r, height);
        // Integer sums are exact (at most 40 million pixels of 255 each stay far below 2^53), so
        // they equal the double accumulation of the luma values in row order.
        std::array<std::uint64_t, kGrid> sums{};
        for (std::size_t y = rows.first; y < rows.last; ++y) {
            const std::uint8_t* row = luma + y * width;
            for (std::size_t c = 0; c < kGrid; ++c) {
                std::uint64_t sum = 0;
                for (std::size_t x = columns[c].first; x < columns[c].last; ++x) sum += row[x];
                sums[c] += sum;
            }
        }
        for (std::size_t c = 0; c < kGrid; ++c) {
            const auto count = static_cast<double>((columns[c].last - columns[c].first) * (rows.last - rows.first));
            grid[r][c] = static_cast<double>(sums[c]) / count;
        }
    }
}

}  // namespace

Result<PerceptualHash, Error> perceptual_hash(std::size_t width, std::size_t height,
                                              std::span<const std::uint8_t> luma) {
    if (width == 0 || height == 0) return fail(Error{Error::Code::NoPixels, std::string(kNoPixelsText)});
    if (width > std::numeric_limits<std::size_t>::max() / height || luma.size() != width * height) {
        return fail(Error{Error::Code::DimensionMismatch, std::string(kDimensionMismatchText)});
    }

    Grid grid{};
    fill_grid(width, height, luma.data(), grid);
    const CosineTable& cosines = cosine_table();

    // Row pass: T[y][k] = sum over n of M[y][n] * C[k][n].
    std::array<std::array<double, kCorner>, kGrid> rows{};
    for (std::size_t y = 0; y < kGrid; ++y) {
        for (std::size_t k = 0; k < kCorner; ++k) {
            double sum = 0.0;
            for (std::size_t n = 0; n < kGrid; ++n) sum += grid[y][n] * cosines[k][n];
            rows[y][k] = sum;
        }
    }
    // Column pass: F[u][v] = sum over y of C[u][y] * T[y][v], stored at 8u + v.
    std::array<double, kCorner * kCorner> coefficients{};
    for (std::size_t u = 0; u < kCorner; ++u) {
        for (std::size_t v = 0; v < kCorner; ++v) {
            double sum = 0.0;
            for (std::size_t y = 0; y < kGrid; ++y) sum += cosines[u][y] * rows[y][v];
            coefficients[kCorner * u + v] = sum;
        }
    }

    std::array<double, kCorner * kCorner - 1> sorted{};
    std::copy(coefficients.begin() + 1, coefficients.end(), sorted.begin());
    std::sort(sorted.begin(), sorted.end());
    const double threshold = sorted[31] + kMedianMargin;

    std::uint64_t bits = 0;
    for (std::size_t i = 1; i < coefficients.size(); ++i) {
        if (coefficients[i] > threshold) bits |= std::uint64_t{1} << i;
    }
    return PerceptualHash{bits};
}

}  // namespace tamsel::domain
