#pragma once
// Text in double quotes, escaped as in a string literal: the quoted values of debug forms.

#include <string>
#include <string_view>

namespace tamsel::inference::detail {

[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace tamsel::inference::detail
