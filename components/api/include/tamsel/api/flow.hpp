#pragma once
// The service core behind the gateway, on the HTTP thread's asynchronous runtime: the gateway step
// (decode, scope, handle), the per-kind checks of `handle_request` (document, pause, admission), the
// classify flow with its in-flight de-duplication, and the blocking pool that runs the bodies. The
// bodies themselves are the service's (ServiceBodies). A request whose client goes away is cancelled:
// its admission wait and its in-flight subscription end, a body already running runs to its end.
//
// Asio's coroutine headers come with this one, so only code that runs coroutines includes it.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/api/admission.hpp"
#include "tamsel/api/flight.hpp"
#include "tamsel/api/gateway.hpp"
#include "tamsel/api/guard.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/observe/scope.hpp"
#include "tamsel/protocol/responses.hpp"
#include "tamsel/store/sessions.hpp"

namespace tamsel::api {

using ApiAnswer = Result<protocol::ApiResponse, protocol::ApiError>;

// What the guard and the bearer check prepared for a request.
struct RequestContext {
    std::optional<store::ExtensionSession> session{};  // the paired session of a bearer route
    RequestIds ids{};
    protocol::Priority priority = protocol::k_least_urgent_priority;
};

// What a blocking body gets besides its request.
struct BodyContext {
    const RequestContext& request;
    protocol::Priority effective_priority = protocol::k_least_urgent_priority;  // for classify
};

// The service's blocking bodies and hooks. Every function is called on blocking-pool threads, several
// at once, except note_activity, is_paused, context_key and answer_at_once, which the runtime's
// workers call too.
class ServiceBodies {
public:
    virtual ~ServiceBodies() = default;

    // Pause expiry and the activity bookkeeping; called before every pause test.
    virtual void note_activity() = 0;
    virtual bool is_paused() = 0;
    // The reuse context key of a classify request's page context; none when it cannot be formed.
    virtual std::optional<std::string> context_key(const decision::ClassifyRequest& request) = 0;
    // Whether the models are all loaded now (the first classify after that is reported).
    virtual bool models_ready() = 0;

    // The classify decision.
    virtual decision::ClassifyOutcome classify(const decision::ClassifyRequest& request,
                                               const BodyContext& context) = 0;
    // Every other kind: marks, lookup, link check, the feedback kinds, heartbeat, lease, sites.
    virtual ApiAnswer run(const GatewayRequest& request, const BodyContext& context) = 0;
    // The answer of a kind without admission when it can be given at once, without blocking (a
    // lease while its epoch is fresh); none sends the body to the blocking pool.
    virtual std::optional<ApiAnswer> answer_at_once(const GatewayRequest& request,
                                                    const BodyContext& context) = 0;
    // One classify for the statistics: called for a success, or an error with the code internal.
    virtual void record_classify(const decision::ClassifyOutcome& outcome, std::uint64_t duration_ms) = 0;
};

// The runtime's pool for blocking work. Running tasks are never interrupted; the pool joins them.
class BlockingPool {
public:
    explicit BlockingPool(std::size_t threads) : m_pool(threads) {}
    ~BlockingPool() { m_pool.join(); }
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    [[nodiscard]] boost::asio::thread_pool& pool() noexcept { return m_pool; }
    void join() { m_pool.join(); }

private:
    boost::asio::thread_pool m_pool;
};

inline constexpr std::uint64_t k_lookup_concurrency = 4;
inline constexpr std::size_t k_lookup_queue = 16;

struct SessionServices;

// The service state the HTTP server and the flow share.
struct ServiceState {
    std::shared_ptr<ServiceBodies> bodies;
    std::shared_ptr<Admission> work_admission;    // classify and marks: the configured one
    std::shared_ptr<Admission> lookup_admission;  // decisions lookup and link check: 4 and 16
    std::shared_ptr<FlightTable> flights = std::make_shared<FlightTable>();
    std::atomic<bool> first_classify_flag{false};
    std::atomic<std::uint16_t> bound_port{0};
    std::shared_ptr<SessionServices> sessions{};  // pairing and the bearer check
    bool allow_safari = false;
    bool guard_reserved = false;
};

// The admissions of a service with the configured concurrency and queue.
[[nodiscard]] std::shared_ptr<ServiceState> make_service_state(std::shared_ptr<ServiceBodies> bodies,
                                                               std::uint64_t concurrency, std::size_t queue,
                                                               std::shared_ptr<platform::Clock> clock);

// Waits for a permit; refused or evicted gives queue_full (retryable). Cancelling the wait leaves
// the queue, and a permit granted meanwhile goes back.
[[nodiscard]] boost::asio::awaitable<Result<AdmissionPermit, protocol::ApiError>> admit(
    std::shared_ptr<Admission> admission, protocol::Priority priority,
    std::shared_ptr<const PriorityCell> cell);

// The observation scope of a paired session: session "p-" and 4 hex digits of its id's SHA-256,
// install 6 hex digits of the installation id's, browser the scrubbed browser name.
[[nodiscard]] observe::Scope session_scope_for(const store::ExtensionSession& session);

[[nodiscard]] boost::asio::awaitable<ApiAnswer> handle_request(GatewayRequest request,
                                                               std::shared_ptr<ServiceState> state,
                                                               RequestContext context,
                                                               std::shared_ptr<BlockingPool> pool);

// One classify: pause check, admission (with the shared priority cell of its flight), the decision on
// the blocking pool, the first-classify report and the statistics.
[[nodiscard]] boost::asio::awaitable<decision::ClassifyOutcome> classify_once(
    std::shared_ptr<const decision::ClassifyRequest> request, RequestContext context,
    std::shared_ptr<const PriorityCell> cell, std::shared_ptr<ServiceState> state,
    std::shared_ptr<BlockingPool> pool);

// Decodes, opens the session scope (and a batch scope for a link check under a generated batch id)
// and runs handle_request inside it.
[[nodiscard]] boost::asio::awaitable<ApiAnswer> run_gateway(protocol::GatewayKind kind, std::string payload,
                                                            std::optional<std::string> image,
                                                            RequestContext context,
                                                            std::shared_ptr<ServiceState> state,
                                                            std::shared_ptr<BlockingPool> pool);

}  // namespace tamsel::api
