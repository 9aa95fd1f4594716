#pragma once
// What an image model's raw output must look like before anything reads it: the failures of
// output decoding with their display texts, and the checks of a Marqo and a NudeNet output that
// a smoke run applies.

#include <cstdint>
#include <string>

#include "tamsel/core/result.hpp"
#include "tamsel/inference/sessions.hpp"

namespace tamsel::inference {

struct OutputDecodeError {
    enum class Code : std::uint8_t {
        Unexpected = 0,  // "unexpected output tensor: {detail}"
        NonFinite = 1,   // "model output contains a non-finite value"
        ClassScore = 2,  // "model class score {value} is outside [0, 1]"
        EmptyBox = 3,    // "model detection box has no positive area"
        Confidence = 4,  // the confidence check's own text, for {value}
    };

    Code code = Code::Unexpected;
    std::string detail;  // Unexpected only
    float value = 0.0F;  // ClassScore and Confidence

    friend bool operator==(const OutputDecodeError&, const OutputDecodeError&) = default;
};

[[nodiscard]] std::string to_string(const OutputDecodeError& error);

// Two finite logits; their softmax, each probability a valid confidence.
struct MarqoProbabilities {
    float p0 = 0.0F;
    float p1 = 0.0F;
};
[[nodiscard]] Result<MarqoProbabilities, OutputDecodeError> marqo_probabilities(const OutputTensor& output);

// Shape [1, 22, N] with N > 0 and 22 N values, every value finite, every class score within
// [0, 1], and every anchor whose best class score reaches the detection threshold with a box of
// positive width and height.
[[nodiscard]] Result<void, OutputDecodeError> check_nudenet_output(const OutputTensor& output);

}  // namespace tamsel::inference
