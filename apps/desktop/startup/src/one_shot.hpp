#pragma once
// The one-shot modes for support: each prints its report and gives the exit code.

#include "run_context.hpp"

namespace tamsel::desktop::startup {

[[nodiscard]] int self_check(RunContext& context);
[[nodiscard]] int list_connections(RunContext& context);
[[nodiscard]] int startup_mode(RunContext& context);
[[nodiscard]] int list_browsers(RunContext& context);

}  // namespace tamsel::desktop::startup
