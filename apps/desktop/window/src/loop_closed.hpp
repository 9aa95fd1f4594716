#pragma once
// The places inside the window layer that post into the loop, as observe.swallowed names them.

#include <string_view>

#include "tamsel/desktop/window/event_loop.hpp"

namespace tamsel::desktop {

inline constexpr std::string_view k_loop_site = "apps/desktop/window/event_loop";
inline constexpr std::string_view k_web_view_site = "apps/desktop/window/main_window";

}  // namespace tamsel::desktop
