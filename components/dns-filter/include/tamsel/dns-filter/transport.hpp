#pragma once
// The DNS transport: asks one resolver for the address records of a host. The family-safe
// resolvers are reached over DNS over HTTPS (a POST of our own DNS message through libcurl to the
// endpoint host, pinned to its bootstrap addresses); `off` asks the operating system's resolver.
// Only host names ever leave the machine. The health wrapper counts consecutive time-outs and
// transport errors and reports an unreachable resolver (dns.fault) and its recovery.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/dns-filter/providers.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::dns_filter {

inline constexpr std::chrono::milliseconds k_default_lookup_timeout{3000};

// Every function may be called from any thread at once; each lookup runs on its caller's thread.
class DnsTransport {
public:
    virtual ~DnsTransport() = default;

    [[nodiscard]] virtual const Provider& provider(ResolverChoice choice) const = 0;
    // `timeout` is capped at the transport's default of 3 s.
    [[nodiscard]] virtual LookupOutcome lookup_with_timeout(ResolverChoice choice, std::string_view host,
                                                            LookupKind kind,
                                                            std::chrono::milliseconds timeout) = 0;

    [[nodiscard]] LookupOutcome lookup(ResolverChoice choice, std::string_view host, LookupKind kind) {
        return lookup_with_timeout(choice, host, kind, k_default_lookup_timeout);
    }
};

struct TransportError {
    std::string message;
    friend bool operator==(const TransportError&, const TransportError&) = default;
};

// Over a provider table indexed like ResolverChoice (the real services by default; tests hand in
// rows that point at a local server). Fails when libcurl cannot be set up.
[[nodiscard]] Result<std::shared_ptr<DnsTransport>, TransportError> make_doh_transport(
    std::vector<Provider> providers = provider_table());

// Consecutive failures of the resolver (time-outs and transport errors) and the state they add up to.
class ResolverHealth final : public DnsTransport {
public:
    static constexpr std::uint32_t k_fault_threshold = 3;
    // A time-out of a lookup that a nearly spent budget gave less time than this says nothing
    // about the resolver: it neither counts as a failure nor resets the count.
    static constexpr std::chrono::milliseconds k_min_telling_timeout{1000};

    ResolverHealth(std::shared_ptr<DnsTransport> inner, std::shared_ptr<platform::Clock> clock);

    [[nodiscard]] const Provider& provider(ResolverChoice choice) const override;
    [[nodiscard]] LookupOutcome lookup_with_timeout(ResolverChoice choice, std::string_view host,
                                                    LookupKind kind,
                                                    std::chrono::milliseconds timeout) override;

    [[nodiscard]] bool in_fault() const { return m_failures.load() >= k_fault_threshold; }
    [[nodiscard]] std::uint32_t consecutive_failures() const { return m_failures.load(); }
    // Monotonic milliseconds of the last lookup, -1 before the first.
    [[nodiscard]] std::int64_t last_attempt_ms() const { return m_last_attempt_ms.load(); }

private:
    void record(const LookupOutcome& outcome, std::chrono::milliseconds timeout);

    std::shared_ptr<DnsTransport> m_inner;
    std::shared_ptr<platform::Clock> m_clock;
    std::atomic<std::uint32_t> m_failures{0};
    std::atomic<std::int64_t> m_first_failure_unix_s{0};
    std::atomic<std::int64_t> m_last_attempt_ms{-1};
};

}  // namespace tamsel::dns_filter
