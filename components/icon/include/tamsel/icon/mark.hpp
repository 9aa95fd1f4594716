#pragma once
// The product mark as SVG text: nested arch-shaped layers, outermost first, optionally on a rounded
// square tile. Numbers are written in their shortest round-trip form, never with an exponent.

#include <string>

#include "tamsel/icon/icon.hpp"

namespace tamsel::icon {

// The canvas form: the `compact` or full layers; `bare` leaves the tile out and frames the mark
// tightly; `rise` lifts the middle of each layer's base (the icon's own or a per-size value).
[[nodiscard]] std::string mark_svg(const Icon& icon, bool compact, bool bare, double rise);

}  // namespace tamsel::icon
