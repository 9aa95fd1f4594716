/*
 * Builds a coroutine handler for each row of the route table. The JSON and upload handlers
 * authenticate the bearer token, read the body, run the gateway and render its answer, differing
 * mainly in how they read the body. Pairing has no token to check, so it judges the Origin header
 * before it asks for a session. Failures travel as ApiError values inside Result and become HTTP
 * answers in the handlers. Session lookups that miss the cache, and pairing itself, run on the
 * blocking pool while the coroutine waits.
 */
#include "tamsel/api/routes.hpp"

// g++ 12 pairs Asio's coroutine-frame delete with the wrong allocation once it inlines these
// handlers' frames; both sides are Asio's own aligned allocator.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include "blocking.hpp"
#include "tamsel/api/connect_page.hpp"
#include "tamsel/api/guard.hpp"
#include "tamsel/api/sessions.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/protocol/pairing.hpp"
#include "tamsel/protocol/responses.hpp"

namespace tamsel::api {

namespace {

namespace asio = boost::asio;
using protocol::ApiError;
using protocol::ApiErrorCode;
using protocol::GatewayKind;

ApiError refusal(ApiErrorCode code) { return ApiError{code, false}; }

HttpAnswer error_answer(const ApiError& error) {
    return respond_error(ErrorAnswer{std::nullopt, error, false});
}

// Anything other than TooLarge, a connection that broke midway included, counts as an invalid
// request.
ApiError from_body_failure(BodyFailure failure) {
    return refusal(failure == BodyFailure::TooLarge ? ApiErrorCode::PayloadTooLarge
                                                    : ApiErrorCode::InvalidRequest);
}

RequestContext context_of(const RouteRequest& request, store::ExtensionSession session) {
    RequestContext context;
    context.session = std::move(session);
    context.ids = request.ids;
    context.priority = request.meta.priority;
    return context;
}

// Holds services by reference, so the caller must keep it alive until the awaitable completes. The
// handlers do so by awaiting it from their own frame, which owns the services parameter.
asio::awaitable<HttpAnswer> answer_gateway(GatewayKind kind, std::string payload,
                                           std::optional<std::string> image, RequestContext context,
                                           const RouteServices& services) {
    // Named first and awaited second, as in the other coroutines here; server.cpp gives the
    // reason, that g++ 12 destroys some temporaries of a co_await twice.
    auto running = run_gateway(kind, std::move(payload), std::move(image), std::move(context), services.state,
                               services.pool);
    const ApiAnswer answer = co_await std::move(running);
    if (!answer) co_return error_answer(answer.error());
    co_return respond_answer(kind, answer.value());
}

asio::awaitable<HttpAnswer> ready(HttpAnswer answer) { co_return answer; }

// The answer is made when the handler is called; ready only wraps the finished value in an
// awaitable, so that a plain function fits the handler signature.
RouteHandler fixed_route(HttpAnswer (*answer)()) {
    return [answer](RouteRequest, RouteServices) { return ready(answer()); };
}

RouteHandler handler_of(const RouteRow& row) {
    switch (row.responder) {
        case RouteResponder::Upload:
            // The row must have a kind, as the optional is dereferenced untested, here and for
            // Json. The lambda is not a coroutine itself: it passes its captured kind by value to
            // one, so nothing in the closure is needed once it returns.
            return [kind = *row.kind](RouteRequest request, RouteServices services) {
                return handle_upload_route(kind, std::move(request), std::move(services));
            };
        case RouteResponder::Json:
            return [kind = *row.kind](RouteRequest request, RouteServices services) {
                return handle_json_route(kind, std::move(request), std::move(services));
            };
        case RouteResponder::Pair:
            return RouteHandler(&handle_pair);
        case RouteResponder::ConnectPage:
            return fixed_route(&connect_page_answer);
        case RouteResponder::ConnectStyle:
            return fixed_route(&connect_style_answer);
        case RouteResponder::ConnectIcon:
            return fixed_route(&connect_icon_answer);
    }
    return fixed_route(&connect_page_answer);  // not reached: every responder is named above
}

}  // namespace

std::uint64_t body_limit_of(GatewayKind kind) noexcept {
    const RouteRow& row = route_of(kind);
    return row.reads_body ? row.body_limit : 0;
}

// Applies the limit twice: to the declared length before a byte is read, then to the bytes that
// really arrive, which also covers a body that declares no length.
asio::awaitable<Result<std::string, ApiError>> read_limited_body(const RouteRequest& request,
                                                                 std::uint64_t limit) {
    if (!declared_length_ok(request.header("Content-Length"), limit))
        co_return fail(refusal(ApiErrorCode::PayloadTooLarge));
    std::string body;
    for (;;) {
        auto reading = request.body->next();
        auto chunk = co_await std::move(reading);
        if (!chunk) co_return fail(from_body_failure(chunk.error()));
        // An empty piece means the end of the body, so a BodyStream must not return one earlier;
        // ServerBody keeps reading when a read yields no bytes.
        if (chunk->empty()) co_return body;
        // Compares with the room left instead of adding, so no sum can overflow, and the
        // subtraction cannot wrap because body never grows past limit. With a limit of 10 and 8
        // bytes held, a piece of 2 is taken and one of 3 refused.
        if (chunk->size() > limit - body.size()) co_return fail(refusal(ApiErrorCode::PayloadTooLarge));
        // The piece is a view into a buffer that ServerBody reuses on its next read, so it is
        // copied before the loop goes round.
        body.append(*chunk);
    }
}

// Streams the body through the splitter into the collector, without first gathering it in one
// string. It takes no limit of its own: the caller has to check the declared length beforehand.
asio::awaitable<Result<UploadParts, ApiError>> read_upload_parts(const RouteRequest& request) {
    const auto content_type = request.header("Content-Type");
    const auto boundary = content_type ? multipart_boundary(*content_type) : std::nullopt;
    if (!boundary) co_return fail(refusal(ApiErrorCode::InvalidRequest));
    MultipartSplitter splitter(*boundary);
    // The body's declared length was held to the route's limit before the body was admitted.
    UploadCollector collector(declared_length(request.header("Content-Length")).value_or(0));
    // Prefers the collector's own error; when it has none, the splitter itself refused the input
    // and the answer is the general InvalidRequest. It is evaluated only at the point of failure,
    // hence the capture by reference.
    const auto refused = [&collector] {
        return collector.error().value_or(refusal(ApiErrorCode::InvalidRequest));
    };
    for (;;) {
        auto reading = request.body->next();
        auto chunk = co_await std::move(reading);
        if (!chunk) co_return fail(from_body_failure(chunk.error()));
        if (chunk->empty()) break;
        if (!splitter.feed(*chunk, collector)) co_return fail(refused());
    }
    // Reaching the end of the body is not yet success: the splitter must also accept that the
    // input ends here before the parts are taken.
    if (!splitter.finish()) co_return fail(refused());
    co_return collector.take();
}

asio::awaitable<Result<store::ExtensionSession, ApiError>> authenticate_bearer(
    const RouteRequest& request, const RouteServices& services) {
    const auto token = bearer_token(request.header("Authorization"));
    if (!token) co_return fail(token.error());
    std::shared_ptr<SessionServices> sessions = services.state->sessions;
    if (!sessions) co_return fail(ApiError::of(ApiErrorCode::Internal));
    // A token the cache knows needs no store read, so no trip to the blocking pool.
    if (auto cached = cached_session_for_token(*sessions, *token)) co_return std::move(*cached);
    // The task runs on another thread, so it owns a copy of the token and a share of the sessions
    // and depends on nothing held by the request.
    auto work = [sessions, owned = std::string(*token)] { return session_for_token(*sessions, owned); };
    auto task = detail::run_blocking(*services.pool, std::move(work));
    auto looked_up = co_await std::move(task);
    // There are two layers of result: the outer one fails when the task did not complete, which
    // becomes Internal; the inner one, returned below, holds the session or the reason it was
    // refused.
    if (!looked_up) co_return fail(ApiError::of(ApiErrorCode::Internal));
    co_return std::move(looked_up).value();
}

// Takes request and services by value so that they live in this frame, since the coroutines
// awaited below refer to them. The token is checked before any of the body is read.
asio::awaitable<HttpAnswer> handle_json_route(GatewayKind kind, RouteRequest request,
                                              RouteServices services) {
    auto authenticating = authenticate_bearer(request, services);
    auto session = co_await std::move(authenticating);
    if (!session) co_return error_answer(session.error());
    std::string payload;
    // A route that reads no body runs its gateway with an empty payload.
    if (const RouteRow& row = route_of(kind); row.reads_body) {
        auto reading = read_limited_body(request, row.body_limit);
        auto body = co_await std::move(reading);
        if (!body) co_return error_answer(body.error());
        payload = std::move(body).value();
    }
    RequestContext context = context_of(request, std::move(session).value());
    auto answering = answer_gateway(kind, std::move(payload), std::nullopt, std::move(context), services);
    co_return co_await std::move(answering);
}

asio::awaitable<HttpAnswer> handle_upload_route(GatewayKind kind, RouteRequest request,
                                                RouteServices services) {
    auto authenticating = authenticate_bearer(request, services);
    auto session = co_await std::move(authenticating);
    if (!session) co_return error_answer(session.error());
    // The limit is enforced here because read_upload_parts is not given it; this comes after the
    // token check and before the first read.
    if (!declared_length_ok(request.header("Content-Length"), route_of(kind).body_limit))
        co_return error_answer(refusal(ApiErrorCode::PayloadTooLarge));
    auto reading = read_upload_parts(request);
    auto parts = co_await std::move(reading);
    if (!parts) co_return error_answer(parts.error());
    RequestContext context = context_of(request, std::move(session).value());
    auto answering = answer_gateway(kind, std::move(parts->metadata), std::move(parts->image),
                                    std::move(context), services);
    co_return co_await std::move(answering);
}

asio::awaitable<HttpAnswer> handle_pair(RouteRequest request, RouteServices services) {
    const bool allow_safari = services.state->allow_safari;
    const auto origin = request.header("Origin");
    // A missing Origin is refused just like a foreign one, before the body is read.
    if (!origin || !is_visible_header_value(*origin) || !is_extension_origin(*origin, allow_safari))
        co_return respond_error_body(403, refusal(ApiErrorCode::Unauthorized));

    // The table must keep a row named "pair": the pointer is dereferenced without a test.
    const RouteRow& row = *route_named("pair");
    auto reading = read_limited_body(request, row.body_limit);
    auto body = co_await std::move(reading);
    if (!body) co_return error_answer(body.error());
    auto parsed = protocol::pair_request_from_json(*body);
    if (!parsed) co_return error_answer(refusal(ApiErrorCode::InvalidRequest));
    // The Safari setting is applied to the family named in the body as well as to the Origin, so
    // passing the first check does not let a Safari pairing through. The failure event is emitted
    // here because pair_browser is not reached.
    if (parsed->browser_family == protocol::BrowserFamily::Safari && !allow_safari) {
        observe::emit_pair_failed(
            "unknown", observe::Cause{"pairing", "BROWSER_UNAVAILABLE", std::nullopt, std::nullopt});
        co_return error_answer(refusal(ApiErrorCode::Unauthorized));
    }

    std::shared_ptr<SessionServices> sessions = services.state->sessions;
    if (!sessions) co_return error_answer(ApiError::of(ApiErrorCode::Internal));
    auto work = [sessions, pairing = std::move(parsed).value()] { return pair_browser(*sessions, pairing); };
    auto task = detail::run_blocking(*services.pool, std::move(work));
    auto paired = co_await std::move(task);
    if (!paired) co_return error_answer(ApiError::of(ApiErrorCode::Internal));
    // The task completed but pairing was refused, so the error from pair_browser is passed on as
    // it is, unlike the Internal above for a task that failed.
    if (!*paired) co_return error_answer(paired->error());

    std::string json;
    json.reserve(128);
    if (!protocol::serialize_pair_response(paired->value(), json))
        co_return error_answer(ApiError::of(ApiErrorCode::Internal));
    HttpAnswer answer = respond_json(200, std::move(json));
    // The answer carries the session's token: no cache may keep it.
    if (row.no_store) answer.set_header("cache-control", "no-store");
    co_return answer;
}

// Keyed by row name, the same key the server uses to find the handler after it has matched a
// target to its row.
RouteHandlers service_routes() {
    RouteHandlers routes;
    for (const RouteRow& row : k_route_table) routes.emplace(row.name, handler_of(row));
    return routes;
}

}  // namespace tamsel::api
