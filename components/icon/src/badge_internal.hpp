#pragma once
// The badge over a given mark, model and theme outcome, so that the theme's failure and small
// geometries can be exercised.

#include "tamsel/icon/badge.hpp"

namespace tamsel::icon::detail {

// Draws the badge into `mark` (straight-alpha RGBA of mark.size pixels) in place.
void draw_badge(RgbaImage& mark, const Icon& icon, const Result<const Theme*, ThemeError>& theme,
                domain::ProtectionState state);

}  // namespace tamsel::icon::detail
