#pragma once
// The release host's requests: the client under the release host's rules, and the refusal of a
// host that can never resolve.

#include <memory>

#include "tamsel/net/http.hpp"
#include "tamsel/update/fetch.hpp"

namespace tamsel::update::detail {

// Sends a GET under the release client's rules and waits for the final response's head.
[[nodiscard]] Result<std::unique_ptr<net::Response>, net::Error> open_release(const ReleaseClient& client,
                                                                             net::Request request,
                                                                             net::StopCheck stop = {});

}  // namespace tamsel::update::detail
