#pragma once
// The page's static files, compiled in by tools/page-assets/embed_page_files.py.

#include <string_view>

namespace tamsel::desktop::page_files {

extern const std::string_view index_html;
extern const std::string_view app_js;
extern const std::string_view i18n_js;
extern const std::string_view render_js;
extern const std::string_view styles_css;
extern const std::string_view font_regular;
extern const std::string_view font_bold;

}  // namespace tamsel::desktop::page_files
