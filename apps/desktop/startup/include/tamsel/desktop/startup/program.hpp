#pragma once
// The desktop program as a process: what must happen before any thread starts, the real ports,
// run, and the end without static destructors once the background jobs had their bounded wait.

#include <functional>
#include <optional>

#include "tamsel/desktop/startup/run.hpp"
#include "tamsel/service/run_service.hpp"

namespace tamsel::desktop::startup {

// Called once the process is set up and before run: the models and resolvers the service is built
// over; none ends the program with the usage code. Unset: the product's own.
using SourcesAfterSetup = std::function<std::optional<service::ServiceSources>()>;

[[noreturn]] void program_main(int argc, char** argv, const SourcesAfterSetup& sources_after_setup = {});

}  // namespace tamsel::desktop::startup
