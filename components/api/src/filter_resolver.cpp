/*
 * Gives the control side one way to read and change the resolver choice, with or without a DNS
 * filter. One implementation passes the choice through to the filter and judges its health; the
 * other keeps the choice in an atomic and reports no fault. build_daemon picks between them by
 * whether a DNS transport was supplied.
 */
#include "tamsel/api/service_control.hpp"
#include "tamsel/dns-filter/filter.hpp"

namespace tamsel::api {

namespace {

class FilterResolver final : public ResolverPort {
public:
    FilterResolver(std::shared_ptr<dns_filter::DnsFilter> filter, std::shared_ptr<platform::Clock> clock)
        : m_filter(std::move(filter)), m_clock(std::move(clock)) {}

    domain::ResolverChoice resolver() const override { return m_filter->resolver(); }
    void set_resolver(domain::ResolverChoice choice) override { m_filter->set_resolver(choice); }
    bool in_fault() const override {
        const dns_filter::ResolverHealth& health = m_filter->health();
        const std::int64_t last = health.last_attempt_ms();
        // A negative time stands for no attempt yet, and a resolver that has not been tried is not
        // in fault.
        if (last < 0) return false;
        const std::int64_t now = m_clock->monotonic_ms();
        // The guard keeps a negative difference from wrapping to a huge unsigned age. Division
        // drops the remainder: an attempt at 1000 ms seen at 4999 ms is 3 seconds old.
        const auto age_s = static_cast<std::uint64_t>(now > last ? (now - last) / 1000 : 0);
        return resolver_in_fault(health.consecutive_failures(), age_s);
    }

private:
    std::shared_ptr<dns_filter::DnsFilter> m_filter;
    std::shared_ptr<platform::Clock> m_clock;
};

// Without a DNS filter nothing is looked up, so nothing can fail: the choice is only kept.
class HeldResolver final : public ResolverPort {
public:
    explicit HeldResolver(domain::ResolverChoice choice) : m_choice(static_cast<std::uint8_t>(choice)) {}
    domain::ResolverChoice resolver() const override {
        return static_cast<domain::ResolverChoice>(m_choice.load());
    }
    void set_resolver(domain::ResolverChoice choice) override {
        m_choice.store(static_cast<std::uint8_t>(choice));
    }
    bool in_fault() const override { return false; }

private:
    // Reads and writes may come from different threads without a lock. The choice is kept as one
    // byte, so each ResolverChoice value has to fit into eight bits.
    std::atomic<std::uint8_t> m_choice;
};

}  // namespace

std::shared_ptr<ResolverPort> filter_resolver(std::shared_ptr<dns_filter::DnsFilter> filter,
                                              std::shared_ptr<platform::Clock> clock) {
    return std::make_shared<FilterResolver>(std::move(filter), std::move(clock));
}

std::shared_ptr<ResolverPort> held_resolver(domain::ResolverChoice choice) {
    return std::make_shared<HeldResolver>(choice);
}

}  // namespace tamsel::api
