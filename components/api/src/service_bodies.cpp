/*
 * Answers gateway requests by handing each one to the decision service and wrapping the outcome as
 * an ApiAnswer. run() picks the service call from the type held in the request variant, while
 * answer_at_once() covers the one case that a cached result can meet. Service failures arrive as
 * Result errors and become failed answers through answer_of(). The hooks for activity and classify
 * records are skipped when unset.
 */
#include "tamsel/api/service_bodies.hpp"

namespace tamsel::api {

namespace {

template <class T>
ApiAnswer answer_of(Result<T, protocol::ApiError> result) {
    if (!result) return fail(result.error());
    return protocol::ApiResponse(std::move(result).value());
}

}  // namespace

void DecisionBodies::note_activity() {
    if (m_hooks.note_activity) m_hooks.note_activity();
}

bool DecisionBodies::is_paused() { return m_service->paused(); }

std::optional<std::string> DecisionBodies::context_key(const decision::ClassifyRequest& request) {
    return request.context_key;
}

bool DecisionBodies::models_ready() { return decision::all_models_ready(m_service->models()); }

// Decides at the context's effective priority, whereas run() uses the priority carried in
// context.request.
decision::ClassifyOutcome DecisionBodies::classify(const decision::ClassifyRequest& request,
                                                   const BodyContext& context) {
    return decide(*m_service, request, context.effective_priority);
}

void DecisionBodies::record_classify(const decision::ClassifyOutcome& outcome, std::uint64_t duration_ms) {
    if (m_hooks.record_classify) m_hooks.record_classify(outcome, duration_ms);
}

ApiAnswer DecisionBodies::run(const GatewayRequest& request, const BodyContext& context) {
    decision::DecisionService& service = *m_service;
    // The view does not own the id, so it must not outlive the session it was taken from.
    const auto installation = [&]() -> std::optional<std::string_view> {
        if (!context.request.session) return std::nullopt;
        return std::string_view(context.request.session->installation_id);
    };
    return std::visit(
        [&](const auto& document) -> ApiAnswer {
            using T = std::decay_t<decltype(document)>;
            if constexpr (std::is_same_v<T, decision::ClassifyRequest>) {
                return answer_of(decide(service, document, context.request.priority));
            } else if constexpr (std::is_same_v<T, decision::MarkRequest>) {
                return answer_of(decision::add_mark(service, document, context.request.priority));
            } else if constexpr (std::is_same_v<T, protocol::DecisionLookupRequest>) {
                return protocol::ApiResponse(decision::lookup_decisions(service, document));
            } else if constexpr (std::is_same_v<T, protocol::LinkCheckRequest>) {
                return protocol::ApiResponse(link_check(service, document, m_hooks.link_budget));
            } else if constexpr (std::is_same_v<T, protocol::FeedbackRequest>) {
                return answer_of(decision::record_feedback_request(service, document));
            } else if constexpr (std::is_same_v<T, protocol::FeedbackReasonRequest>) {
                return answer_of(decision::set_feedback_reason_request(service, document));
            } else if constexpr (std::is_same_v<T, protocol::FeedbackUndoRequest>) {
                return answer_of(decision::undo_feedback_request(service, document));
            } else if constexpr (std::is_same_v<T, protocol::HeartbeatRequest>) {
                // Unlike the recording hooks, this one has to produce the answer, so a missing
                // hook gives an Internal error instead of being skipped.
                if (!m_hooks.heartbeat)
                    return fail(protocol::ApiError{protocol::ApiErrorCode::Internal, true});
                return m_hooks.heartbeat(document, context);
            } else if constexpr (std::is_same_v<T, LeaseRequest>) {
                return answer_of(lease(service));
            } else {
                // The last branch accepts a site snapshot alone: a new type added to the request
                // variant stops the build here until it gets a branch of its own.
                static_assert(std::is_same_v<T, protocol::SiteSnapshot>);
                const auto id = installation();
                // A snapshot is applied for one installation, so without a session to name it the
                // request is refused before the service is called.
                if (!id) return fail(protocol::ApiError{protocol::ApiErrorCode::InvalidRequest, false});
                return answer_of(decision::apply_site_snapshot(service, *id, document));
            }
        },
        request);
}

// Answers only a lease request for which a lease is already cached. Nullopt is not an error:
// nothing is at hand, and run() can still obtain the lease through lease().
std::optional<ApiAnswer> DecisionBodies::answer_at_once(const GatewayRequest& request, const BodyContext&) {
    if (!std::holds_alternative<LeaseRequest>(request)) return std::nullopt;
    auto cached = decision::cached_lease(*m_service);
    if (!cached) return std::nullopt;
    return protocol::ApiResponse(std::move(*cached));
}

}  // namespace tamsel::api
