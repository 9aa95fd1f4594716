#pragma once
// The rendering road over a given model, so that odd but valid models (the fuzz targets') reach the
// renderer without being the process-wide one.

#include <cstdint>
#include <span>

#include "tamsel/icon/render.hpp"

namespace tamsel::icon::detail {

[[nodiscard]] Result<RgbaImage, IconError> render_model(const Icon& icon, bool compact, bool bare,
                                                        std::uint32_t size);
[[nodiscard]] MarkRect raster_layout_of(const Icon& icon, bool compact, std::uint32_t size);

// Tightly packed premultiplied ARGB32 words in native byte order, turned in place into straight-alpha
// RGBA bytes.
void straight_rgba_in_place(std::span<std::uint8_t> pixels);

}  // namespace tamsel::icon::detail
