#pragma once
// Feature sets as the model's arithmetic sees them: a ten-bit mask and its 0/1 indicator vector,
// and the score that scoring, training and evaluation share so that all three agree bit for bit.

#include <array>
#include <cmath>
#include <cstdint>

#include "tamsel/domain/feature.hpp"
#include "tamsel/personalization/logistic.hpp"

namespace tamsel::personalization {

using FeatureMask = std::uint16_t;
using Indicators = std::array<double, domain::kFeatureCount>;

inline constexpr FeatureMask k_nonsexual_bit = FeatureMask{1}
                                               << static_cast<unsigned>(domain::Feature::NonsexualContext);

inline FeatureMask feature_mask(const domain::FeatureSet& features) noexcept {
    FeatureMask mask = 0;
    for (domain::Feature f : features)
        mask = static_cast<FeatureMask>(mask | (FeatureMask{1} << static_cast<unsigned>(f)));
    return mask;
}

inline bool informative(FeatureMask mask) noexcept { return (mask & ~k_nonsexual_bit) != 0; }

inline Indicators indicators(FeatureMask mask) noexcept {
    Indicators x{};
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = ((mask >> i) & 1U) != 0 ? 1.0 : 0.0;
    return x;
}

// bias, then one fused multiply-add per feature index in order.
inline double linear_score(const std::array<double, domain::kFeatureCount>& weights, double bias,
                           const double* x) noexcept {
    double z = bias;
    for (std::size_t i = 0; i < weights.size(); ++i) z = std::fma(x[i], weights[i], z);
    return z;
}

inline double linear_score(const LogisticModel& model, const Indicators& x) noexcept {
    return linear_score(model.weights, model.bias, x.data());
}

// exp of a non-positive number only, so neither branch overflows.
inline double sigmoid(double z) noexcept {
    if (z >= 0.0) {
        const double e = std::exp(-z);
        return 1.0 / (1.0 + e);
    }
    const double e = std::exp(z);
    return e / (e + 1.0);
}

}  // namespace tamsel::personalization
