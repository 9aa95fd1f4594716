/*
 * Puts the service's control side in front of its decision bodies behind one ServiceBodies
 * interface. Activity, the paused state and classification records go to the control; decisions
 * and other requests go to the inner bodies. The inner bodies may be null, and each forwarding
 * method then gives its own fallback, while the control is used unchecked and must be present.
 */
#include "tamsel/api/controlled_bodies.hpp"

namespace tamsel::api {

namespace {

class ControlledBodies final : public ServiceBodies {
public:
    ControlledBodies(std::shared_ptr<ServiceBodies> inner, std::shared_ptr<ServiceControl> control)
        : m_inner(std::move(inner)), m_control(std::move(control)) {}

    void note_activity() override { m_control->note_activity(); }
    bool is_paused() override { return m_control->is_paused(); }
    // Without inner bodies there is no context key, and flight_keys then yields no keys, so such a
    // request is not shared with others.
    std::optional<std::string> context_key(const decision::ClassifyRequest& request) override {
        return m_inner ? m_inner->context_key(request) : std::nullopt;
    }
    bool models_ready() override { return m_inner && m_inner->models_ready(); }
    // A service built without its decision bodies cannot decide anything: it says so, retryably.
    decision::ClassifyOutcome classify(const decision::ClassifyRequest& request,
                                       const BodyContext& context) override {
        if (!m_inner) return fail(protocol::ApiError::of(protocol::ApiErrorCode::Internal));
        return m_inner->classify(request, context);
    }
    ApiAnswer run(const GatewayRequest& request, const BodyContext& context) override {
        if (!m_inner) return fail(protocol::ApiError::of(protocol::ApiErrorCode::Internal));
        return m_inner->run(request, context);
    }
    // An empty optional means that there is no immediate answer. Without inner bodies that is the
    // result here, and the error is left to run.
    std::optional<ApiAnswer> answer_at_once(const GatewayRequest& request,
                                            const BodyContext& context) override {
        if (!m_inner) return std::nullopt;
        return m_inner->answer_at_once(request, context);
    }
    // The outcome is recorded by the control alone; the inner bodies do not receive this call, so
    // a recorder placed in them would see nothing.
    void record_classify(const decision::ClassifyOutcome& outcome, std::uint64_t duration_ms) override {
        m_control->record_classify(outcome, duration_ms);
    }

private:
    std::shared_ptr<ServiceBodies> m_inner;
    std::shared_ptr<ServiceControl> m_control;
};

}  // namespace

std::shared_ptr<ServiceBodies> controlled_bodies(std::shared_ptr<ServiceBodies> inner,
                                                 std::shared_ptr<ServiceControl> control) {
    return std::make_shared<ControlledBodies>(std::move(inner), std::move(control));
}

}  // namespace tamsel::api
