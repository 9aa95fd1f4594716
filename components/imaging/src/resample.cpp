#include "resample.hpp"

#include <algorithm>
#include <cmath>

namespace tamsel::imaging::detail {
namespace {

double catmull_rom(double x) {
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

double triangle(double x) {
    x = std::abs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

}  // namespace

std::vector<Taps> resize_taps(std::size_t in, std::size_t out, std::size_t begin, std::size_t end,
                              Filter filter) {
    const double scale = static_cast<double>(in) / static_cast<double>(out);
    const double widen = std::max(scale, 1.0);
    const double support = (filter == Filter::CatmullRom ? 2.0 : 1.0) * widen;
    const auto kernel = filter == Filter::CatmullRom ? catmull_rom : triangle;
    std::vector<Taps> taps;
    taps.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const double centre = (static_cast<double>(i) + 0.5) * scale;
        const auto lo = static_cast<std::ptrdiff_t>(centre - support + 0.5);
        const auto hi = static_cast<std::ptrdiff_t>(centre + support + 0.5);
        const std::size_t first = static_cast<std::size_t>(std::max<std::ptrdiff_t>(lo, 0));
        const std::size_t last = std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(hi, 0)), in);
        std::vector<double> w;
        double sum = 0.0;
        for (std::size_t x = first; x < last; ++x) {
            const double v = kernel((static_cast<double>(x) - centre + 0.5) / widen);
            w.push_back(v);
            sum += v;
        }
        Taps t{.first = first, .weights = {}};
        t.weights.reserve(w.size());
        for (const double v : w) t.weights.push_back(static_cast<float>(sum != 0.0 ? v / sum : 0.0));
        taps.push_back(std::move(t));
    }
    return taps;
}

}  // namespace tamsel::imaging::detail
