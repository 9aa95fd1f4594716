#pragma once
// The engine's event helpers: versions as three counts, and causes of file failures.

#include <string_view>

#include "tamsel/observe/fields.hpp"
#include "tamsel/platform/error.hpp"
#include "tamsel/update/offer.hpp"

namespace tamsel::update::detail {

// The numbers of a version text; 0, 0, 0 when it does not read.
[[nodiscard]] Version version_or_zero(std::string_view text);

// app.step_failed with the file failure as its cause.
void report_step_failed(std::string_view step, const platform::Error& error);

}  // namespace tamsel::update::detail
