/*
 * Checks how raw model output is accepted or refused before it is used, with small hand-built
 * tensors and no model or session. Two table tests pass good and malformed tensors through
 * check_smoke_output and compare the complete error text, so rewording a message breaks rows here.
 * The remaining tests cover the softmax over two logits, the conversion of signed dimensions into
 * an OutputTensor, and the text of a confidence error.
 */
#include "tamsel/inference/output_checks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "output_tensor.hpp"

namespace tamsel::inference {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Folds success and failure into one string, so a table row needs a single expected text. The
// error code is checked here as well, so each refused row also proves it is InvalidOutput.
std::string smoke_error(ImageModel model, const OutputTensor& output) {
    auto checked = check_smoke_output(model, output);
    if (checked) return "ok";
    EXPECT_EQ(checked.error().code, ProviderError::Code::InvalidOutput);
    return to_string(checked.error());
}

TEST(CheckSmokeOutput, Marqo) {
    struct Row {
        const char* name;
        std::vector<float> logits;
        const char* text;
    };
    // The huge pair is finite, but its difference, 6e38, exceeds the float maximum of about
    // 3.4e38; the check must still accept it.
    const Row rows[] = {
        {"two logits", {0.225F, 1.275F}, "ok"},
        {"huge but finite logits", {3e38F, -3e38F}, "ok"},
        {"three values",
         {0.1F, 0.2F, 0.3F},
         "invalid model output: unexpected output tensor: expected two logits, found 3"},
        {"one value", {0.1F}, "invalid model output: unexpected output tensor: expected two logits, found 1"},
        {"NaN", {kNaN, 0.0F}, "invalid model output: model output contains a non-finite value"},
        {"infinity", {0.0F, -kInf}, "invalid model output: model output contains a non-finite value"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The shape is taken from the row's own length, so shape and data agree and a wrong count
        // is the only fault in those rows.
        EXPECT_EQ(smoke_error(ImageModel::Marqo, OutputTensor{{1, row.logits.size()}, row.logits}), row.text);
    }
}

TEST(MarqoProbabilities, SoftmaxOfTheLogits) {
    auto p = marqo_probabilities(OutputTensor{{1, 2}, {0.225F, 1.275F}});
    ASSERT_TRUE(p);
    // 1 / (1 + e^1.05) and its complement.
    EXPECT_NEAR(p->p0, 0.259225, 1e-6);
    EXPECT_NEAR(p->p1, 0.740775, 1e-6);
}

// [1, 22, n] with every value zero, then the given edits (row, anchor, value).
OutputTensor nudenet(std::size_t anchors,
                     std::initializer_list<std::tuple<std::size_t, std::size_t, float>> edits) {
    OutputTensor out{{1, 22, anchors}, std::vector<float>(22 * anchors, 0.0F)};
    // Values lie row after row, each row one value per anchor: with 3 anchors, row 9 of anchor 1
    // is index 9 * 3 + 1 = 28 of 66.
    for (const auto& [row, anchor, value] : edits) out.data[row * anchors + anchor] = value;
    return out;
}

TEST(CheckSmokeOutput, NudeNet) {
    struct Row {
        const char* name;
        OutputTensor output;
        const char* text;
    };
    // A box needs positive area only once a score reaches the threshold, which is inclusive:
    // 0.2499 passes without a box, 0.25 does not. The 1.5 score also has no box, so its row pins
    // that the range error is the one reported. In the last row 1 * 22 * 2 asks for 44 values and
    // gets 43.
    const Row rows[] = {
        {"zeros", nudenet(3, {}), "ok"},
        {"a detection with a box", nudenet(3, {{2, 1, 5.0F}, {3, 1, 4.0F}, {9, 1, 0.9F}}), "ok"},
        {"a weak anchor without a box", nudenet(3, {{9, 1, 0.2499F}}), "ok"},
        {"a threshold anchor without a box", nudenet(3, {{9, 1, 0.25F}}),
         "invalid model output: model detection box has no positive area"},
        {"class score above 1", nudenet(3, {{21, 2, 1.5F}}),
         "invalid model output: model class score 1.5 is outside [0, 1]"},
        {"box rows are not scores", nudenet(3, {{0, 0, 7.0F}}), "ok"},
        {"NaN", nudenet(3, {{0, 0, kNaN}}), "invalid model output: model output contains a non-finite value"},
        {"no anchors", OutputTensor{{1, 22, 0}, {}},
         "invalid model output: unexpected output tensor: expected [1, 22, N] with matching length, got "
         "[1, 22, 0] / 0 values"},
        {"two dimensions", OutputTensor{{22, 1}, std::vector<float>(22, 0.0F)},
         "invalid model output: unexpected output tensor: expected [1, 22, N] with matching length, got "
         "[22, 1] / 22 values"},
        {"length differs", OutputTensor{{1, 22, 2}, std::vector<float>(43, 0.0F)},
         "invalid model output: unexpected output tensor: expected [1, 22, N] with matching length, got "
         "[1, 22, 2] / 43 values"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(smoke_error(ImageModel::NudeNet, row.output), row.text);
    }
}

TEST(OutputTensorFrom, RefusesANegativeDimension) {
    const std::int64_t dims[] = {1, -1};
    const float values[] = {1.0F};
    auto refused = detail::output_tensor_from(dims, values);
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_string(refused.error()), "invalid model output: negative output dimension");

    // The same single value with a valid shape is kept, so the refusal above comes from the sign
    // alone.
    const std::int64_t good[] = {1, 1};
    auto kept = detail::output_tensor_from(good, values);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (OutputTensor{{1, 1}, {1.0F}}));
}

TEST(OutputDecodeErrors, ConfidenceTextIsTheConfidenceCheck) {
    EXPECT_EQ(
        to_string({.code = OutputDecodeError::Code::Confidence, .detail = {}, .value = 2.0F}),
        "confidence must be finite and within [0, 1], got 2");
}

}  // namespace
}  // namespace tamsel::inference
