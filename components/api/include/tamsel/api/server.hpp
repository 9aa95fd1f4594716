#pragma once
// The local service's HTTP server, on a thread of its own ("tamsel-http") that runs the asynchronous
// runtime with 2 workers and the blocking pool. Every request passes the guard (ids, Host, origin,
// CORS) before its route. A route's handler reads the body itself, as it arrives, so that it can
// refuse a request before any of its bytes are read; the server bounds each body by its route's
// limit and all bodies in flight by a process-wide budget. The open connections stay under a cap
// below the process's descriptor limit (read as the server listens): at the cap, the connection
// that has waited longest for a request is closed first, then the one whose head or body has been
// arriving longest, never one whose request is being answered. A request whose body cannot be
// framed for certain (Transfer-Encoding other than chunked alone) is answered and its connection
// closed. The routes' handlers come from the service; a route without one answers like an unknown
// path.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tamsel/api/config.hpp"
#include "tamsel/api/flow.hpp"
#include "tamsel/api/guard.hpp"
#include "tamsel/api/responders.hpp"
#include "tamsel/core/result.hpp"

namespace tamsel::api {

// Bytes of request bodies held in memory at once, across the process, by default.
inline constexpr std::uint64_t k_default_body_budget = 64ULL * 1024 * 1024;

// Request bodies in flight, counted against one bound; a reservation gives its bytes back when it ends.
class BodyBudget {
public:
    explicit BodyBudget(std::uint64_t limit = k_default_body_budget) : m_limit(limit) {}

    class Reservation {
    public:
        Reservation() = default;
        Reservation(BodyBudget* budget, std::uint64_t bytes) : m_budget(budget), m_bytes(bytes) {}
        Reservation(Reservation&& other) noexcept
            : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(other.m_bytes) {}
        Reservation& operator=(Reservation&& other) noexcept {
            if (this != &other) {
                reset();
                m_budget = std::exchange(other.m_budget, nullptr);
                m_bytes = other.m_bytes;
            }
            return *this;
        }
        ~Reservation() { reset(); }
        void reset() {
            if (m_budget) m_budget->m_used.fetch_sub(m_bytes);
            m_budget = nullptr;
        }

    private:
        BodyBudget* m_budget = nullptr;
        std::uint64_t m_bytes = 0;
    };

    // None when the bytes would take the bodies in flight past the bound.
    [[nodiscard]] std::optional<Reservation> reserve(std::uint64_t bytes);
    [[nodiscard]] std::uint64_t used() const noexcept { return m_used.load(); }

private:
    std::uint64_t m_limit;
    std::atomic<std::uint64_t> m_used{0};
};

enum class BodyFailure : std::uint8_t {
    Broken = 0,    // the connection failed, timed out or sent a malformed body
    TooLarge = 1,  // more bytes than the route's limit
};

// A request's body as it arrives, read once from the start by the route's handler. A body that is
// not read to its end leaves the connection closed after the answer.
class BodyStream {
public:
    virtual ~BodyStream() = default;
    // The next bytes of the body, valid until the next call; an empty view at the end (and from then
    // on). Called by one coroutine at a time, on the request's strand.
    virtual boost::asio::awaitable<Result<std::string_view, BodyFailure>> next() = 0;
};

// A request as a route handler sees it, after the guard.
struct RouteRequest {
    std::string method{};
    std::string target{};  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers{};
    std::shared_ptr<BodyStream> body{};  // never null
    RequestIds ids{};
    RequestMeta meta{};

    // The first value of a header (names compared without case), if any.
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

struct RouteServices {
    std::shared_ptr<ServiceState> state;
    std::shared_ptr<BlockingPool> pool;
};

using RouteHandler = std::function<boost::asio::awaitable<HttpAnswer>(RouteRequest, RouteServices)>;
// Handlers by route name ("classify", "pair", "connect_style", ...).
using RouteHandlers = std::map<std::string, RouteHandler, std::less<>>;

// What build_daemon gives the desktop and the server captures.
struct ServiceHandle {
    std::shared_ptr<ServiceState> state;
    RouteHandlers routes{};
    std::shared_ptr<BodyBudget> body_budget = std::make_shared<BodyBudget>();
};

struct HttpStartError {
    enum class Kind : std::uint8_t { Io = 0, NotLoopback = 1 };
    Kind kind = Kind::Io;
    std::string message{};  // the I/O error's text (Io) or the address (NotLoopback)
    int os_error = 0;       // the errno of a failed socket call (Io), 0 otherwise

    friend bool operator==(const HttpStartError&, const HttpStartError&) = default;
};
// "could not start the HTTP server: {}", or the ConfigError text of a non-loopback address.
[[nodiscard]] std::string to_string(const HttpStartError& error);

struct ServerControl;

// The running server's thread; stopped and joined by stop_http_thread.
struct HttpThread {
    SocketAddress address{};
    std::thread thread{};
    std::shared_ptr<ServerControl> control{};
};

// Starts the thread and waits until the server listens (or reports why it cannot).
[[nodiscard]] Result<HttpThread, HttpStartError> spawn_http_thread(const ServiceHandle& handle,
                                                                   const SocketAddress& bind);
// Asks the server to stop gracefully and joins the thread; never fails its caller. False when the
// server thread had already ended before it was asked.
bool stop_http_thread(HttpThread& thread);

}  // namespace tamsel::api
