#pragma once
// The built-in documents, compiled in from data/ by the build (see CMakeLists.txt).

#include <string_view>

namespace tamsel::icon::embedded {

extern const std::string_view theme_json;
extern const std::string_view icon_json;

}  // namespace tamsel::icon::embedded
