#pragma once
// How the process-wide icon meets a broken built-in document, apart from the built-in one.

#include <string>

#include "tamsel/icon/icon.hpp"

namespace tamsel::icon::detail {

// "the embedded icon.json is valid: " and the error's diagnostic form.
[[nodiscard]] std::string broken_builtin_message(const IconError& error);

// The model, or the program stops through the panic path with broken_builtin_message.
[[nodiscard]] const Icon& built_or_stop(const Result<Icon, IconError>& outcome);

}  // namespace tamsel::icon::detail
