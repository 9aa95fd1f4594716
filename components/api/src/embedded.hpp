#pragma once
// Files compiled into the service (see CMakeLists.txt).

#include <string_view>

namespace tamsel::api::embedded {

// The connect page's rules, which follow the theme's custom-property block in its style sheet.
extern const std::string_view connect_css;

}  // namespace tamsel::api::embedded
