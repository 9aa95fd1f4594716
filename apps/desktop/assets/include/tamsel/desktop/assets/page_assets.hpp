#pragma once
// The window page's files, built into the program: the document, its scripts and style sheets, the
// copy catalog as the page reads it, the typeface and the product mark. Nothing is read from disk;
// static files are served from read-only data, the rest is built per request.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/desktop/assets/page_request.hpp"
#include "tamsel/icon/theme.hpp"

namespace tamsel::desktop {

// The headers are the content type and the page's content security policy.
struct PageAsset {
    PageBody body{};
    std::string_view mime;
    std::span<const PageHeader> headers{};
};

// The asset at a request path: leading slashes dropped, cut at "?" or "#", empty meaning
// "index.html", then matched exactly.
[[nodiscard]] std::optional<PageAsset> page_asset(std::string_view path);

// Every path of the asset table, in its order.
[[nodiscard]] std::vector<std::string_view> page_asset_paths();

// The catalog as the page reads it: without the keys of other platforms, compact, keys sorted; "{}"
// for a text that is not a JSON object. `keep_platform_keys` gives the text back unchanged.
[[nodiscard]] std::string page_catalog_json(std::string_view catalog_text, bool keep_platform_keys);

// The two font faces of the theme's family; empty for an invalid theme.
[[nodiscard]] std::string page_fonts_css(const Result<const icon::Theme*, icon::ThemeError>& theme);

}  // namespace tamsel::desktop
