#pragma once
// Entries behind the public functions that take the theme's outcome as an argument, so that the
// behaviour with an invalid theme can be exercised although the built-in theme is valid.

#include <string>

#include "tamsel/icon/theme.hpp"

namespace tamsel::icon::detail {

// page_tokens_css over a given outcome of `theme`.
[[nodiscard]] std::string page_tokens_css_of(const Result<const Theme*, ThemeError>& outcome);

// Reports an invalid theme as app.theme_invalid with the cause "theme/invalid: {display text}".
void report_theme_invalid(const ThemeError& error);

}  // namespace tamsel::icon::detail
