#pragma once
// The theme as CSS custom properties ("--qv-..."), for the window's page and the local service's
// pairing page, and role colours by name for native drawing. All functions are pure over the
// immutable theme.

#include <optional>
#include <string>
#include <string_view>

#include "tamsel/icon/theme.hpp"

namespace tamsel::icon {

// The sheet under ":root".
[[nodiscard]] std::string theme_css(const Theme& theme);
// The sheet under `selector`, written unchanged: one line per property, each ending in a line feed.
[[nodiscard]] std::string theme_css_block(const Theme& theme, std::string_view selector);

// The role with exactly this name, or none.
[[nodiscard]] std::optional<Tint> theme_role_color(const Theme& theme, std::string_view role);

// "#RRGGBB", upper-case digits.
[[nodiscard]] std::string color_hex(Rgb rgb);
// "#RRGGBB" when opaque, else "rgb(R G B / N%)".
[[nodiscard]] std::string tint_css(Tint tint);
// "{x}px {y}px {blur}px {tint}".
[[nodiscard]] std::string shadow_css(const Shadow& shadow);
// The name, then each fallback, joined by ", "; an entry holding a space is put in double quotes.
[[nodiscard]] std::string font_family_css(const FontFamily& family);

// The window page's tokens.css: the built-in theme's sheet, or, when the theme is invalid, an empty
// text after one app.theme_invalid event.
[[nodiscard]] std::string page_tokens_css();

}  // namespace tamsel::icon
