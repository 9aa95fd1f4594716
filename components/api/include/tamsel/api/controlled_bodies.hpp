#pragma once
// The service's bodies as the HTTP side runs them: the pause gate, the activity bookkeeping and the
// classification statistics come from the control side, everything else from the decision bodies
// (without them, every decision answers internal).

#include <memory>

#include "tamsel/api/flow.hpp"
#include "tamsel/api/service_control.hpp"

namespace tamsel::api {

[[nodiscard]] std::shared_ptr<ServiceBodies> controlled_bodies(std::shared_ptr<ServiceBodies> inner,
                                                               std::shared_ptr<ServiceControl> control);

}  // namespace tamsel::api
