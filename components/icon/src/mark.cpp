/*
 * Writes the icon's mark as SVG text. layer_path turns one layer into a closed outline,
 * append_paths emits the layers as filled paths and closes the document, and mark_svg and
 * mark_box_svg each put their own opening tag and viewBox in front. Layers are written outermost
 * first, so each later one paints over those before it. The icon should have passed validation,
 * because the layer lists are used without a check for being empty.
 */
#include "tamsel/icon/mark.hpp"

#include <algorithm>

#include "mark_internal.hpp"
#include "number_text.hpp"
#include "tamsel/core/escape.hpp"
#include "tamsel/icon/style.hpp"

namespace tamsel::icon {
namespace detail {
namespace {

constexpr std::string_view k_svg_namespace = "http://www.w3.org/2000/svg";

// Numbers joined by single spaces.
template <class... Numbers>
void append_numbers(std::string& out, double first, Numbers... rest) {
    append_number(out, first);
    ((out += ' ', append_number(out, rest)), ...);
}

// Also writes the closing svg tag, so it must be the last thing appended.
void append_paths(std::string& out, const Icon& icon, const std::vector<Layer>& layers, double rise) {
    for (const Layer& layer : layers) {
        out += "  <path d=\"";
        out += layer_path(icon, layer, rise);
        out += "\" fill=\"";
        out += color_hex(layer.color);
        out += "\"/>\n";
    }
    out += "</svg>\n";
}

}  // namespace

// The outermost layer stands for the whole mark, as the others are nested in it. With viewBox 64,
// left 8, apex 4 and foot 60 the box is 8, 4, 48, 56.
MarkBox mark_box(const Icon& icon, const std::vector<Layer>& layers) {
    const Layer& outer = layers.front();
    return MarkBox{outer.left, outer.apex, icon.view_box - outer.left * 2, icon.foot - outer.apex};
}

// Runs from the apex down the left side, along the bottom curve, up the right side and back to the
// apex.
std::string layer_path(const Icon& icon, const Layer& layer, double rise) {
    const double vb = icon.view_box;
    const double a = layer.apex;
    const double l = layer.left;
    const double s = layer.shoulder;
    const double cx = vb * 0.5;
    const double right = vb - l;
    // Places the control point between apex (0) and shoulder (1): apex 10, shoulder 30 and curve
    // 0.5 give 20.
    const double sy = (s - a) * icon.shoulder_curve + a;
    const double c1x = cx - icon.control_dx;
    const double c2x = icon.control_dx + cx;
    const double cy = a + icon.control_dy;
    // A quadratic curve passes halfway between its chord and its control point, hence the
    // doubling. Foot 60 and rise 3 put the control at 54 and the middle of the edge at 57.
    const double base = icon.foot - rise * 2;
    std::string d;
    d.reserve(160);
    d += "M ";
    append_numbers(d, cx, a);
    d += " C ";
    append_numbers(d, c1x, cy);
    d += ", ";
    append_numbers(d, l, sy);
    d += ", ";
    append_numbers(d, l, s);
    d += " L ";
    append_numbers(d, l, icon.foot);
    d += " Q ";
    append_numbers(d, cx, base);
    d += ", ";
    append_numbers(d, right, icon.foot);
    d += " L ";
    append_numbers(d, right, s);
    d += " C ";
    append_numbers(d, right, sy);
    d += ", ";
    append_numbers(d, c2x, cy);
    d += ", ";
    append_numbers(d, cx, a);
    d += " Z";
    return d;
}

// Crops to the mark's box with no tile, label or padding; one viewBox unit is one unit of width.
std::string mark_box_svg(const Icon& icon, const std::vector<Layer>& layers, double rise) {
    const MarkBox box = mark_box(icon, layers);
    std::string out;
    out.reserve(768);
    out += "<svg xmlns=\"";
    out += k_svg_namespace;
    out += "\" viewBox=\"";
    append_numbers(out, box.left, box.apex, box.width, box.height);
    out += "\" width=\"";
    append_number(out, box.width);
    out += "\" height=\"";
    append_number(out, box.height);
    out += "\">\n";
    append_paths(out, icon, layers, rise);
    return out;
}

}  // namespace detail

std::string mark_svg(const Icon& icon, bool compact, bool bare, double rise) {
    const std::vector<Layer>& layers = compact ? icon.compact : icon.full;
    const double vb = icon.view_box;
    std::string out;
    out.reserve(1024);
    out += "<svg xmlns=\"";
    out += detail::k_svg_namespace;
    out += "\" viewBox=\"";
    if (bare) {
        const detail::MarkBox box = detail::mark_box(icon, layers);
        // A square with the mark centred in it: the box 8, 4, 48, 56 with padding 2 gives side 60
        // and origin 2, 2.
        const double ext = icon.padding * 2 + std::max(box.width, box.height);
        const double x0 = vb * 0.5 - ext * 0.5;
        const double y0 = box.height * 0.5 + box.apex - ext * 0.5;
        detail::append_numbers(out, x0, y0, ext, ext);
    } else {
        detail::append_numbers(out, 0, 0, vb, vb);
    }
    out += "\" width=\"";
    // The nominal size stays the same for the bare form, whose own viewBox is scaled to it.
    detail::append_number(out, vb);
    out += "\" height=\"";
    detail::append_number(out, vb);
    out += "\" role=\"img\" aria-label=\"";
    // Escaped because a quote or ampersand in the label would break the attribute.
    core::append_markup_escaped(out, icon.label);
    out += "\">\n";
    // SVG paints in document order, so the tile has to come before the layers.
    if (!bare) {
        out += "  <rect width=\"";
        detail::append_number(out, vb);
        out += "\" height=\"";
        detail::append_number(out, vb);
        out += "\" rx=\"";
        detail::append_number(out, icon.tile_radius);
        out += "\" fill=\"";
        out += color_hex(icon.tile_color);
        out += "\"/>\n";
    }
    detail::append_paths(out, icon, layers, rise);
    return out;
}

}  // namespace tamsel::icon
