#pragma once
// The connect page the desktop opens in the user's browser for pairing, its style sheet and icon.
// The page runs no script and loads nothing from elsewhere; its policy headers say so to the browser.

#include <string>
#include <string_view>

#include "tamsel/api/responders.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/icon/theme.hpp"

namespace tamsel::api {

inline constexpr std::string_view k_connect_page_policy =
    "default-src 'none'; style-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// "&", "<", ">" and the double quote as entities; everything else, the apostrophe too, unchanged.
[[nodiscard]] std::string escape_html(std::string_view text);

[[nodiscard]] Result<std::string, i18n::CatalogError> connect_page_html(const i18n::Catalog& catalog);
[[nodiscard]] Result<std::string, icon::ThemeError> connect_page_css();

// The three answers with their headers; a page or sheet that cannot be built answers internal (500).
[[nodiscard]] HttpAnswer connect_page_answer();
[[nodiscard]] HttpAnswer connect_style_answer();
[[nodiscard]] HttpAnswer connect_icon_answer();

}  // namespace tamsel::api
