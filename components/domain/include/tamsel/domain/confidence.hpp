#pragma once
// A number between 0 and 1 that a model or a rule attaches to a piece of evidence: a finite 32-bit
// float within [0, 1], both ends included (negative zero counts as 0).

#include <string>

#include "tamsel/core/result.hpp"

namespace tamsel::domain {

struct ConfidenceError {
    float value = 0.0F;  // the refused number

    friend bool operator==(const ConfidenceError& a, const ConfidenceError& b) {
        return a.value == b.value || (a.value != a.value && b.value != b.value);
    }
};

// "confidence must be finite and within [0, 1], got {}" with the number in plain decimal notation,
// the fewest digits that read back as the same float; NaN, inf and -inf for the special values.
[[nodiscard]] std::string to_string(const ConfidenceError& error);

class Confidence {
public:
    constexpr Confidence() noexcept = default;  // 0, a valid confidence
    [[nodiscard]] static Result<Confidence, ConfidenceError> make(float value) noexcept;

    [[nodiscard]] float value() const noexcept { return m_value; }

    friend bool operator==(const Confidence&, const Confidence&) = default;
    friend auto operator<=>(const Confidence&, const Confidence&) = default;

private:
    explicit Confidence(float value) noexcept : m_value(value) {}

    float m_value = 0.0F;
};

// A float in plain decimal notation with the fewest digits that read back as the same float.
[[nodiscard]] std::string plain_decimal(float value);

}  // namespace tamsel::domain
