#pragma once
// The three stand-in models (written by tools/models/make-test-models.py): their file names, the
// inputs they take, and runs on fixed inputs whose results can be checked.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ort_runtime.hpp"

namespace tamsel::ort_check {

inline constexpr const char* classifier_file = "classifier-384.onnx";
inline constexpr const char* text_encoder_file = "text-encoder.onnx";
inline constexpr const char* detector_file = "detector-320.onnx";

inline constexpr std::int64_t classifier_side = 384;
inline constexpr std::int64_t detector_side = 320;
inline constexpr std::int64_t text_width = 384;

// Classifier on an image whose three colour planes are each filled with one value.
Result<Tensor, Error> run_classifier(const Runtime& runtime, const std::filesystem::path& folder,
                                     const std::array<float, 3>& plane_values);

// Text encoder on token ids with their attention mask (1 keeps a position, 0 masks it).
Result<Tensor, Error> run_text_encoder(const Runtime& runtime, const std::filesystem::path& folder,
                                       const std::vector<std::int64_t>& ids, const std::vector<std::int64_t>& mask);

// Detector on an all-zero image.
Result<Tensor, Error> run_detector(const Runtime& runtime, const std::filesystem::path& folder);

// Writes the stand-in models into `folder` with the generator script.
Result<void, Error> write_stand_in_models(const std::filesystem::path& folder);

}  // namespace tamsel::ort_check
