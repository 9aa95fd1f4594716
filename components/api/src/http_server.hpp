#pragma once
// The server on the HTTP thread's runtime: the loopback listener, the accept loop, each connection
// with the guard around its requests, the refresh task and the graceful stop. The thread that owns
// the runtime (http_thread.cpp) makes it, listens, runs the runtime and joins what is left.

#include <boost/asio/io_context.hpp>
#include <memory>

#include "tamsel/api/server.hpp"

namespace tamsel::api::detail {

class HttpServer {
public:
    virtual ~HttpServer() = default;
    // On the owning thread, before the runtime runs: binds, checks the address, starts accepting.
    virtual Result<SocketAddress, HttpStartError> listen(const SocketAddress& bind) = 0;
    // From any thread: no new connections, idle ones closed, open requests finish within a grace.
    virtual void request_stop() = 0;
};

[[nodiscard]] std::shared_ptr<HttpServer> make_http_server(boost::asio::io_context& io, ServiceHandle handle,
                                                           std::shared_ptr<BlockingPool> pool);

}  // namespace tamsel::api::detail
