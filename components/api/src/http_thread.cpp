#include <fmt/format.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/string.hpp>
#include <future>
#include <mutex>
#include <system_error>

#include "http_server.hpp"
#include "tamsel/api/server.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/filter.hpp"
#include "tamsel/platform/thread.hpp"

namespace tamsel::api {

namespace {

namespace asio = boost::asio;

constexpr std::size_t k_workers = 2;
constexpr std::size_t k_blocking_threads = 16;
constexpr std::string_view k_thread_site = "crates/api/src/http/thread";

void swallowed_loop_closed(std::uint32_t line) {
    if (observe::swallowed_should_log(k_thread_site, line))
        observe::emit_observe_swallowed(k_thread_site, line, "loop_closed");
}

}  // namespace

std::optional<BodyBudget::Reservation> BodyBudget::reserve(std::uint64_t bytes) {
    std::uint64_t used = m_used.load();
    do {
        if (bytes > m_limit || used > m_limit - bytes) return std::nullopt;
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return Reservation(this, bytes);
}

std::optional<std::string_view> RouteRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (boost::beast::iequals(key, name)) return value;
    return std::nullopt;
}

std::string to_string(const HttpStartError& error) {
    if (error.kind == HttpStartError::Kind::NotLoopback)
        return to_string(ConfigError{ConfigError::Kind::NotLoopback, {}, error.message});
    return fmt::format("could not start the HTTP server: {}", error.message);
}

// Shared by the starter and the server thread.
struct ServerControl {
    std::mutex mutex;
    std::function<void()> request_stop;  // set while the server runs
    bool ended = false;
};

namespace {

using Report = Result<SocketAddress, HttpStartError>;

// The thread's body: the runtime, the server on it, then the stop.
void run_server_thread(ServiceHandle handle, SocketAddress bind, std::shared_ptr<std::promise<Report>> report,
                       std::shared_ptr<ServerControl> control) {
    asio::io_context io(static_cast<int>(k_workers));
    auto pool = std::make_shared<BlockingPool>(k_blocking_threads);
    auto server = detail::make_http_server(io, std::move(handle), pool);
    Report listening = server->listen(bind);
    if (!listening) {
        report->set_value(std::move(listening));
        return;
    }
    {
        std::lock_guard lock(control->mutex);
        // A weak hold: the server must go with its runtime, never after it on the stopping thread,
        // which calls this under the same mutex.
        const std::weak_ptr<detail::HttpServer> weak = server;
        control->request_stop = [weak] {
            if (const auto live = weak.lock()) live->request_stop();
        };
    }
    report->set_value(std::move(listening));

    auto work = asio::make_work_guard(io);
    auto worker = platform::start_thread("tamsel-http-worker", [&io] { io.run(); });
    io.run();
    {
        std::lock_guard lock(control->mutex);
        control->request_stop = nullptr;
        control->ended = true;
    }
    io.stop();
    if (worker) worker->join();
    // Blocking tasks are never interrupted: they finish before the runtime they answer to goes.
    pool->join();
    server.reset();
    observe::emit_http_stopped();
}

}  // namespace

Result<HttpThread, HttpStartError> spawn_http_thread(const ServiceHandle& handle, const SocketAddress& bind) {
    auto report = std::make_shared<std::promise<Report>>();
    auto reported = report->get_future();
    auto control = std::make_shared<ServerControl>();
    auto thread = platform::start_thread("tamsel-http", [handle, bind, report, control]() mutable {
        try {
            run_server_thread(std::move(handle), std::move(bind), report, control);
        } catch (...) {
            // Reported below as a thread that ended before it was listening.
            std::lock_guard lock(control->mutex);
            control->ended = true;
        }
    });
    if (!thread) {
        observe::emit_http_server_failed("start", observe::cause_from_io_error(std::error_code(
                                                      thread.error().os_error, std::system_category())));
        return fail(HttpStartError{HttpStartError::Kind::Io, thread.error().message});
    }
    Report outcome = [&]() -> Report {
        try {
            return reported.get();
        } catch (const std::future_error&) {
            return fail(
                HttpStartError{HttpStartError::Kind::Io, "the server thread ended before it was listening"});
        }
    }();
    if (!outcome) {
        thread->join();
        const HttpStartError& error = outcome.error();
        if (error.message != "the server thread ended before it was listening")
            observe::emit_http_server_failed(
                "bind", observe::Cause{"serve", "BIND_FAILED", std::nullopt, to_string(error)});
        return fail(error);
    }
    return HttpThread{outcome.value(), std::move(thread).value(), control};
}

bool stop_http_thread(HttpThread& thread) {
    bool asked = false;
    if (thread.control) {
        // Called under the mutex, never copied: the server thread drops it (and the executor it
        // holds) under the same mutex before its runtime goes.
        std::lock_guard lock(thread.control->mutex);
        if (thread.control->request_stop) {
            thread.control->request_stop();
            asked = true;
        }
    }
    if (!asked) swallowed_loop_closed(48);
    if (thread.thread.joinable()) thread.thread.join();
    thread.control.reset();
    return asked;
}

}  // namespace tamsel::api
