/*
 * Holds the fixed table of DNS providers and turns a lookup outcome into a verdict on the host.
 * Each provider states how it signals a block: by certain addresses, by a missing name, or by
 * neither of these. classify compares the outcome with those signals and calls a host Clean only
 * when all its addresses are public and none is a signal. Addresses are compared in IPv4 form
 * where they have one, so an IPv4-mapped IPv6 answer is treated like the plain address.
 */
#include "tamsel/dns-filter/providers.hpp"

#include <algorithm>
#include <cassert>

namespace tamsel::dns_filter {
namespace {

IpAddress address(std::string_view text) {
    const auto parsed = parse_ip_address(text);
    assert(parsed && "the provider table holds valid addresses");
    return *parsed;
}

std::vector<Provider> build_table() {
    const std::vector<IpAddress> adguard_blocks{address("94.140.14.33"), address("94.140.14.35")};
    const std::vector<IpAddress> opendns_blocks{address("146.112.61.106")};
    // The Off entry has no endpoint, so its list joins the block addresses of two providers, and
    // it takes a missing name as a block too.
    std::vector<IpAddress> off_blocks = adguard_blocks;
    off_blocks.insert(off_blocks.end(), opendns_blocks.begin(), opendns_blocks.end());
    // provider_for uses the numeric value of ResolverChoice as an index, so each entry must stand
    // at the position of its own choice.
    return {
        Provider{.choice = ResolverChoice::AdguardFamily,
                 .info_links = {"https://adguard-dns.io/kb/general/dns-providers/"},
                 .endpoint = DohEndpoint{.host = "family.adguard-dns.com",
                                         .path = "/dns-query",
                                         .bootstrap = {"94.140.14.15", "94.140.15.16"}},
                 .block_addresses = adguard_blocks,
                 .nxdomain_is_block = false},
        Provider{.choice = ResolverChoice::CleanbrowsingFamily,
                 .info_links = {"https://cleanbrowsing.org/filters/"},
                 .endpoint = DohEndpoint{.host = "doh.cleanbrowsing.org",
                                         .path = "/doh/family-filter/",
                                         .bootstrap = {"185.228.168.168", "185.228.169.168"}},
                 .block_addresses = {},
                 .nxdomain_is_block = true},
        Provider{.choice = ResolverChoice::OpendnsFamilyshield,
                 .info_links = {"https://www.opendns.com/setupguide/#familyshield"},
                 .endpoint = DohEndpoint{.host = "doh.familyshield.opendns.com",
                                         .path = "/dns-query",
                                         .bootstrap = {"208.67.222.123", "208.67.220.123"}},
                 .block_addresses = opendns_blocks,
                 .nxdomain_is_block = false},
        Provider{.choice = ResolverChoice::CloudflareFamily,
                 .info_links = {"https://developers.cloudflare.com/1.1.1.1/setup/#1111-for-families"},
                 .endpoint = DohEndpoint{.host = "family.cloudflare-dns.com",
                                         .path = "/dns-query",
                                         .bootstrap = {"1.1.1.3", "1.0.0.3"}},
                 .block_addresses = {},
                 .nxdomain_is_block = false},
        Provider{.choice = ResolverChoice::Off,
                 .info_links = {},
                 .endpoint = std::nullopt,
                 .block_addresses = off_blocks,
                 .nxdomain_is_block = true},
    };
}

// The IPv4 address an address stands for: itself, or the one inside an IPv4-mapped IPv6 address.
std::optional<std::array<std::uint8_t, 4>> as_ipv4(const IpAddress& a) {
    if (a.family == AddressFamily::V4) return std::array{a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3]};
    const bool mapped =
        std::all_of(a.bytes.begin(), a.bytes.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
        a.bytes[10] == 0xFF && a.bytes[11] == 0xFF;
    if (!mapped) return std::nullopt;
    return std::array{a.bytes[12], a.bytes[13], a.bytes[14], a.bytes[15]};
}

bool same_address(const IpAddress& a, const IpAddress& b) {
    const auto a4 = as_ipv4(a);
    const auto b4 = as_ipv4(b);
    // If just one side has an IPv4 form the addresses differ; the full bytes are compared only
    // when neither has.
    if (a4 || b4) return a4 && b4 && *a4 == *b4;
    return a.bytes == b.bytes;
}

bool is_unspecified(const IpAddress& a) {
    if (a.family == AddressFamily::V4)
        return a.bytes[0] == 0 && a.bytes[1] == 0 && a.bytes[2] == 0 && a.bytes[3] == 0;
    return std::all_of(a.bytes.begin(), a.bytes.end(), [](std::uint8_t b) { return b == 0; });
}

bool is_block_signal(const Provider& provider, const IpAddress& a) {
    // An all-zero address counts as a block for every provider, including those whose address list
    // is empty.
    if (is_unspecified(a)) return true;
    return std::any_of(provider.block_addresses.begin(), provider.block_addresses.end(),
                       [&](const IpAddress& block) { return same_address(a, block); });
}

bool in_v4(const std::array<std::uint8_t, 4>& a, std::array<std::uint8_t, 4> network, unsigned prefix) {
    // Each byte is widened before its shift, since a plain byte would be promoted to a signed int
    // and 24 places could run into its sign bit.
    const std::uint32_t value =
        (std::uint32_t{a[0]} << 24U) | (std::uint32_t{a[1]} << 16U) | (std::uint32_t{a[2]} << 8U) | a[3];
    const std::uint32_t net = (std::uint32_t{network[0]} << 24U) | (std::uint32_t{network[1]} << 16U) |
                              (std::uint32_t{network[2]} << 8U) | network[3];
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32U - prefix);
    return (value & mask) == (net & mask);
}

bool is_public_v4(const std::array<std::uint8_t, 4>& a) {
    struct Range {
        std::array<std::uint8_t, 4> network;
        unsigned prefix;
    };
    constexpr Range not_public[] = {
        {{0, 0, 0, 0}, 8},      {{10, 0, 0, 0}, 8},    {{100, 64, 0, 0}, 10},   {{127, 0, 0, 0}, 8},
        {{169, 254, 0, 0}, 16}, {{172, 16, 0, 0}, 12}, {{192, 0, 0, 0}, 24},    {{192, 0, 2, 0}, 24},
        {{192, 168, 0, 0}, 16}, {{198, 18, 0, 0}, 15}, {{198, 51, 100, 0}, 24}, {{203, 0, 113, 0}, 24},
        {{224, 0, 0, 0}, 3},  // 224.0.0.0 and above, the broadcast address included
    };
    return std::none_of(std::begin(not_public), std::end(not_public),
                        [&](const Range& r) { return in_v4(a, r.network, r.prefix); });
}

bool is_public_v6(const std::array<std::uint8_t, 16>& a) {
    // Only the last byte tells "::" from "::1", so the first fifteen are tested together.
    const bool zero_head = std::all_of(a.begin(), a.begin() + 15, [](std::uint8_t b) { return b == 0; });
    if (zero_head && (a[15] == 0 || a[15] == 1)) return false;                       // :: and ::1
    // The mask keeps the top two bits of the second byte, which makes ten bits in all: fe80 to
    // febf match.
    if (a[0] == 0xFE && (a[1] & 0xC0U) == 0x80) return false;                        // fe80::/10
    if ((a[0] & 0xFEU) == 0xFC) return false;                                        // fc00::/7
    if (a[0] == 0xFF) return false;                                                  // ff00::/8
    if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0D && a[3] == 0xB8) return false;  // 2001:db8::/32
    return true;
}

}  // namespace

const std::vector<Provider>& provider_table() {
    // Built on the first call and kept until the program ends, so references handed out by
    // provider_for stay valid. Initialising a local static is thread-safe.
    static const std::vector<Provider> table = build_table();
    return table;
}

const Provider& provider_for(ResolverChoice choice) {
    // at() throws std::out_of_range for a value past the last entry instead of reading beyond the
    // table.
    return provider_table().at(static_cast<std::size_t>(choice));
}

bool is_public_address(const IpAddress& address) {
    if (is_unspecified(address)) return false;
    if (const auto v4 = as_ipv4(address)) return is_public_v4(*v4);
    return is_public_v6(address.bytes);
}

HostVerdictCode classify(const Provider& provider, const LookupOutcome& outcome) {
    if (std::holds_alternative<NameNotFound>(outcome))
        return provider.nxdomain_is_block ? HostVerdictCode::Blocked : HostVerdictCode::Undecided;
    const auto* addresses = std::get_if<std::vector<IpAddress>>(&outcome);
    // The empty check is needed because all_of is true for an empty list, which would otherwise be
    // reported as Blocked. Lookup failures also end here as Undecided.
    if (addresses == nullptr || addresses->empty()) return HostVerdictCode::Undecided;
    if (std::all_of(addresses->begin(), addresses->end(),
                    [&](const IpAddress& a) { return is_block_signal(provider, a); }))
        return HostVerdictCode::Blocked;
    if (std::all_of(addresses->begin(), addresses->end(), [&](const IpAddress& a) {
            return !is_block_signal(provider, a) && is_public_address(a);
        }))
        return HostVerdictCode::Clean;
    return HostVerdictCode::Undecided;
}

}  // namespace tamsel::dns_filter
