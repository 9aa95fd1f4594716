#pragma once
// The ratios the store's benchmarks report: each bench file registers its pairs of benchmark names.

#include "tamsel/bench/ratio_reporter.hpp"

#include <string>
#include <vector>

namespace tamsel::store::bench {

using tamsel::bench::Ratio;

std::vector<Ratio>& ratios();

// Registers a ratio at static initialisation: `static RatioRegistration r{{...}};`.
struct RatioRegistration {
    explicit RatioRegistration(Ratio ratio) { ratios().push_back(std::move(ratio)); }
};

}  // namespace tamsel::store::bench
