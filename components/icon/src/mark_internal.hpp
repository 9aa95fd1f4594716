#pragma once
// The pieces of the mark's SVG text shared by the canvas form and the box form that pixel-snapped
// rendering uses.

#include <string>
#include <vector>

#include "tamsel/icon/icon.hpp"

namespace tamsel::icon::detail {

// The bounding box of the outermost layer: its side sw and its height sh from apex to foot.
struct MarkBox {
    double left = 0.0;
    double apex = 0.0;
    double width = 0.0;
    double height = 0.0;
};
[[nodiscard]] MarkBox mark_box(const Icon& icon, const std::vector<Layer>& layers);

// The path data of one layer.
[[nodiscard]] std::string layer_path(const Icon& icon, const Layer& layer, double rise);

// The box form: viewBox exactly the mark's bounding box, width and height its size, no tile, no label.
[[nodiscard]] std::string mark_box_svg(const Icon& icon, const std::vector<Layer>& layers, double rise);

}  // namespace tamsel::icon::detail
