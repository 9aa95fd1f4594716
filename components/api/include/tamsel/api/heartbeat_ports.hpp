#pragma once
// What a heartbeat asks of the rest of the service, answered by the control side (activity, the
// protection state, the heartbeat window, the pause, the undecided-images choice, the installations
// in the site switches) and by the decision side (the epoch, the installation's site state).

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "tamsel/api/service_bodies.hpp"
#include "tamsel/api/service_control.hpp"
#include "tamsel/api/sessions.hpp"

namespace tamsel::api {

struct HeartbeatDecisionPorts {
    // None when the epoch cannot be read (the port reports that itself).
    std::function<std::optional<protocol::Epoch>()> read_epoch_or_none;
    // The installation's site state.
    std::function<Result<protocol::SitesResponse, protocol::ApiError>(std::string_view installation_id)>
        sites;
};

[[nodiscard]] std::unique_ptr<HeartbeatPorts> heartbeat_ports(std::shared_ptr<ServiceControl> control,
                                                              HeartbeatDecisionPorts decision);

// The decision bodies' hooks on the control side: the activity bookkeeping, the heartbeat of the
// request's session (over heartbeat_ports) and the classification statistics.
[[nodiscard]] BodyHooks control_body_hooks(std::shared_ptr<ServiceControl> control,
                                           std::shared_ptr<SessionServices> sessions,
                                           HeartbeatDecisionPorts decision);

}  // namespace tamsel::api
