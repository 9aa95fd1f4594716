#pragma once
// The stand-in models that tools/models/make-test-models.py writes, and running that generator.

#include <filesystem>
#include <string>

#include "tamsel/core/result.hpp"

namespace tamsel::ort_check {

inline constexpr const char* classifier_file = "classifier-384.onnx";
inline constexpr const char* text_encoder_file = "text-encoder.onnx";
inline constexpr const char* detector_file = "detector-320.onnx";

// Writes the stand-in models into `folder` with the generator script; the error says why not.
Result<void, std::string> write_stand_in_models(const std::filesystem::path& folder);

}  // namespace tamsel::ort_check
