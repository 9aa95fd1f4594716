#pragma once
// Turns an errno value into the layer's Error: a code by kind and "<what>: <OS text>".

#include <string_view>

#include "tamsel/platform/error.hpp"

namespace tamsel::platform {

Code code_for_errno(int err);

Error os_error(int err, std::string_view what);

}  // namespace tamsel::platform
