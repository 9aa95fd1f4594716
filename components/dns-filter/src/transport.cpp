// DNS over HTTPS through the net client, and the operating system's resolver for `off`.
//
// Each lookup runs on its caller's thread with a handle taken from the provider's client's idle
// pool, so that connections and TLS sessions are reused between lookups without sharing a handle
// between threads.

#include "tamsel/dns-filter/transport.hpp"

#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "tamsel/domain/hostname.hpp"
#include "tamsel/net/http.hpp"
#include "tamsel/platform/random.hpp"

namespace tamsel::dns_filter {
namespace {

// The largest size a DNS message can have, as its length is a 16-bit number; passed to the fetch
// as the limit for the reply body.
constexpr std::size_t k_max_answer_bytes = 65'535;
constexpr std::size_t k_max_idle_handles = 8;
constexpr std::string_view k_dns_message_type = "application/dns-message";

// What a provider's lookups share: the endpoint's address and its client, pinned to the bootstrap
// addresses.
struct DohResolver {
    // Shared by all lookups of one provider and left unchanged after construction.
    std::string url;
    std::shared_ptr<net::HttpClient> client;
};

// Joins two random bytes with the first as the high one: 0x12 and 0x34 give 0x1234. If the random
// source fails, the id stays 0 and the lookup still goes ahead.
std::uint16_t query_id() {
    std::uint16_t id = 0;
    std::array<std::byte, 2> bytes{};
    if (platform::random_bytes(bytes)) {
        id = static_cast<std::uint16_t>((std::to_integer<unsigned>(bytes[0]) << 8U) |
                                        std::to_integer<unsigned>(bytes[1]));
    }
    return id;
}

// Keeps a name that exists without addresses of the asked type (NoAddresses) apart from a name
// that does not exist (NameNotFound). Server errors become Failed, so they are not mistaken for an
// answer about the name.
LookupOutcome outcome_of(const DnsResponse& response) {
    switch (static_cast<Rcode>(response.rcode)) {
        case Rcode::NoError:
            if (response.addresses.empty()) return NoAddresses{};
            return response.addresses;
        case Rcode::NxDomain:
            return NameNotFound{};
        case Rcode::ServFail:
            return Failed{LookupFailure::ServFail};
        default:
            return Failed{LookupFailure::OtherRcode};
    }
}

LookupOutcome system_lookup(std::string_view host, LookupKind kind) {
    addrinfo hints{};
    hints.ai_family = kind == LookupKind::V4 ? AF_INET : AF_INET6;
    // Without a socket type, getaddrinfo may list each address once per type, for stream, datagram
    // and raw.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // getaddrinfo needs a terminated string, which a string_view does not promise.
    const std::string name(host);
    const int status = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (status != 0) {
        switch (status) {
            case EAI_NONAME:
                return NameNotFound{};
#ifdef EAI_NODATA
            case EAI_NODATA:
                return NoAddresses{};
#endif
            // A temporary resolver failure is reported under the same outcome as an elapsed time
            // limit.
            case EAI_AGAIN:
                return Failed{LookupFailure::TimedOut};
            default:
                return Failed{LookupFailure::SystemResolver};
        }
    }
    std::vector<IpAddress> addresses;
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        // Zeroed for each entry, so the bytes after the four of a V4 address stay zero. The V4
        // branch leaves the family at its default.
        IpAddress address{};
        if (at->ai_family == AF_INET && kind == LookupKind::V4) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
            std::memcpy(address.bytes.data(), &in->sin_addr, 4);
        } else if (at->ai_family == AF_INET6 && kind == LookupKind::V6) {
            address.family = AddressFamily::V6;
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(at->ai_addr);
            std::memcpy(address.bytes.data(), &in6->sin6_addr, 16);
        } else {
            continue;
        }
        // Drops repeats but keeps the order in which the system resolver ranked the addresses.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    if (addresses.empty()) return NoAddresses{};
    return addresses;
}

DohResolver resolver_of(const DohEndpoint& endpoint, std::shared_ptr<net::HttpClient> client) {
    return DohResolver{.url = fmt::format("https://{}:{}{}", endpoint.host, endpoint.port, endpoint.path),
                       .client = std::move(client)};
}

// Pins the endpoint's host to its bootstrap addresses, so that reaching the DNS server does not
// itself need a DNS lookup.
net::ClientOptions options_of(const DohEndpoint& endpoint) {
    net::ClientOptions options;
    std::string addresses;
    for (const std::string& address : endpoint.bootstrap) {
        if (!addresses.empty()) addresses += ',';
        addresses += address.find(':') != std::string::npos ? "[" + address + "]" : address;
    }
    options.pinned = {fmt::format("{}:{}:{}", endpoint.host, endpoint.port, addresses)};
    if (!endpoint.ca_file.empty()) options.ca_file = endpoint.ca_file;
    options.idle_handles = k_max_idle_handles;
    return options;
}

// Holds two lists of equal length, both indexed by the numeric value of ResolverChoice. Lookups
// only read them, so what concurrent lookups have in common is the provider's client.
class DohTransport final : public DnsTransport {
public:
    DohTransport(std::vector<Provider> providers, std::vector<std::optional<DohResolver>> resolvers)
        : m_providers(std::move(providers)), m_resolvers(std::move(resolvers)) {}

    const Provider& provider(ResolverChoice choice) const override {
        return m_providers.at(static_cast<std::size_t>(choice));
    }

    LookupOutcome lookup_with_timeout(ResolverChoice choice, std::string_view host, LookupKind kind,
                                      std::chrono::milliseconds timeout) override {
        // A caller can shorten the limit but not extend it past the default. Zero or less ends as
        // TimedOut before anything is sent.
        timeout = std::min(timeout, k_default_lookup_timeout);
        if (timeout.count() <= 0) return Failed{LookupFailure::TimedOut};
        // Checked ahead of the choice of resolver, so a malformed name reaches neither the
        // provider nor the operating system.
        if (!domain::parse_hostname(host)) return Failed{LookupFailure::InvalidName};
        const std::optional<DohResolver>& resolver = m_resolvers.at(static_cast<std::size_t>(choice));
        if (!resolver) return system_lookup(host, kind);
        // The absolute form, example.com as "example.com.". The same name, id and type go to
        // encode_query and decode_response, so that the answer is read against the question that
        // was asked.
        const std::string name = std::string(host) + ".";
        const RecordType type = kind == LookupKind::V4 ? RecordType::A : RecordType::Aaaa;
        const std::uint16_t id = query_id();
        auto query = encode_query(id, name, type);
        if (!query) return Failed{LookupFailure::InvalidName};
        // The body is built from pointer and size because a DNS message contains zero bytes, at
        // which a plain C string would end.
        const net::Request request{
            .method = "POST",
            .url = resolver->url,
            .headers = {{"Content-Type", std::string(k_dns_message_type)},
                        {"Accept", std::string(k_dns_message_type)}},
            .body = std::string(reinterpret_cast<const char*>(query->data()), query->size()),
            .range_from = std::nullopt,
            .timeout = timeout,
        };
        auto reply = net::fetch(*resolver->client, request, k_max_answer_bytes);
        if (!reply) {
            if (reply.error().code == net::ErrorCode::TimedOut) return Failed{LookupFailure::TimedOut};
            return Failed{LookupFailure::Transport};
        }
        // Only the start of the value is compared, so a parameter after the media type does not
        // make the reply fail. A missing header does.
        const std::string* content_type = reply->header("content-type");
        const bool typed = content_type != nullptr &&
                           std::string_view(*content_type).substr(0, k_dns_message_type.size()) == k_dns_message_type;
        // The HTTP status says only whether the exchange worked. A nonexistent name still comes
        // with status 200 and is told apart by the response code inside the message.
        if (reply->status != 200 || !typed) return Failed{LookupFailure::Transport};
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(reply->body.data()), reply->body.size());
        auto response = decode_response(bytes, id, name, type);
        if (!response) return Failed{LookupFailure::Transport};
        return outcome_of(*response);
    }

private:
    std::vector<Provider> m_providers;
    std::vector<std::optional<DohResolver>> m_resolvers;  // none: the operating system's resolver
};

}  // namespace

// The rows must stand in the order of ResolverChoice, as position is the only link between a
// choice and its provider. One client that cannot be made fails the whole call, so no partly
// usable transport is returned.
Result<std::shared_ptr<DnsTransport>, TransportError> make_doh_transport(std::vector<Provider> providers) {
    if (providers.size() != 5)
        return fail(TransportError{fmt::format("{} resolver rows, expected 5", providers.size())});
    std::vector<std::optional<DohResolver>> resolvers;
    for (const Provider& row : providers) {
        if (!row.endpoint) {
            // An empty entry keeps the later rows at their index and sends this choice to the
            // system resolver.
            resolvers.emplace_back();
            continue;
        }
        auto client = net::make_curl_client(options_of(*row.endpoint));
        if (!client) return fail(TransportError{client.error().message});
        resolvers.emplace_back(resolver_of(*row.endpoint, std::move(client).value()));
    }
    // The rows are moved only here, after the loop that reads their endpoints.
    return std::shared_ptr<DnsTransport>(std::make_shared<DohTransport>(std::move(providers), std::move(resolvers)));
}

}  // namespace tamsel::dns_filter
