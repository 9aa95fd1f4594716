#pragma once
// The service's blocking bodies over one decision::DecisionService: classify, marks, lookup, link check,
// feedback, lease and sites. What other parts of the service own (pause expiry and activity, the
// heartbeat, the classify statistics) comes in as hooks.

#include <chrono>
#include <functional>
#include <memory>

#include "tamsel/api/flow.hpp"
#include "tamsel/decision/bodies.hpp"

namespace tamsel::api {

inline constexpr std::chrono::milliseconds k_default_link_budget{1500};

struct BodyHooks {
    std::function<void()> note_activity{};
    std::function<ApiAnswer(const protocol::HeartbeatRequest&, const BodyContext&)> heartbeat{};
    std::function<void(const decision::ClassifyOutcome&, std::uint64_t)> record_classify{};
    std::chrono::milliseconds link_budget = k_default_link_budget;
};

class DecisionBodies final : public ServiceBodies {
public:
    DecisionBodies(std::shared_ptr<decision::DecisionService> service, BodyHooks hooks)
        : m_service(std::move(service)), m_hooks(std::move(hooks)) {}

    void note_activity() override;
    bool is_paused() override;
    std::optional<std::string> context_key(const decision::ClassifyRequest& request) override;
    bool models_ready() override;
    decision::ClassifyOutcome classify(const decision::ClassifyRequest& request,
                                       const BodyContext& context) override;
    ApiAnswer run(const GatewayRequest& request, const BodyContext& context) override;
    std::optional<ApiAnswer> answer_at_once(const GatewayRequest& request,
                                            const BodyContext& context) override;
    void record_classify(const decision::ClassifyOutcome& outcome, std::uint64_t duration_ms) override;

    [[nodiscard]] decision::DecisionService& service() const { return *m_service; }

private:
    std::shared_ptr<decision::DecisionService> m_service;
    BodyHooks m_hooks;
};

}  // namespace tamsel::api
