#pragma once
// The ratios the store's benchmarks report: each bench file registers its pairs of benchmark names.

#include <string>
#include <vector>

namespace tamsel::store::bench {

struct Ratio {
    std::string label;
    std::string measured;
    std::string baseline;
};

std::vector<Ratio>& ratios();

// Registers a ratio at static initialisation: `static RatioRegistration r{{...}};`.
struct RatioRegistration {
    explicit RatioRegistration(Ratio ratio) { ratios().push_back(std::move(ratio)); }
};

}  // namespace tamsel::store::bench
