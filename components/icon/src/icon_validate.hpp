#pragma once
// The checks of an assembled icon model, in the order in which their failures are reported.

#include <string>

#include "icon_raw.hpp"
#include "tamsel/icon/icon.hpp"

namespace tamsel::icon::detail {

[[nodiscard]] inline IconError invalid(std::string message) {
    return IconError{.kind = IconErrorKind::Invalid, .message = std::move(message), .name = {}};
}

// The monochrome layout: whole points, a rise not negative, a badge inside the canvas.
[[nodiscard]] Result<void, IconError> check_mono(const RawMono& raw, Mono& out);

// Every other rule of the model, the landscape's last.
[[nodiscard]] Result<void, IconError> validate_icon(const Icon& icon);
[[nodiscard]] Result<void, IconError> validate_landscape(const Landscape& landscape);

}  // namespace tamsel::icon::detail
