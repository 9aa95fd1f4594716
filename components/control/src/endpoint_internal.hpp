#pragma once

#include <string>

#include "tamsel/control/endpoint.hpp"

namespace tamsel::control::detail {

// The message with which a broken built-in endpoint document stops the program.
[[nodiscard]] std::string broken_embedded_endpoint_message(const EndpointError& error);

// The endpoint, or the stop with that message.
[[nodiscard]] Endpoint endpoint_or_stop(const Result<Endpoint, EndpointError>& outcome);

}  // namespace tamsel::control::detail
