#pragma once
// A post into a loop that has ended: observe.swallowed "loop_closed", the first five times and every
// hundredth time for each place that posts.

#include <cstdint>
#include <string_view>

namespace tamsel::desktop {

inline constexpr std::string_view k_loop_site = "apps/desktop/window/event_loop";
inline constexpr std::string_view k_web_view_site = "apps/desktop/window/main_window";

void report_loop_closed(std::string_view site, std::uint32_t line);

}  // namespace tamsel::desktop
