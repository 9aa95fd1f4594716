#pragma once
// What the pipe's frame layer needs of its codec to read an image run straight into its tensor.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "tamsel/inference/pipe_protocol.hpp"

namespace tamsel::inference::detail {

inline constexpr std::size_t kRunImageHeader = 21;  // tag, handle, four dimensions

// The handle and shape of an image run from its leading fields, its values still empty; none unless
// the fields are an image run's whose shape names exactly `value_bytes` bytes of values.
[[nodiscard]] std::optional<request::RunImage> run_image_head(std::span<const std::uint8_t> head,
                                                              std::size_t value_bytes);

}  // namespace tamsel::inference::detail
