#pragma once
// The documents compiled into the component.

#include <string_view>

namespace tamsel::control::embedded {

// assets/daemon.json: the default endpoint of the local service.
extern const std::string_view daemon_json;

}  // namespace tamsel::control::embedded
