#pragma once
// init_observe with the layout chosen by the caller instead of the build's development switch, so
// that both layouts can be started in one test program.

#include "tamsel/observe/init.hpp"

namespace tamsel::observe::detail {

[[nodiscard]] Result<std::shared_ptr<ObserveGuard>, InitError> init_observe_in_mode(ObserveConfig config,
                                                                                   bool development);

}  // namespace tamsel::observe::detail
