#pragma once
// Documents compiled into the shell.

#include <string_view>

namespace tamsel::shell::embedded {
extern const std::string_view store_links_json;
}  // namespace tamsel::shell::embedded
