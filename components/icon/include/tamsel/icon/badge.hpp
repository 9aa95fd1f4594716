#pragma once
// The tray icon's status badge: a small round badge over the lower right of the compact bare mark,
// drawn straight into its pixels with 16 samples a pixel. The protected state has no badge.

#include <cstdint>

#include "tamsel/domain/protection_state.hpp"
#include "tamsel/icon/render.hpp"

namespace tamsel::icon {

// `size` is the tray icon's size (16 to 64 in use). With an invalid theme the mark is returned
// alone, after an app.theme_invalid event.
[[nodiscard]] Result<RgbaImage, IconError> render_tray_badge(std::uint32_t size,
                                                             domain::ProtectionState state);

}  // namespace tamsel::icon
