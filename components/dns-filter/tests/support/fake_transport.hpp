#pragma once
// A transport that answers each host as scripted and records every call, for the tests of the
// filter and of resolver health. Unscripted hosts answer a public address.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tamsel/dns-filter/transport.hpp"

namespace tamsel::dns_filter::testing {

struct TransportCall {
    ResolverChoice choice = ResolverChoice::Off;
    std::string host{};
    LookupKind kind = LookupKind::V4;

    friend bool operator==(const TransportCall&, const TransportCall&) = default;
};

class FakeTransport final : public DnsTransport {
public:
    const Provider& provider(ResolverChoice choice) const override { return provider_for(choice); }

    LookupOutcome lookup_with_timeout(ResolverChoice choice, std::string_view host, LookupKind kind,
                                      std::chrono::milliseconds) override {
        if (on_query) on_query();
        std::lock_guard lock(m_mutex);
        m_calls.push_back({choice, std::string(host), kind});
        const auto found = m_outcomes.find({std::string(host), kind});
        if (found != m_outcomes.end()) return found->second;
        return std::vector<IpAddress>{ipv4(93, 184, 216, 34)};
    }

    void answer(const std::string& host, LookupKind kind, LookupOutcome outcome) {
        std::lock_guard lock(m_mutex);
        m_outcomes[{host, kind}] = std::move(outcome);
    }
    void answer(const std::string& host, LookupOutcome outcome) {
        answer(host, LookupKind::V4, outcome);
        answer(host, LookupKind::V6, std::move(outcome));
    }
    std::vector<TransportCall> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Runs at the start of every lookup, for tests of a slow resolver; set before any lookup.
    std::function<void()> on_query{};

    void clear_calls() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, LookupKind>, LookupOutcome> m_outcomes;
    std::vector<TransportCall> m_calls;
};

}  // namespace tamsel::dns_filter::testing
