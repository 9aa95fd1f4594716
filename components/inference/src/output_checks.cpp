/*
 * Decides whether a model's raw output can be used. Two logits become probabilities by softmax,
 * while a detection grid is only checked: shape, finite values, class scores and box sizes, in
 * that order, since the later checks rely on the earlier ones. check_smoke_output picks the check
 * by model and turns a decode error into a provider error with the same text. Nothing is shared
 * between calls.
 */
#include "tamsel/inference/output_checks.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tamsel/domain/confidence.hpp"

namespace tamsel::inference {
namespace {

constexpr std::size_t kMarqoLogits = 2;
constexpr std::uint64_t kNudeNetRows = 22;  // centre x, centre y, width, height, then 18 class scores
constexpr std::uint64_t kBoxRows = 4;
constexpr float kDetectionThreshold = 0.25F;

OutputDecodeError plain(OutputDecodeError::Code code) {
    return OutputDecodeError{.code = code, .detail = {}, .value = 0};
}

OutputDecodeError unexpected(std::string detail) {
    return OutputDecodeError{
        .code = OutputDecodeError::Code::Unexpected, .detail = std::move(detail), .value = 0};
}

// Runs the value through the domain's own Confidence rule and keeps a rejected value in the error,
// for to_string to show.
Result<void, OutputDecodeError> confidence(float value) {
    if (!domain::Confidence::make(value))
        return fail(
            OutputDecodeError{.code = OutputDecodeError::Code::Confidence, .detail = {}, .value = value});
    return {};
}

}  // namespace

std::string to_string(const OutputDecodeError& error) {
    switch (error.code) {
        case OutputDecodeError::Code::Unexpected:
            return fmt::format("unexpected output tensor: {}", error.detail);
        case OutputDecodeError::Code::NonFinite:
            return "model output contains a non-finite value";
        case OutputDecodeError::Code::ClassScore:
            return fmt::format("model class score {} is outside [0, 1]", domain::plain_decimal(error.value));
        case OutputDecodeError::Code::EmptyBox:
            return "model detection box has no positive area";
        case OutputDecodeError::Code::Confidence:
            return domain::to_string(domain::ConfidenceError{error.value});
    }
    return error.detail;
}

Result<MarqoProbabilities, OutputDecodeError> marqo_probabilities(const OutputTensor& output) {
    if (output.data.size() != kMarqoLogits)
        return fail(unexpected(fmt::format("expected two logits, found {}", output.data.size())));
    const float a = output.data[0];
    const float b = output.data[1];
    if (!std::isfinite(a) || !std::isfinite(b)) return fail(plain(OutputDecodeError::Code::NonFinite));
    // Subtracting the larger logit first keeps the exponents at or below 0, so exp cannot overflow
    // and the sum is at least 1. Logits 1000 and 998 give 1 and about 0.135, hence about 0.88 and
    // 0.12.
    const float top = std::max(a, b);
    const float ea = std::exp(a - top);
    const float eb = std::exp(b - top);
    const float sum = ea + eb;
    const MarqoProbabilities probabilities{.p0 = ea / sum, .p1 = eb / sum};
    TAMSEL_TRY(confidence(probabilities.p0));
    TAMSEL_TRY(confidence(probabilities.p1));
    return probabilities;
}

Result<void, OutputDecodeError> check_nudenet_output(const OutputTensor& output) {
    const auto& shape = output.shape;
    // The order matters: the rank is tested before indexing, and the division guards the product
    // in the last test from overflow. N = 3 needs 66 values.
    const bool shaped = shape.size() == 3 && shape[0] == 1 && shape[1] == kNudeNetRows && shape[2] > 0 &&
                        shape[2] <= std::numeric_limits<std::uint64_t>::max() / kNudeNetRows &&
                        output.data.size() == kNudeNetRows * shape[2];
    if (!shaped)
        return fail(unexpected(fmt::format("expected [1, 22, N] with matching length, got [{}] / {} values",
                                           fmt::join(shape, ", "), output.data.size())));
    if (!std::all_of(output.data.begin(), output.data.end(), [](float v) { return std::isfinite(v); }))
        return fail(plain(OutputDecodeError::Code::NonFinite));
    const std::size_t anchors = static_cast<std::size_t>(shape[2]);
    // Values lie row by row: with 3 anchors, row 4 of anchor 1 is at index 13.
    const auto at = [&](std::uint64_t row, std::size_t anchor) {
        return output.data[row * anchors + anchor];
    };
    for (std::uint64_t row = kBoxRows; row < kNudeNetRows; ++row) {
        for (std::size_t j = 0; j < anchors; ++j) {
            const float score = at(row, j);
            // NaN would slip through both comparisons, so this needs the finite check above.
            if (score < 0.0F || score > 1.0F)
                return fail(OutputDecodeError{
                    .code = OutputDecodeError::Code::ClassScore, .detail = {}, .value = score});
        }
    }
    for (std::size_t j = 0; j < anchors; ++j) {
        float best = at(kBoxRows, j);
        for (std::uint64_t row = kBoxRows + 1; row < kNudeNetRows; ++row) best = std::max(best, at(row, j));
        // A box without area matters only where some class reaches the threshold; a best score of
        // exactly 0.25 still has its box checked.
        if (best < kDetectionThreshold) continue;
        if (at(2, j) <= 0.0F || at(3, j) <= 0.0F) return fail(plain(OutputDecodeError::Code::EmptyBox));
    }
    return {};
}

Result<void, ProviderError> check_smoke_output(ImageModel model, const OutputTensor& output) {
    auto checked = [&]() -> Result<void, OutputDecodeError> {
        // A model other than NudeNet is checked as Marqo; the probabilities are thrown away.
        if (model == ImageModel::NudeNet) return check_nudenet_output(output);
        TAMSEL_TRY(marqo_probabilities(output));
        return {};
    }();
    if (!checked) return fail(invalid_output_error(to_string(checked.error())));
    return {};
}

}  // namespace tamsel::inference
