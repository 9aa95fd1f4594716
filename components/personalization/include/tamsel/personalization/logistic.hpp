#pragma once
// The preference model: a logistic regression over the ten decision features that estimates how
// likely this user is to hide an image showing a given set of features. It can only raise
// scrutiny; a set that holds nothing but `nonsexual_context` (or nothing) is never elevated.
//
// A model is a value: made by training or by reading its stored parameters, never changed
// afterwards, and safe to read from any thread.

#include <array>
#include <cstdint>
#include <string>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/domain/feature.hpp"
#include "tamsel/json/value.hpp"

namespace tamsel::personalization {

struct LogisticModel {
    std::array<double, domain::kFeatureCount> weights{};  // by feature index
    double bias = 0.0;
    double threshold = 0.5;  // strictly between 0 and 1; a score at or above it is elevated

    bool operator==(const LogisticModel&) const = default;
};

// True when the set holds a feature other than `nonsexual_context`.
[[nodiscard]] bool is_informative(const domain::FeatureSet& features) noexcept;

// The probability of rejection in [0, 1]: the bias plus the weights of the present features, in
// index order with one fused multiply-add each, through a sigmoid that cannot overflow.
[[nodiscard]] double logistic_score(const LogisticModel& model, const domain::FeatureSet& features) noexcept;
// False for a set that is not informative, whatever the score; else score >= threshold.
[[nodiscard]] bool logistic_elevated(const LogisticModel& model, const domain::FeatureSet& features) noexcept;

enum class ModelLoadErrorKind : std::uint8_t { NotAModel = 0, UnusableParameter = 1 };
constexpr auto enum_words(core::WordsOf<ModelLoadErrorKind>) {
    return core::word_table<ModelLoadErrorKind>("not_a_model", "unusable_parameter");
}

struct ModelLoadError {
    ModelLoadErrorKind kind = ModelLoadErrorKind::NotAModel;
    std::string reader_message;  // NotAModel: why the JSON reader refused the value

    bool operator==(const ModelLoadError&) const = default;
};

// "the stored model is not a preference model: {reader message}" or "the stored model has a
// parameter that is not usable".
[[nodiscard]] std::string to_string(const ModelLoadError& error);

// The parameters document {"bias":…,"threshold":…,"weights":[10 numbers]}, members in byte order
// of their names. Fails with a text when a parameter is not finite (it would not read back).
[[nodiscard]] Result<json::Value, std::string> logistic_model_to_value(const LogisticModel& model);

// Reads the object form (members in any order, others ignored) or the array form [weights, bias,
// threshold]; weights are exactly 10 numbers. The weights and the bias must be finite and the
// threshold strictly between 0 and 1.
[[nodiscard]] Result<LogisticModel, ModelLoadError> logistic_model_from_value(const json::Value& value);

}  // namespace tamsel::personalization
