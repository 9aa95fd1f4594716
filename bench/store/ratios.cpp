/*
 * Keeps the shared ratio list in a function-local static, so it exists before the first
 * registration, whatever the static initialisation order.
 */
#include "ratios.hpp"

namespace tamsel::store::bench {

std::vector<Ratio>& ratios() {
    static std::vector<Ratio> all;
    return all;
}

}  // namespace tamsel::store::bench
