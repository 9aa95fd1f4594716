#pragma once
// A small valid theme document for tests, laid out one section a line so that reader positions in
// expected texts can be checked by eye, and a way to change one piece of it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tamsel::icon::test {

inline constexpr std::string_view k_small_theme = R"({
"palette": {"dark": "#17251F", "ivory": "#F6F3EC", "gold": "#E6D682"},
"roles": {"background": "dark", "text": "ivory", "accent": "gold", "on-accent": "dark", "icon-tile": "dark", "icon-arch-outer": "gold", "icon-arch-line": "ivory", "icon-arch-shade": "dark", "badge-working": "dark", "badge-working-content": "ivory", "badge-paused": "dark", "badge-paused-content": "ivory", "badge-fault": "gold", "badge-fault-content": "dark", "surface": "dark", "status-info-content": "ivory", "status-warning": "gold", "status-error": "gold", "text-heading": "ivory"},
"contrast": [{"foreground": "text", "background": "background", "minimum": 4.5}],
"typography": {"family": {"name": "Plus Jakarta Sans", "fallback": ["Segoe UI", "sans-serif"]}, "sizes": {"md": 14}, "weights": {"regular": 400}, "line-heights": {"body": 1.5}},
"spacing": {"1": 4},
"radii": {"card": 16},
"sizes": {"site-mark": 40},
"shadows": {"card": {"x": 0, "y": 12, "blur": 40, "color": "dark", "opacity": 7}}
}
)";

// `text` with the first occurrence of `from` replaced by `to`; fails the test when `from` is absent.
inline std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out(text);
    const std::size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << "no " << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
}

}  // namespace tamsel::icon::test
