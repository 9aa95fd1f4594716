/*
 * Carries a decoded gateway request to its answer through a chain of coroutines. run_gateway
 * decodes the payload, sets up the observe scope and hands over to handle_request, which picks a
 * route: classification through a shared flight, gated work through an Admission, or an ungated
 * body. Work that may block runs on the BlockingPool, and the coroutine resumes with its result.
 * Requests meet in ServiceState, which holds the bodies, two admission gates and the table of
 * flights, where one detached leader can work for several waiting requests.
 */
#include "tamsel/api/flow.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <variant>

#include "blocking.hpp"
#include "tamsel/api/responders.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/scoped_executor.hpp"

namespace tamsel::api {

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using detail::run_blocking;
using detail::Signal;
using protocol::ApiError;
using protocol::ApiErrorCode;

ApiError error_of(ApiErrorCode code) { return ApiError::of(code); }
ApiError invalid_request() { return ApiError{ApiErrorCode::InvalidRequest, false}; }

// A blocking task that failed answers internal, retryable.
template <class T>
Result<T, ApiError> flatten(Result<Result<T, ApiError>, detail::TaskFailure> ran) {
    if (!ran) return fail(error_of(ApiErrorCode::Internal));
    return std::move(ran).value();
}

bool paused(ServiceBodies& bodies) {
    bodies.note_activity();
    return bodies.is_paused();
}

// Takes the request's answer from the body; the permit, when there is one, goes back on the
// blocking thread as soon as the body returns.
//
// In these coroutines every coroutine call and every lambda is a named local before it is awaited:
// g++ 12 destroys some temporaries of a co_await expression twice.
asio::awaitable<ApiAnswer> run_body(std::shared_ptr<ServiceState> state, std::shared_ptr<BlockingPool> pool,
                                    std::shared_ptr<const GatewayRequest> request, RequestContext context,
                                    std::optional<AdmissionPermit> permit) {
    // Copies of the closure share this one holder, so the release inside it acts on the same
    // permit however often the closure is copied.
    auto held = std::make_shared<std::optional<AdmissionPermit>>(std::move(permit));
    auto shared_context = std::make_shared<const RequestContext>(std::move(context));
    auto work = [state, request, shared_context, held]() {
        ApiAnswer answer =
            state->bodies->run(*request, BodyContext{*shared_context, shared_context->priority});
        if (*held) (*held)->release();
        return answer;
    };
    auto task = run_blocking(*pool, std::move(work));
    auto ran = co_await std::move(task);
    co_return flatten(std::move(ran));
}

// Waits for a slot before any pool thread is used, so a request still in the queue occupies none.
// A failed admission returns its error and the body never runs.
asio::awaitable<ApiAnswer> admitted_body(std::shared_ptr<Admission> admission,
                                         std::shared_ptr<ServiceState> state,
                                         std::shared_ptr<BlockingPool> pool, GatewayRequest request,
                                         RequestContext context) {
    const std::shared_ptr<const PriorityCell> no_cell;
    auto waiting = admit(std::move(admission), context.priority, no_cell);
    auto permit = co_await std::move(waiting);
    if (!permit) co_return fail(permit.error());
    auto shared_request = std::make_shared<const GatewayRequest>(std::move(request));
    std::optional<AdmissionPermit> held(std::move(permit).value());
    auto body = run_body(std::move(state), std::move(pool), std::move(shared_request), std::move(context),
                         std::move(held));
    co_return co_await std::move(body);
}

// The outcome of the flight, or none when it ended without one (or the wait was cancelled).
asio::awaitable<std::optional<decision::ClassifyOutcome>> await_flight_outcome(const FlightReader& reader) {
    // The reader comes in by reference, so the caller has to keep it alive until this coroutine
    // ends, as classify_flow does with joined.
    const auto signal = detail::make_signal(co_await asio::this_coro::executor);
    // A flight that has already finished gives its outcome from this first call, with no wait.
    // Otherwise the callback raises the signal, and the second call, with an empty callback,
    // fetches what was published.
    auto seen = reader.entry()->watch([signal] { signal->raise(); });
    if (!seen.finished) {
        if (!co_await signal->wait()) co_return std::nullopt;
        seen = reader.entry()->watch({});
    }
    co_return std::move(seen.outcome);
}

asio::awaitable<void> wait_unwatched(std::shared_ptr<FlightEntry> entry) {
    const auto signal = detail::make_signal(co_await asio::this_coro::executor);
    if (entry->on_unwatched([signal] { signal->raise(); })) co_return;
    (void)co_await signal->wait();
}

// The detached leader: the work until it has an outcome, unless every waiting request goes first.
asio::awaitable<void> run_flight_leader(std::shared_ptr<FlightEntry> entry,
                                        std::shared_ptr<const decision::ClassifyRequest> request,
                                        RequestContext context, std::shared_ptr<ServiceState> state,
                                        std::shared_ptr<BlockingPool> pool) {
    const std::shared_ptr<const PriorityCell> cell = entry->priority_cell();
    auto work = classify_once(request, context, cell, state, pool);
    auto unwatched = wait_unwatched(entry);
    // The first branch to finish wins and the other is cancelled: index 0 is a finished
    // classification, index 1 a flight that nobody reads any more.
    auto result = co_await (std::move(work) || std::move(unwatched));
    if (result.index() == 0) {
        // Removal comes before publishing, so the table has let the entry go by the time its
        // readers wake with the outcome.
        state->flights->remove(*entry);
        entry->publish(std::move(std::get<0>(result)));
    } else {
        // Abandoned: the table let the entry go when its last reader left; the admission wait has
        // been cancelled, and a body already running ends on its own.
        entry->close();
    }
}

// Lets requests with matching keys share one classification. The request that leads starts the
// detached work, then waits on the flight just as the followers do.
asio::awaitable<decision::ClassifyOutcome> classify_flow(decision::ClassifyRequest request,
                                                         RequestContext context,
                                                         std::shared_ptr<ServiceState> state,
                                                         std::shared_ptr<BlockingPool> pool) {
    if (paused(*state->bodies)) co_return fail(error_of(ApiErrorCode::Paused));
    auto shared = std::make_shared<const decision::ClassifyRequest>(std::move(request));
    ServiceBodies& bodies = *state->bodies;
    const ContextKeyFn context_key = [&bodies](const decision::ClassifyRequest& r) {
        return bodies.context_key(r);
    };
    const auto keys = flight_keys(*shared, context_key);
    const std::shared_ptr<const PriorityCell> no_cell;
    if (!keys) {
        auto once = classify_once(shared, context, no_cell, state, pool);
        co_return co_await std::move(once);
    }

    auto joined = state->flights->join_or_lead(keys->entry, keys->full, context.priority);
    // Requests can meet on the entry key and still differ in the full key. If the leader's full
    // key is A and a follower's is B, the follower waits for the flight but then classifies for
    // itself. The comparison is made now because the reader is reset below.
    const bool same_question = joined.reader.entry()->full_key() == keys->full;
    if (joined.leads) {
        const auto executor = co_await asio::this_coro::executor;
        auto leader = run_flight_leader(joined.reader.entry(), shared, context, state, pool);
        // Being detached, the leader does not end with the request that started it: if that client
        // goes away, the remaining readers still get their outcome.
        asio::co_spawn(executor, std::move(leader), asio::detached);
    }
    auto waiting = await_flight_outcome(joined.reader);
    auto outcome = co_await std::move(waiting);
    // Letting go of the reader here keeps this request from counting as a waiter on the flight
    // while it does the fallback work below.
    joined.reader.reset();
    if (outcome && (joined.leads || same_question)) co_return std::move(*outcome);
    // A request whose client went away stops here instead of starting work of its own.
    const auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none)
        co_return fail(error_of(ApiErrorCode::Internal));
    auto once = classify_once(shared, context, no_cell, state, pool);
    co_return co_await std::move(once);
}

template <class Document>
bool valid(const Document& document) {
    if constexpr (std::is_same_v<Document, protocol::DecisionLookupRequest>)
        return static_cast<bool>(protocol::validate_decision_lookup_request(document));
    else
        return static_cast<bool>(protocol::validate_link_check_request(document));
}

}  // namespace

// Creates two separate gates on one clock. Classifications and marks queue at work_admission,
// sized by the caller; lookups and link checks queue at lookup_admission, sized by constants. A
// long line at one takes no slots from the other.
std::shared_ptr<ServiceState> make_service_state(std::shared_ptr<ServiceBodies> bodies,
                                                 std::uint64_t concurrency, std::size_t queue,
                                                 std::shared_ptr<platform::Clock> clock) {
    auto state = std::make_shared<ServiceState>();
    state->bodies = std::move(bodies);
    state->work_admission = std::make_shared<Admission>(concurrency, queue, clock);
    state->lookup_admission = std::make_shared<Admission>(k_lookup_concurrency, k_lookup_queue, clock);
    return state;
}

// Returns a permit at once when there is room and QueueFull when refused; otherwise it suspends
// until the admission raises the signal. The callback owns a share of the signal, so the signal
// outlives this frame if the callback does.
asio::awaitable<Result<AdmissionPermit, ApiError>> admit(std::shared_ptr<Admission> admission,
                                                         protocol::Priority priority,
                                                         std::shared_ptr<const PriorityCell> cell) {
    const auto signal = detail::make_signal(co_await asio::this_coro::executor);
    auto entry = admission->enter(priority, std::move(cell), [signal] { signal->raise(); });
    switch (entry.outcome) {
        case Admission::Outcome::Admitted:
            co_return AdmissionPermit(admission);
        case Admission::Outcome::Refused:
            co_return fail(error_of(ApiErrorCode::QueueFull));
        case Admission::Outcome::Queued:
            break;
    }
    // Whether the wait ends, is cancelled or its frame is destroyed, a permit granted but not taken
    // up goes back and a waiter still queued leaves.
    struct Leave {
        Admission& admission;
        const std::shared_ptr<WaitTicket>& ticket;
        bool taken = false;
        ~Leave() {
            if (!taken) admission.cancel_waiter(ticket);
        }
    } leave{*admission, entry.ticket};
    if (!co_await signal->wait()) co_return fail(error_of(ApiErrorCode::QueueFull));
    if (entry.ticket->state.load() != GrantState::Granted) co_return fail(error_of(ApiErrorCode::QueueFull));
    // From here on the permit answers for the slot. Were taken left false, the destructor of leave
    // would cancel a waiter whose grant is already in use.
    leave.taken = true;
    co_return AdmissionPermit(admission);
}

observe::Scope session_scope_for(const store::ExtensionSession& session) {
    const std::string browser = scrub_token(session.browser_name);
    return observe::session_scope(
        session_token(session.session_id), hash6_token(session.installation_id),
        session.browser_name.empty() ? std::nullopt : std::optional<std::string_view>(browser));
}

asio::awaitable<decision::ClassifyOutcome> classify_once(
    std::shared_ptr<const decision::ClassifyRequest> request, RequestContext context,
    std::shared_ptr<const PriorityCell> cell, std::shared_ptr<ServiceState> state,
    std::shared_ptr<BlockingPool> pool) {
    // Asked again although classify_flow has asked, because its fallback arrives here after a wait
    // during which the service may have been paused.
    if (paused(*state->bodies)) co_return fail(error_of(ApiErrorCode::Paused));
    auto waiting = admit(state->work_admission, context.priority, cell);
    auto permit = co_await std::move(waiting);
    if (!permit) co_return fail(permit.error());
    const std::uint8_t shared = cell ? cell->load(std::memory_order_relaxed) : context.priority;
    // The smaller number wins: a request at 2 in a flight whose cell holds 1 passes 1 to
    // clamp_priority. The cell is read after admission, so a change made during the wait still
    // counts.
    const protocol::Priority effective = protocol::clamp_priority(std::min(context.priority, shared));

    const std::uint64_t start = now_ms();
    auto held = std::make_shared<AdmissionPermit>(std::move(permit).value());
    auto shared_context = std::make_shared<const RequestContext>(context);
    auto work = [state, request, shared_context, effective, held]() {
        decision::ClassifyOutcome decided =
            state->bodies->classify(*request, BodyContext{*shared_context, effective});
        // Releasing here gives the slot back on the pool thread as soon as the body is done,
        // before the coroutine has resumed.
        held->release();
        return decided;
    };
    auto task = run_blocking(*pool, std::move(work));
    auto ran = co_await std::move(task);
    decision::ClassifyOutcome outcome = flatten(std::move(ran));
    const std::uint64_t end = now_ms();
    // The subtraction is unsigned and would wrap if the clock stepped back. With start 1000 and
    // end 900 the duration is 0 instead of a huge number.
    const std::uint64_t duration = end > start ? end - start : 0;

    const bool ready = state->bodies->models_ready();
    // The exchange stores the current readiness and hands back the previous one, so the event goes
    // out on a change from false to true and not on later calls that find true again.
    if (!state->first_classify_flag.exchange(ready) && ready)
        observe::emit_daemon_first_classify(duration, outcome.has_value());
    // Successes and Internal failures are recorded. Requests turned away by the pause or by
    // admission returned earlier, before there was a duration to give.
    if (outcome.has_value() || outcome.error().code == ApiErrorCode::Internal)
        state->bodies->record_classify(outcome, duration);
    co_return outcome;
}

asio::awaitable<ApiAnswer> handle_request(GatewayRequest request, std::shared_ptr<ServiceState> state,
                                          RequestContext context, std::shared_ptr<BlockingPool> pool) {
    ServiceBodies& bodies = *state->bodies;
    std::shared_ptr<Admission> admission;
    if (auto* classify = std::get_if<decision::ClassifyRequest>(&request)) {
        auto flow = classify_flow(std::move(*classify), std::move(context), state, pool);
        auto outcome = co_await std::move(flow);
        if (!outcome) co_return fail(outcome.error());
        co_return protocol::ApiResponse(std::move(outcome).value());
    }
    if (std::holds_alternative<decision::MarkRequest>(request)) {
        admission = state->work_admission;
    } else if (const auto* lookup = std::get_if<protocol::DecisionLookupRequest>(&request)) {
        // Validation comes before the pause check, so a malformed lookup is answered
        // InvalidRequest even while the service is paused.
        if (!valid(*lookup)) co_return fail(invalid_request());
        if (paused(bodies)) co_return fail(error_of(ApiErrorCode::Paused));
        admission = state->lookup_admission;
    } else if (const auto* links = std::get_if<protocol::LinkCheckRequest>(&request)) {
        if (!valid(*links)) co_return fail(invalid_request());
        if (paused(bodies)) co_return fail(error_of(ApiErrorCode::Paused));
        admission = state->lookup_admission;
    }
    if (admission) {
        auto body = admitted_body(std::move(admission), state, pool, std::move(request), std::move(context));
        co_return co_await std::move(body);
    }
    // Tried on the coroutine's own thread, without the pool; only when it gives nothing does the
    // request go on to a body there. It reads request and context, so it must come before both are
    // moved.
    if (auto at_once = bodies.answer_at_once(request, BodyContext{context, context.priority}))
        co_return std::move(*at_once);
    auto shared_request = std::make_shared<const GatewayRequest>(std::move(request));
    std::optional<AdmissionPermit> no_permit;
    auto body = run_body(state, pool, std::move(shared_request), std::move(context), std::move(no_permit));
    co_return co_await std::move(body);
}

asio::awaitable<ApiAnswer> run_gateway(protocol::GatewayKind kind, std::string payload,
                                       std::optional<std::string> image, RequestContext context,
                                       std::shared_ptr<ServiceState> state,
                                       std::shared_ptr<BlockingPool> pool) {
    auto decoded = decode_gateway_request(kind, payload, std::move(image));
    // The text is emptied here, so the decoded request must own what it needs and not point into
    // payload.
    payload = {};
    if (!decoded) co_return fail(decoded.error());

    observe::Scope scope = context.session ? session_scope_for(*context.session) : observe::Scope();
    if (kind == protocol::GatewayKind::LinkCheck) {
        const LinkBatch batch = link_check_batch(context.ids.batch_id);
        if (batch.generated) {
            // Only a generated id gets a batch scope here. It is created while the session's scope
            // is entered, then takes that scope's place for the handling.
            const observe::Scope::Entered entered = scope.enter();
            scope = observe::batch_scope(batch.id);
        }
        context.ids.batch_id = batch.id;
    }
    auto handling =
        handle_request(std::move(decoded).value(), std::move(state), std::move(context), std::move(pool));
    // Without a scope of its own the request stays in the one it came with.
    if (!scope.enabled()) co_return co_await std::move(handling);
    const auto executor = co_await asio::this_coro::executor;
    const observe::ScopedExecutor scoped(executor, scope);
    auto handled = asio::co_spawn(scoped, std::move(handling), asio::use_awaitable);
    co_return co_await std::move(handled);
}

}  // namespace tamsel::api
