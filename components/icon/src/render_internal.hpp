#pragma once
// The rendering road over a given model, so that odd but valid models (the fuzz targets') reach the
// renderer without being the process-wide one.

#include <cstdint>

#include "tamsel/icon/render.hpp"

namespace tamsel::icon::detail {

[[nodiscard]] Result<RgbaImage, IconError> render_model(const Icon& icon, bool compact, bool bare,
                                                        std::uint32_t size);
[[nodiscard]] MarkRect raster_layout_of(const Icon& icon, bool compact, std::uint32_t size);

// Premultiplied ARGB32 in native byte order, `stride` bytes a row, to straight-alpha RGBA.
[[nodiscard]] std::vector<std::uint8_t> straight_rgba(const std::uint8_t* argb, std::uint32_t size,
                                                      int stride);

}  // namespace tamsel::icon::detail
