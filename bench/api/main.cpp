// Requests per second and p99 latency of GET /v1/extension/lease through the whole service path (guard,
// gateway, handler on the runtime, blocking pool) against a bare Beast route on the same runtime shape
// that answers the same bytes, at 1, 16 and 64 connections, loaded by wrk (Debian package) in one run.
// The figure that matters is the ratio; absolute numbers depend on the machine.
//
//   bench_api [seconds per run, default 5]

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/api/server.hpp"
#include "tamsel/bench/process_setup.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace tamsel;

// Bodies that answer every lease at once.
class StubBodies final : public api::ServiceBodies {
public:
    void note_activity() override {}
    bool is_paused() override { return false; }
    // With no context key and, below, no immediate answer, the stub offers no shortcut, so a lease
    // has to be answered by `run`.
    std::optional<std::string> context_key(const decision::ClassifyRequest&) override { return std::nullopt; }
    bool models_ready() override { return true; }
    decision::ClassifyOutcome classify(const decision::ClassifyRequest&, const api::BodyContext&) override {
        return protocol::ClassifyResponse{};
    }
    // The lease handed back is default-constructed, so next to no work of the body itself enters
    // the service's figure.
    api::ApiAnswer run(const api::GatewayRequest&, const api::BodyContext&) override {
        return protocol::ApiResponse(protocol::LeaseResponse{});
    }
    std::optional<api::ApiAnswer> answer_at_once(const api::GatewayRequest&,
                                                 const api::BodyContext&) override {
        return std::nullopt;
    }
    void record_classify(const decision::ClassifyOutcome&, std::uint64_t) override {}
};

// The returned lambda is a coroutine without captures. Its request and services are taken by value
// and so live in the coroutine frame, where they remain valid across the `co_await`.
api::RouteHandler lease_route() {
    return [](api::RouteRequest request, api::RouteServices services) -> asio::awaitable<api::HttpAnswer> {
        api::RequestContext context;
        context.ids = request.ids;
        context.priority = request.meta.priority;
        // A lease reads no body.
        auto running = api::run_gateway(protocol::GatewayKind::Lease, std::string(), std::nullopt,
                                        std::move(context), services.state, services.pool);
        // An awaitable can be awaited once and is move-only, hence the `std::move`.
        const api::ApiAnswer answer = co_await std::move(running);
        if (!answer) co_return api::respond_error(api::ErrorAnswer{std::nullopt, answer.error(), false});
        co_return api::respond_answer(protocol::GatewayKind::Lease, answer.value());
    };
}

// One request over a plain socket: the whole answer as sent.
http::response<http::string_body> fetch(std::uint16_t port) {
    // The context is never run: every call here is synchronous. Each one throws on failure, so a
    // response that is returned was read in full.
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::empty_body> request{http::verb::get, "/v1/extension/lease", 11};
    request.set(http::field::host, "127.0.0.1");
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response);
    return response;
}

// A bare Beast server with 2 workers that answers every request with `answer`.
class BareServer {
public:
    // Port 0 lets the system pick a free port, which `port()` reads back. The acceptor is already
    // listening once it is constructed, so clients may connect as soon as the constructor returns.
    explicit BareServer(http::response<http::string_body> answer)
        : m_answer(std::move(answer)),
          m_acceptor(m_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        // Spawned before the workers start, because `run()` returns at once when the context has
        // no work. The pending accept then keeps both threads in `run()`.
        asio::co_spawn(m_io, accept(), asio::detached);
        for (int i = 0; i < 2; ++i) m_threads.emplace_back([this] { m_io.run(); });
    }
    // The accept loop has no end of its own, so joining without `stop()` first would wait forever.
    // The join must finish before the members the sessions use are destroyed.
    ~BareServer() {
        m_io.stop();
        for (auto& t : m_threads) t.join();
    }
    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }

private:
    asio::awaitable<void> accept() {
        for (;;) {
            tcp::socket socket =
                co_await m_acceptor.async_accept(asio::make_strand(m_io), asio::use_awaitable);
            auto session = serve(std::move(socket));
            // The session is detached, so the loop goes straight back to accepting and 64
            // connections can be open together. Sessions read `m_answer` through `this`, so the
            // server must outlive them.
            asio::co_spawn(m_acceptor.get_executor(), std::move(session), asio::detached);
        }
    }
    asio::awaitable<void> serve(tcp::socket socket) {
        beast::tcp_stream stream(std::move(socket));
        // The buffer outlives a single turn because one read may take in bytes of the next
        // request. The request object, in contrast, is new each turn.
        beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> request;
            // `as_tuple` returns the error as a value instead of throwing, so a client closing its
            // connection ends the session quietly.
            auto [error, n] =
                co_await http::async_read(stream, buffer, request, asio::as_tuple(asio::use_awaitable));
            if (error) co_return;
            // Each answer is a copy, since `keep_alive` changes its headers while sessions on the
            // other worker may be reading `m_answer`.
            http::response<http::string_body> response = m_answer;
            response.keep_alive(request.keep_alive());
            auto [write_error, m] =
                co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
            if (write_error) co_return;
        }
    }

    http::response<http::string_body> m_answer;
    // Must stay declared before `m_acceptor`, which is constructed from it.
    asio::io_context m_io{2};
    tcp::acceptor m_acceptor;
    std::vector<std::thread> m_threads;
};

struct Load {
    // Stays 0 when no rate could be read; `run_wrk` and `main` both treat 0 as a run without a
    // result.
    double requests_per_second = 0;
    std::string p99;
};

Load run_wrk(std::uint16_t port, int connections, int seconds) {
    // wrk refuses fewer connections than threads: 1 connection gets 1 thread, 16 and 64 get 4.
    const int threads = std::min(connections, 4);
    // `--latency` makes wrk print the percentile table that the p99 search needs, and `2>&1`
    // brings its error text into the captured output.
    const std::string command =
        fmt::format("wrk -t{} -c{} -d{}s --latency http://127.0.0.1:{}/v1/extension/lease 2>&1", threads,
                    connections, seconds, port);
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
        ::pclose(pipe);
    }
    Load load;
    std::smatch match;
    // From "Requests/sec:  51234.56" the group takes 51234.56. The match points into `output`,
    // which must therefore stay unchanged while it is used.
    if (std::regex_search(output, match, std::regex(R"(Requests/sec:\s+([0-9.]+))")))
        load.requests_per_second = std::stod(match[1]);
    // Kept as text with wrk's own unit, such as "1.25ms", because the unit varies with the size of
    // the value.
    if (std::regex_search(output, match, std::regex(R"(99%\s+([0-9.]+[a-z]+))"))) load.p99 = match[1];
    if (load.requests_per_second == 0 || std::getenv("TAMSEL_BENCH_VERBOSE"))
        std::fprintf(stderr, "%s\n", output.c_str());
    return load;
}

}  // namespace

int main(int argc, char** argv) {
    tamsel::bench::set_up_process(tamsel::bench::SetUpNote::standard_error);
    // `atoi` gives 0 for text that is not a number, so "abc" and "-3" both become a run of 1
    // second.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto clock = platform::system_clock();
    api::ServiceHandle handle;
    handle.state = api::make_service_state(std::make_shared<StubBodies>(), 4, 32, clock);
    handle.routes = {{"lease", lease_route()}};
    auto thread = api::spawn_http_thread(handle, api::SocketAddress{"127.0.0.1", 0, false});
    if (!thread) {
        std::fprintf(stderr, "%s\n", api::to_string(thread.error()).c_str());
        return 1;
    }
    // The bare route answers exactly what the service answers (its request id aside).
    BareServer bare(fetch(thread->address.port));

    std::printf("%-12s %14s %10s %14s %10s %8s\n", "connections", "bare req/s", "bare p99", "service req/s",
                "svc p99", "ratio");
    // The two servers are loaded one after the other, so neither run competes with the other's
    // load.
    for (const int connections : {1, 16, 64}) {
        const Load baseline = run_wrk(bare.port(), connections, seconds);
        const Load service = run_wrk(thread->address.port, connections, seconds);
        // Service over bare: 40,000 against 50,000 requests per second gives 0.80. A bare run
        // without a result prints 0.00 instead of dividing by zero.
        const double ratio =
            baseline.requests_per_second > 0 ? service.requests_per_second / baseline.requests_per_second : 0;
        std::printf("%-12d %14.0f %10s %14.0f %10s %8.2f\n", connections, baseline.requests_per_second,
                    baseline.p99.c_str(), service.requests_per_second, service.p99.c_str(), ratio);
    }
    api::stop_http_thread(*thread);
    return 0;
}
