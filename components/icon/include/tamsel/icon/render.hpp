#pragma once
// The product mark at a pixel size: straight-alpha RGBA pixels for window, taskbar and tray icons,
// PNG bytes for toasts, SVG text for pages. Sizes below the icon's `full_from` get the compact
// variant when the size decides; bare marks below `snap_below` pixels are aligned to whole pixels.
// Every operation reads the shared icon model and builds its own buffers, so any thread may call.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/icon/icon.hpp"

namespace tamsel::icon {

inline constexpr std::uint32_t k_max_render_size = 4096;

// size x size pixels, rows from the top, R G B A each, alpha not premultiplied.
struct RgbaImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t size = 0;
    bool operator==(const RgbaImage&) const = default;
};

// The pixel rectangle that the mark's bounding box fills in a snapped rendering.
struct MarkRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const MarkRect&) const = default;
};

[[nodiscard]] Result<RgbaImage, IconError> render(bool compact, bool bare, std::uint32_t size);
[[nodiscard]] Result<RgbaImage, IconError> render_rgba(bool compact, bool bare, std::uint32_t size);
// The compact variant below the icon's `full_from`, the full one from it.
[[nodiscard]] Result<RgbaImage, IconError> render_rgba_for_size(bool bare, std::uint32_t size);
[[nodiscard]] Result<std::vector<std::uint8_t>, IconError> render_png(bool compact, bool bare,
                                                                      std::uint32_t size);
// The canvas form at the icon's own rise, whatever size later shows it.
[[nodiscard]] std::string render_svg(bool compact, bool bare);

[[nodiscard]] MarkRect raster_layout(bool compact, std::uint32_t size);

// 8-bit RGBA (colour type 6), no interlacing, no ancillary chunks.
[[nodiscard]] Result<std::vector<std::uint8_t>, IconError> encode_png(std::uint32_t width,
                                                                      std::uint32_t height,
                                                                      std::span<const std::uint8_t> rgba);

}  // namespace tamsel::icon
