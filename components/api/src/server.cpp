#include <sys/socket.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "blocking.hpp"
#include "connection_room.hpp"
#include "http_server.hpp"
#include "tamsel/api/route_table.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/scoped_executor.hpp"
#include "tamsel/platform/process.hpp"

namespace tamsel::api {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

constexpr int k_backlog = 1024;
constexpr auto k_keep_alive = 5s;    // between requests on a connection
constexpr auto k_request_head = 5s;  // for the head of a request
constexpr std::uint32_t k_max_head_bytes = 16 * 1024;
constexpr auto k_linger = 1s;      // for the client to close after the last answer
constexpr auto k_body_read = 30s;  // for a body within its limit
constexpr auto k_stop_grace = 5s;  // for open requests once a stop is asked
constexpr auto k_refresh_period = 1s;
constexpr std::size_t k_first_read = 4096;  // the bytes read at once that end a connection's idle wait

std::int64_t steady_now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

std::optional<std::string_view> header_of(const http::fields& fields, std::string_view name) {
    const auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}

// A head that the parser refused for what it says, not for how the connection ended.
bool is_malformed_head(const boost::system::error_code& error) {
    if (!error || error.category() != http::make_error_code(http::error::bad_method).category()) return false;
    return error != http::error::end_of_stream && error != http::error::partial_message &&
           error != http::error::need_more && error != http::error::need_buffer;
}

// The framing of a request whose head has been read, checked against what the parser made of it.
template <class Parser>
TransferFraming framing_of(const Parser& parser) {
    const auto& head = parser.get();
    std::vector<std::string_view> lines;
    for (auto [it, end] = head.equal_range(http::field::transfer_encoding); it != end; ++it)
        lines.emplace_back(it->value().data(), it->value().size());
    const bool has_length = head.find(http::field::content_length) != head.end();
    const TransferFraming framing = transfer_framing(lines, has_length, head.version() < 11);
    // The parser reads the body by its own reading of the same lines: it must agree.
    if ((framing == TransferFraming::Chunked && !parser.chunked()) ||
        (framing == TransferFraming::None && parser.chunked()))
        return TransferFraming::Unframeable;
    return framing;
}

protocol::ApiError unauthorized() { return protocol::ApiError{protocol::ApiErrorCode::Unauthorized, false}; }

HttpAnswer refused() { return respond_error_body(403, unauthorized()); }

}  // namespace

namespace {

// One accepted connection, served on its own strand; `idle` while it waits for a request head.
struct Connection {
    Connection(tcp::socket socket) : strand(socket.get_executor()), stream(std::move(socket)) {}
    asio::any_io_executor strand;
    beast::tcp_stream stream;
    bool idle = false;  // on the strand only
    // Written on the strand, read by the accept loop.
    std::atomic<Phase> phase{Phase::Idle};
    std::atomic<std::int64_t> since{steady_now()};  // when the phase began
    std::atomic<bool> shedding{false};  // chosen by the accept loop to make room
    std::atomic<bool> shed{false};      // closed to make room: no answer, no linger

    void enter(Phase next) {
        since.store(steady_now());
        phase.store(next);
    }
};

using Parser = http::request_parser<http::buffer_body>;

// The body of one request, read from the connection in pieces of up to 64 KiB as the handler asks.
class ServerBody final : public BodyStream {
public:
    ServerBody(Connection& connection, beast::flat_buffer& buffer, Parser& parser, std::uint64_t limit)
        : m_connection(connection),
          m_stream(connection.stream),
          m_buffer(buffer),
          m_parser(parser),
          m_limit(limit),
          m_done(detail::make_signal(connection.stream.get_executor())) {
        if (m_parser.is_done()) m_done->raise();
    }

    // Raised when the body has been read to its end or failed.
    [[nodiscard]] std::shared_ptr<detail::Signal> done() const { return m_done; }

    asio::awaitable<Result<std::string_view, BodyFailure>> next() override {
        if (m_failure) co_return fail(*m_failure);
        if (!m_started) {
            m_started = true;
            if (!m_parser.is_done()) m_stream.expires_after(k_body_read);
        }
        // Most requests carry no body: the piece is made for the first that does.
        if (!m_chunk) m_chunk = std::make_unique_for_overwrite<char[]>(k_chunk_size);
        while (!m_parser.is_done()) {
            if (m_connection.shed) co_return fail(end(BodyFailure::Broken));
            auto& body = m_parser.get().body();
            body.data = m_chunk.get();
            body.size = k_chunk_size;
            auto [error, ignored] = co_await http::async_read_some(m_stream, m_buffer, m_parser,
                                                                   asio::as_tuple(asio::use_awaitable));
            if (error == http::error::need_buffer) error = {};
            if (error) {
                co_return fail(
                    end(error == http::error::body_limit ? BodyFailure::TooLarge : BodyFailure::Broken));
            }
            const std::size_t got = k_chunk_size - body.size;
            if (got == 0) continue;
            m_received += got;
            if (m_received > m_limit) co_return fail(end(BodyFailure::TooLarge));
            if (m_parser.is_done()) end();
            co_return std::string_view(m_chunk.get(), got);
        }
        end();
        co_return std::string_view{};
    }

private:
    BodyFailure end(std::optional<BodyFailure> failure = std::nullopt) {
        if (failure) m_failure = failure;
        m_stream.expires_never();
        if (m_connection.phase == Phase::Body) m_connection.enter(Phase::Busy);
        m_done->raise();
        return failure.value_or(BodyFailure::Broken);
    }

    Connection& m_connection;
    beast::tcp_stream& m_stream;
    beast::flat_buffer& m_buffer;
    Parser& m_parser;
    std::uint64_t m_limit;
    std::uint64_t m_received = 0;
    bool m_started = false;
    std::optional<BodyFailure> m_failure;
    std::shared_ptr<detail::Signal> m_done;
    static constexpr std::size_t k_chunk_size = 64 * 1024;
    std::unique_ptr<char[]> m_chunk;
};

class Server final : public detail::HttpServer, public std::enable_shared_from_this<Server> {
public:
    Server(asio::io_context& io, ServiceHandle handle, std::shared_ptr<BlockingPool> pool)
        : m_io(io),
          m_strand(asio::make_strand(io)),
          m_handle(std::move(handle)),
          m_pool(std::move(pool)),
          m_acceptor(m_strand),
          m_refresh_timer(m_strand),
          m_grace(m_strand) {}

    void request_stop() override {
        asio::post(m_strand, [self = shared_from_this()] { self->stop(); });
    }

    Result<SocketAddress, HttpStartError> listen(const SocketAddress& bind) override {
        if (!is_loopback(bind))
            return fail(HttpStartError{HttpStartError::Kind::NotLoopback, to_string(bind)});
        boost::system::error_code error;
        const auto address = asio::ip::make_address(bind.ip, error);
        const tcp::endpoint endpoint(address, bind.port);
        const auto io_failure = [&] {
            const int number = error.category() == boost::system::system_category() ? error.value() : 0;
            return fail(HttpStartError{HttpStartError::Kind::Io, error.message(), number});
        };
        m_acceptor.open(endpoint.protocol(), error);
        if (error) return io_failure();
        m_acceptor.set_option(tcp::acceptor::reuse_address(true), error);
        if (error) return io_failure();
        m_acceptor.bind(endpoint, error);
        if (error) return io_failure();
        m_acceptor.listen(k_backlog, error);
        if (error) return io_failure();
        const tcp::endpoint local = m_acceptor.local_endpoint(error);
        if (error) return io_failure();
        SocketAddress bound{local.address().to_string(), local.port(), local.address().is_v6()};
        if (!is_loopback(bound)) {
            m_acceptor.close(error);
            return fail(HttpStartError{HttpStartError::Kind::NotLoopback, to_string(bound)});
        }
        m_cap = connection_cap(platform::descriptor_limits().soft);
        m_handle.state->bound_port.store(bound.port);
        observe::emit_http_listening(bound.port);
        asio::co_spawn(m_strand, refresh(shared_from_this()), asio::detached);
        asio::co_spawn(m_strand, accept(shared_from_this()), asio::detached);
        return bound;
    }

    // On the server's strand: no new connections, idle ones closed, open requests finish within the grace.
    void stop() {
        m_stopping = true;
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        m_refresh_timer.cancel();
        {
            std::lock_guard lock(m_mutex);
            for (const auto& weak : m_open) {
                if (auto connection = weak.lock()) {
                    asio::post(connection->strand, [connection] {
                        if (connection->idle) connection->stream.cancel();
                    });
                }
            }
        }
        m_grace.expires_after(k_stop_grace);
        m_grace.async_wait([self = shared_from_this()](boost::system::error_code error) {
            if (!error) self->m_io.stop();
        });
        stop_when_drained();
    }

private:
    void stop_when_drained() {
        if (m_stopping && m_connections.load() == 0) m_io.stop();
    }

    static asio::awaitable<void> refresh(std::shared_ptr<Server> self) {
        while (!self->m_stopping) {
            self->m_refresh_timer.expires_after(k_refresh_period);
            auto [error] = co_await self->m_refresh_timer.async_wait(asio::as_tuple(asio::use_awaitable));
            if (error || self->m_stopping) co_return;
            auto bodies = self->m_handle.state->bodies;
            // Named before they are awaited: g++ 12 destroys some temporaries of a co_await twice.
            auto work = [bodies] {
                bodies->note_activity();
                return true;
            };
            auto task = detail::run_blocking(*self->m_pool, std::move(work));
            auto ran = co_await std::move(task);
            if (!ran) {
                const bool cancelled = ran.error() == detail::TaskFailure::Cancelled;
                observe::emit_daemon_refresh_failed(
                    observe::Cause{"task", cancelled ? "CANCELLED" : "PANICKED", std::nullopt, std::nullopt});
            }
        }
    }

    static asio::awaitable<void> accept(std::shared_ptr<Server> self) {
        asio::steady_timer backoff(self->m_io);
        while (!self->m_stopping) {
            auto [error, socket] = co_await self->m_acceptor.async_accept(
                asio::make_strand(self->m_io), asio::as_tuple(asio::use_awaitable));
            if (self->m_stopping) co_return;
            if (error) {
                // Out of descriptors and the like: the connections already open keep being served,
                // and an idle or slow one makes room.
                const bool out_of_descriptors = error.category() == boost::system::system_category() &&
                                                (error.value() == EMFILE || error.value() == ENFILE);
                const bool made_room = out_of_descriptors && self->shed_one(nullptr);
                backoff.expires_after(made_room ? 1ms : 50ms);
                (void)co_await backoff.async_wait(asio::as_tuple(asio::use_awaitable));
                continue;
            }
            ++self->m_connections;
            // Answers go out as soon as they are written, not held back for a delayed acknowledgement.
            boost::system::error_code no_delay_error;
            socket.set_option(tcp::no_delay(true), no_delay_error);
            auto connection = std::make_shared<Connection>(std::move(socket));
            {
                std::lock_guard lock(self->m_mutex);
                std::erase_if(self->m_open, [](const auto& weak) { return weak.expired(); });
                self->m_open.push_back(connection);
            }
            // The handler captures a local: g++ 12 miscopies coroutine parameters captured into lambdas.
            std::shared_ptr<Server> server = self;
            asio::co_spawn(connection->strand, serve(server, connection), [server](std::exception_ptr) {
                --server->m_connections;
                asio::post(server->m_strand, [server] { server->stop_when_drained(); });
            });
            // At the cap, the idle and slowest connections make room for the new one; while every
            // other connection is being answered, no further one is taken (they wait in the backlog).
            while (!self->m_stopping && self->over_cap(connection.get())) {
                backoff.expires_after(10ms);
                (void)co_await backoff.async_wait(asio::as_tuple(asio::use_awaitable));
            }
        }
    }

    // On the server's strand. True while the connections are over the cap and none can be shed;
    // otherwise one is being shed when needed.
    bool over_cap(const Connection* spared) {
        if (m_connections.load() <= m_cap) return false;
        std::size_t live = 0;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& weak : m_open) {
                const auto connection = weak.lock();
                if (connection && !connection->shedding) ++live;
            }
        }
        if (live <= m_cap) return false;
        return !shed_one(spared);
    }

    // On the server's strand: closes the connection that shed_choice picks, never the spared one.
    // False when there is none.
    bool shed_one(const Connection* spared) {
        std::shared_ptr<Connection> victim;
        {
            std::lock_guard lock(m_mutex);
            std::vector<std::shared_ptr<Connection>> open;
            std::vector<ShedCandidate> candidates;
            for (const auto& weak : m_open) {
                auto connection = weak.lock();
                if (!connection || connection.get() == spared || connection->shedding) continue;
                candidates.push_back(ShedCandidate{connection->phase.load(), connection->since.load()});
                open.push_back(std::move(connection));
            }
            const std::optional<std::size_t> chosen = shed_choice(candidates);
            if (chosen) victim = std::move(open[*chosen]);
        }
        if (!victim) return false;
        victim->shedding = true;
        asio::post(victim->strand, [victim] {
            // It may have moved on to being answered since it was chosen.
            if (victim->phase == Phase::Busy) {
                victim->shedding = false;
                return;
            }
            victim->shed = true;
            victim->stream.cancel();
        });
        return true;
    }

    // Completes when the client closed its side (or the socket failed) while a handler runs, once the
    // request's body has been read (before that, arriving bytes are the body's).
    static asio::awaitable<void> watch_disconnect(tcp::socket& socket,
                                                  std::shared_ptr<detail::Signal> body_done) {
        if (!co_await body_done->wait()) co_return;
        for (;;) {
            auto [error] =
                co_await socket.async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
            if (error == asio::error::operation_aborted) co_return;
            if (error) co_return;  // the socket failed: as good as gone
            // The readiness can be stale (the body's last bytes were read after it was noted), so the
            // peek must never block: a blocked peek would hold this thread and the answer with it.
            char byte = 0;
            const ssize_t peeked = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (peeked > 0) {
                // A pipelined request, not a disconnect: wait until the handler is done.
                asio::steady_timer forever(socket.get_executor(), asio::steady_timer::time_point::max());
                (void)co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
            }
            co_return;  // closed by the client, or failed
        }
    }

    static http::response<http::string_body> to_response(const HttpAnswer& answer, unsigned version,
                                                         bool keep_alive) {
        http::response<http::string_body> response{static_cast<http::status>(answer.status), version};
        for (const auto& [name, value] : answer.headers) response.insert(name, value);
        response.body() = answer.body;
        response.keep_alive(keep_alive);
        response.prepare_payload();
        return response;
    }

    // An answer with the error body, after which the connection carries no other request.
    static asio::awaitable<void> refuse_and_close(beast::tcp_stream& stream, std::uint16_t status) {
        const HttpAnswer answer = respond_error_body(status, {protocol::ApiErrorCode::InvalidRequest, false});
        auto response = to_response(answer, 11, false);
        stream.expires_after(k_keep_alive);
        (void)co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
    }

    struct Served {
        HttpAnswer answer;
        bool close = false;  // the body was not read: the connection cannot carry another request
    };

    // The guard around one request (Host, origin, CORS, the body budget) and its route; runs inside
    // the request's observation scope.
    static asio::awaitable<Served> guarded(std::shared_ptr<Server> self, Connection& connection,
                                           beast::flat_buffer& buffer, Parser& parser, RequestIds ids,
                                           std::uint64_t start) {
        beast::tcp_stream& stream = connection.stream;
        const auto& head = parser.get();
        const std::string_view target(head.target().data(), head.target().size());
        const std::string_view method(head.method_string().data(), head.method_string().size());
        const std::string_view label = method_label(method);
        const RouteRow* row = route_at(target);
        const std::string_view route = row ? row->name : route_label(target);
        Served served;
        const auto finish = [&](HttpAnswer answer, OriginState origin) {
            if (origin == OriginState::Allowed) {
                answer.set_header("access-control-allow-origin", std::string(*header_of(head, "Origin")));
                answer.set_header("access-control-expose-headers", "x-tamsel-request-id");
                answer.append_header("vary", "Origin");
            }
            if (echoable(ids.request_id)) answer.set_header(k_request_id_header, ids.request_id);
            record_request(label, route, answer.status, start);
            served.answer = std::move(answer);
            // A body that was not read to its end cannot be followed by another request.
            served.close = served.close || !parser.is_done();
        };

        // Two Host lines leave in doubt which host the request is for.
        if (head.count(http::field::host) > 1) {
            finish(respond_error_body(400, {protocol::ApiErrorCode::InvalidRequest, false}),
                   OriginState::None);
            co_return served;
        }
        const auto host = visible(header_of(head, "Host"));
        if (!host || !is_loopback_host(*host)) {
            finish(refused(), OriginState::None);
            co_return served;
        }
        const OriginState origin =
            judge_origin(header_of(head, "Origin"), self->m_handle.state->allow_safari);
        if (head.method() == http::verb::options) {
            if (origin != OriginState::Allowed) {
                finish(refused(), OriginState::None);
            } else {
                HttpAnswer answer;
                answer.status = 204;
                answer.set_header("access-control-allow-methods", std::string(k_allow_methods));
                answer.set_header("access-control-allow-headers", std::string(k_allow_headers));
                answer.set_header("access-control-max-age", std::string(k_max_age));
                if (head.find(k_private_network_header) != head.end())
                    answer.set_header("access-control-allow-private-network", "true");
                finish(std::move(answer), origin);
            }
            co_return served;
        }
        // A web page must never drive the API: only the connect page and its assets are open to it.
        if (origin == OriginState::Rejected && path_of(target).starts_with("/v1/") &&
            !(row && row->auth == RouteAuth::Open)) {
            finish(refused(), origin);
            co_return served;
        }

        // Unknown paths and methods are answered without reading the body.
        const bool matched = row && row->method == method;
        const auto handler = matched ? self->m_handle.routes.find(row->name) : self->m_handle.routes.end();
        if (handler == self->m_handle.routes.end()) {
            if (matched || !row) {
                finish(respond_error(
                           ErrorAnswer{std::nullopt, {protocol::ApiErrorCode::InvalidRequest, false}, true}),
                       origin);
            } else {
                finish(respond_error_body(405, {protocol::ApiErrorCode::InvalidRequest, false}), origin);
            }
            co_return served;
        }

        // The body's share of the budget, held while the handler runs; the handler reads the body.
        const std::uint64_t limit = row->body_limit;
        std::optional<BodyBudget::Reservation> reservation;
        if (!parser.is_done()) {
            const auto declared = parser.content_length();
            reservation = self->m_handle.body_budget->reserve(declared ? std::min(*declared, limit) : limit);
            if (!reservation) {
                finish(respond_error(ErrorAnswer{
                           std::nullopt, protocol::ApiError::of(protocol::ApiErrorCode::QueueFull), false}),
                       origin);
                co_return served;
            }
        }
        auto body = std::make_shared<ServerBody>(connection, buffer, parser, limit);

        RouteRequest request;
        request.method = std::string(method);
        request.target = std::string(target);
        for (const auto& field : head)
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        request.body = body;
        request.meta =
            read_request_meta(header_of(head, k_priority_header), header_of(head, k_request_id_header),
                              header_of(head, k_batch_id_header));
        request.ids = ids;
        RouteServices services{self->m_handle.state, self->m_pool};
        auto handling = handler->second(std::move(request), std::move(services));
        HttpAnswer answer;
        if (!row->waits_for_admission) {
            answer = co_await std::move(handling);
        } else {
            // A handler that may wait for admission or for work in flight is cancelled when its
            // client goes away, so that it gives up its place. The watch starts once the body is in.
            auto watching = watch_disconnect(stream.socket(), body->done());
            auto raced = co_await (std::move(handling) || std::move(watching));
            if (raced.index() == 1) {
                served.close = true;
                served.answer = respond_error(ErrorAnswer{
                    std::nullopt, protocol::ApiError::of(protocol::ApiErrorCode::Internal), false});
                record_request(label, route, 499, start);
                co_return served;
            }
            answer = std::move(std::get<0>(raced));
        }
        finish(std::move(answer), origin);
        co_return served;
    }

    static asio::awaitable<void> serve(std::shared_ptr<Server> self, std::shared_ptr<Connection> connection) {
        beast::tcp_stream& stream = connection->stream;
        Connection& state = *connection;
        beast::flat_buffer buffer;
        bool first = true;
        bool idle_at_stop = false;  // the stop found the connection between requests
        for (;;) {
            Parser parser;
            parser.header_limit(k_max_head_bytes);
            // The route's limit applies once the route is known; the handler checks a declared length.
            parser.body_limit(boost::none);
            // Idle between requests and the head of the next both end at their timers.
            stream.expires_after(first ? k_request_head : k_keep_alive);
            first = false;
            if (self->m_stopping) {
                idle_at_stop = true;
                break;
            }
            connection->idle = true;
            if (buffer.size() == 0) {
                // Nothing of the next request yet: such a connection is the first to make room.
                state.enter(Phase::Idle);
                auto [error, got] = co_await stream.async_read_some(buffer.prepare(k_first_read),
                                                                    asio::as_tuple(asio::use_awaitable));
                buffer.commit(got);
                if (error || state.shed) {
                    connection->idle = false;
                    idle_at_stop = self->m_stopping;
                    break;
                }
            }
            state.enter(Phase::Head);
            auto [error, head_bytes] =
                co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
            connection->idle = false;
            if (state.shed) break;
            // The parser bounds the request line and the header lines apart; the limit is the
            // whole head's, blank line included, which is what the parser consumed.
            if (error == http::error::header_limit || (!error && head_bytes > k_max_head_bytes)) {
                // Said rather than dropped, so that the client learns why; the rest of the head is
                // never read, so the connection cannot carry another request.
                co_await refuse_and_close(stream, 431);
                break;
            }
            if (is_malformed_head(error)) {
                // Where a request ends is not known, so the connection carries no other.
                co_await refuse_and_close(stream, 400);
                break;
            }
            if (error) {
                idle_at_stop = self->m_stopping && !parser.got_some();
                break;
            }
            // A body whose end is not known for certain: what follows the head is never read as a
            // request of its own.
            if (const auto framing = framing_of(parser); framing != TransferFraming::None &&
                                                         framing != TransferFraming::Chunked) {
                co_await refuse_and_close(stream, framing == TransferFraming::NotImplemented ? 501 : 400);
                break;
            }
            state.enter(parser.is_done() ? Phase::Busy : Phase::Body);
            stream.expires_after(k_request_head);
            parser.body_limit(
                body_limit_at(std::string_view(parser.get().target().data(), parser.get().target().size())));

            const std::uint64_t start = now_ms();
            const auto& head = parser.get();
            const RequestIds ids =
                assign_request_ids(header_of(head, k_request_id_header), header_of(head, k_batch_id_header));
            observe::Ids scope_ids;
            scope_ids.req = ids.request_id;
            if (ids.batch_id) scope_ids.batch = *ids.batch_id;
            const observe::Scope scope = observe::enter_scope(scope_ids);
            auto guarding = guarded(self, state, buffer, parser, ids, start);
            Served served;
            if (scope.enabled()) {
                const auto executor = co_await asio::this_coro::executor;
                const observe::ScopedExecutor scoped(executor, scope);
                auto spawned = asio::co_spawn(scoped, std::move(guarding), asio::use_awaitable);
                served = co_await std::move(spawned);
            } else {
                served = co_await std::move(guarding);
            }
            if (served.answer.status == 499 || state.shed) break;
            state.enter(Phase::Busy);

            const bool keep_alive = head.keep_alive() && !served.close && !self->m_stopping;
            auto response = to_response(served.answer, head.version(), keep_alive);
            stream.expires_after(k_keep_alive);
            auto [write_error, written] =
                co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
            if (write_error || !keep_alive) break;
        }
        boost::system::error_code ignored;
        if (idle_at_stop || state.shed) {
            // Every answer has gone out and nothing has come in since: waiting for a kept-alive
            // client to close first would only hold the stop up.
            stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            stream.close();
            co_return;
        }
        // Linger: let the client read the last answer and close first, for at most a second (or
        // until room is needed: nothing is lost then).
        state.enter(Phase::Idle);
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream.expires_after(k_linger);
        char sink[512];
        for (;;) {
            auto [error, n] =
                co_await stream.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
            if (error) break;
        }
        stream.close();
    }

    asio::io_context& m_io;
    asio::any_io_executor m_strand;
    ServiceHandle m_handle;
    std::shared_ptr<BlockingPool> m_pool;
    tcp::acceptor m_acceptor;
    asio::steady_timer m_refresh_timer;
    asio::steady_timer m_grace;
    std::mutex m_mutex;
    std::vector<std::weak_ptr<Connection>> m_open;  // under m_mutex
    std::atomic<std::size_t> m_connections{0};
    std::uint64_t m_cap = 1;  // connections open at once, set as the server listens
    std::atomic<bool> m_stopping{false};
};

}  // namespace

std::shared_ptr<detail::HttpServer> detail::make_http_server(asio::io_context& io, ServiceHandle handle,
                                                             std::shared_ptr<BlockingPool> pool) {
    return std::make_shared<Server>(io, std::move(handle), std::move(pool));
}

}  // namespace tamsel::api
