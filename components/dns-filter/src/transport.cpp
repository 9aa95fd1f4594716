// DNS over HTTPS through libcurl, and the operating system's resolver for `off`.
//
// Each lookup runs on its caller's thread with an easy handle taken from the provider's idle pool,
// so that connections and TLS sessions are reused between lookups without sharing a handle
// between threads.

#include "tamsel/dns-filter/transport.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "tamsel/domain/hostname.hpp"
#include "tamsel/platform/random.hpp"

namespace tamsel::dns_filter {
namespace {

constexpr std::size_t k_max_answer_bytes = 65'535;
constexpr std::size_t k_max_idle_handles = 8;
constexpr std::string_view k_dns_message_type = "application/dns-message";

struct CurlSlist {
    curl_slist* list = nullptr;
    CurlSlist() = default;
    CurlSlist(const CurlSlist&) = delete;
    CurlSlist& operator=(const CurlSlist&) = delete;
    ~CurlSlist() { curl_slist_free_all(list); }
    void append(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// What a provider's lookups share: the pinned addresses, the request headers and idle handles.
struct DohResolver {
    std::string url;
    std::string ca_file;  // empty: the system's trust store
    CurlSlist pinned;
    CurlSlist headers;
    std::mutex idle_mutex;
    std::vector<EasyHandle> idle;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    if (body->size() + bytes > k_max_answer_bytes) return 0;  // aborts the transfer
    body->append(data, bytes);
    return bytes;
}

std::uint16_t query_id() {
    std::uint16_t id = 0;
    std::array<std::byte, 2> bytes{};
    if (platform::random_bytes(bytes)) {
        id = static_cast<std::uint16_t>((std::to_integer<unsigned>(bytes[0]) << 8U) |
                                        std::to_integer<unsigned>(bytes[1]));
    }
    return id;
}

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
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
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
            case EAI_AGAIN:
                return Failed{LookupFailure::TimedOut};
            default:
                return Failed{LookupFailure::SystemResolver};
        }
    }
    std::vector<IpAddress> addresses;
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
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
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    if (addresses.empty()) return NoAddresses{};
    return addresses;
}

class DohTransport final : public DnsTransport {
public:
    explicit DohTransport(std::vector<Provider> providers) : m_providers(std::move(providers)) {
        m_resolvers.resize(m_providers.size());
    }

    const Provider& provider(ResolverChoice choice) const override {
        return m_providers.at(static_cast<std::size_t>(choice));
    }

    LookupOutcome lookup_with_timeout(ResolverChoice choice, std::string_view host, LookupKind kind,
                                      std::chrono::milliseconds timeout) override {
        timeout = std::min(timeout, k_default_lookup_timeout);
        if (timeout.count() <= 0) return Failed{LookupFailure::TimedOut};
        if (!domain::parse_hostname(host)) return Failed{LookupFailure::InvalidName};
        const Provider& row = provider(choice);
        if (!row.endpoint) return system_lookup(host, kind);
        const std::string name = std::string(host) + ".";
        const RecordType type = kind == LookupKind::V4 ? RecordType::A : RecordType::Aaaa;
        const std::uint16_t id = query_id();
        auto query = encode_query(id, name, type);
        if (!query) return Failed{LookupFailure::InvalidName};
        DohResolver& resolver = resolver_for(choice);
        EasyHandle easy = take_handle(resolver);
        if (!easy) return Failed{LookupFailure::Transport};
        std::string body;
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, query->data());
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(query->size()));
        curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
        const CURLcode code = curl_easy_perform(easy.get());
        long status = 0;
        char* content_type = nullptr;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &content_type);
        const bool typed =
            content_type != nullptr &&
            std::string_view(content_type).substr(0, k_dns_message_type.size()) == k_dns_message_type;
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, nullptr);
        give_back(resolver, std::move(easy));
        if (code == CURLE_OPERATION_TIMEDOUT) return Failed{LookupFailure::TimedOut};
        if (code != CURLE_OK || status != 200 || !typed) return Failed{LookupFailure::Transport};
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
        auto response = decode_response(bytes, id, name, type);
        if (!response) return Failed{LookupFailure::Transport};
        return outcome_of(*response);
    }

private:
    DohResolver& resolver_for(ResolverChoice choice) {
        const auto index = static_cast<std::size_t>(choice);
        std::lock_guard lock(m_mutex);
        if (!m_resolvers[index]) {
            const DohEndpoint& endpoint = *m_providers[index].endpoint;
            auto resolver = std::make_unique<DohResolver>();
            resolver->url = fmt::format("https://{}:{}{}", endpoint.host, endpoint.port, endpoint.path);
            resolver->ca_file = endpoint.ca_file;
            std::string addresses;
            for (const std::string& address : endpoint.bootstrap) {
                if (!addresses.empty()) addresses += ',';
                addresses += address.find(':') != std::string::npos ? "[" + address + "]" : address;
            }
            resolver->pinned.append(fmt::format("{}:{}:{}", endpoint.host, endpoint.port, addresses));
            resolver->headers.append(fmt::format("Content-Type: {}", k_dns_message_type));
            resolver->headers.append(fmt::format("Accept: {}", k_dns_message_type));
            m_resolvers[index] = std::move(resolver);
        }
        return *m_resolvers[index];
    }

    EasyHandle take_handle(DohResolver& resolver) {
        {
            std::lock_guard lock(resolver.idle_mutex);
            if (!resolver.idle.empty()) {
                EasyHandle easy = std::move(resolver.idle.back());
                resolver.idle.pop_back();
                return easy;
            }
        }
        EasyHandle easy(curl_easy_init());
        if (!easy) return easy;
        CURL* e = easy.get();
        curl_easy_setopt(e, CURLOPT_URL, resolver.url.c_str());
        curl_easy_setopt(e, CURLOPT_RESOLVE, resolver.pinned.list);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, resolver.headers.list);
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect_body);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
        if (!resolver.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, resolver.ca_file.c_str());
        return easy;
    }

    void give_back(DohResolver& resolver, EasyHandle easy) {
        std::lock_guard lock(resolver.idle_mutex);
        if (resolver.idle.size() < k_max_idle_handles) resolver.idle.push_back(std::move(easy));
    }

    std::vector<Provider> m_providers;
    std::mutex m_mutex;  // guards the building of resolvers
    std::vector<std::unique_ptr<DohResolver>> m_resolvers;
};

}  // namespace

Result<std::shared_ptr<DnsTransport>, TransportError> make_doh_transport(std::vector<Provider> providers) {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK)
        return fail(TransportError{fmt::format("libcurl could not start: {}", curl_easy_strerror(global))});
    if (providers.size() != 5)
        return fail(TransportError{fmt::format("{} resolver rows, expected 5", providers.size())});
    return std::shared_ptr<DnsTransport>(std::make_shared<DohTransport>(std::move(providers)));
}

}  // namespace tamsel::dns_filter
