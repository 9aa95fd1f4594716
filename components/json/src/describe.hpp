#pragma once
// How failures describe the values they found and the words they expected.

#include <span>
#include <string>
#include <string_view>

#include "tamsel/json/reader.hpp"

namespace tamsel::json::detail {

// "integer `5`", "integer `-5`", "floating point `1.5`"
std::string describe(const Number& n);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"

}  // namespace tamsel::json::detail
