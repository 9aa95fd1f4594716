#pragma once
// The family-safe resolvers, indexed like ResolverChoice, and the rules that turn one lookup's
// outcome into a verdict: blocked (the resolver answered with a block signal, or a name-not-found
// where that resolver means "blocked"), clean (only public addresses) or undecided.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tamsel/dns-filter/dns_message.hpp"
#include "tamsel/domain/resolver.hpp"

namespace tamsel::dns_filter {

using domain::ResolverChoice;

struct DohEndpoint {
    std::string host{};  // also the TLS server name
    std::uint16_t port = 443;
    std::string path{};
    std::vector<std::string> bootstrap{};  // addresses pinned for the host, tried in order
    std::string ca_file{};                 // empty: the system's trust store
};

struct Provider {
    ResolverChoice choice = ResolverChoice::Off;
    std::vector<std::string> info_links{};
    std::optional<DohEndpoint> endpoint{};  // none: the operating system's resolver
    std::vector<IpAddress> block_addresses{};
    bool nxdomain_is_block = false;
};

// The five rows of the real services.
[[nodiscard]] const std::vector<Provider>& provider_table();
[[nodiscard]] const Provider& provider_for(ResolverChoice choice);

enum class LookupKind : std::uint8_t {
    V4 = 0,  // A records
    V6 = 1,  // AAAA records
};

enum class LookupFailure : std::uint8_t {
    TimedOut = 0,
    Transport = 1,
    InvalidName = 2,
    ServFail = 3,
    OtherRcode = 4,
    SystemResolver = 5,
};

struct NameNotFound {
    friend bool operator==(const NameNotFound&, const NameNotFound&) = default;
};
struct NoAddresses {
    friend bool operator==(const NoAddresses&, const NoAddresses&) = default;
};
struct Failed {
    LookupFailure code = LookupFailure::Transport;
    friend bool operator==(const Failed&, const Failed&) = default;
};
using LookupOutcome = std::variant<std::vector<IpAddress>, NameNotFound, NoAddresses, Failed>;

enum class HostVerdictCode : std::uint8_t {
    Blocked = 0,
    Clean = 1,
    Undecided = 2,
};

[[nodiscard]] HostVerdictCode classify(const Provider& provider, const LookupOutcome& outcome);

// Not a block signal of any kind and not in a private, shared, loopback, link-local, documentation,
// benchmark, multicast or reserved range (IPv4, also inside an IPv4-mapped IPv6 address).
[[nodiscard]] bool is_public_address(const IpAddress& address);

}  // namespace tamsel::dns_filter
