#pragma once
// Copying a run's output out of the runtime.

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "tamsel/inference/sessions.hpp"

namespace tamsel::inference::detail {

// The dimensions as unsigned numbers (a negative one is refused) and the values.
[[nodiscard]] Result<OutputTensor, ProviderError> output_tensor_from(std::span<const std::int64_t> dims,
                                                                     std::span<const float> data);

// A float tensor out of a run's output value; another element type is an invalid output.
[[nodiscard]] Result<OutputTensor, ProviderError> read_output(const OrtApi& api, const OrtValue* value,
                                                              std::string_view name);

}  // namespace tamsel::inference::detail
