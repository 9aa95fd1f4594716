/*
 * Pins down the provider table and the two pure functions that judge an answer, classify and
 * is_public_address. The table supplies each resolver's endpoint and block addresses, and classify
 * reads the same answer differently depending on the provider row it is given. An answer becomes
 * Clean, Blocked or Undecided, and the rows here fix where those borders lie.
 */
#include "tamsel/dns-filter/providers.hpp"

#include <gtest/gtest.h>

#include "tamsel/core/words.hpp"

namespace tamsel::dns_filter {
namespace {

IpAddress ip(std::string_view text) { return parse_ip_address(text).value(); }

TEST(ProviderTable, RowsFollowTheResolverChoices) {
    const auto& table = provider_table();
    ASSERT_EQ(table.size(), core::words<ResolverChoice>().size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        const Provider& row = table[i];
        // A choice's numeric value must equal its row index, so reordering the enum or the table
        // alone breaks this.
        EXPECT_EQ(static_cast<std::size_t>(row.choice), i);
        // Off has no endpoint to look at, so the endpoint checks below would dereference an empty
        // value.
        if (row.choice == ResolverChoice::Off) {
            EXPECT_FALSE(row.endpoint);
            continue;
        }
        ASSERT_TRUE(row.endpoint);
        EXPECT_EQ(row.endpoint->port, 443);
        ASSERT_EQ(row.endpoint->bootstrap.size(), 2U);
        // Bootstrap entries are kept as text, so each must parse, and as a public IPv4 address.
        for (const std::string& address : row.endpoint->bootstrap) {
            const auto parsed = parse_ip_address(address);
            ASSERT_TRUE(parsed) << address;
            EXPECT_EQ(parsed->family, AddressFamily::V4);
            EXPECT_TRUE(is_public_address(*parsed)) << address;
        }
    }
    EXPECT_EQ(provider_for(ResolverChoice::AdguardFamily).block_addresses.size(), 2U);
    EXPECT_EQ(provider_for(ResolverChoice::OpendnsFamilyshield).block_addresses.size(), 1U);
    // Three matches AdGuard's two addresses plus OpenDNS's one; a Classify row checks that Off
    // recognises a block page of either.
    EXPECT_EQ(provider_for(ResolverChoice::Off).block_addresses.size(), 3U);
    EXPECT_EQ(provider_for(ResolverChoice::CleanbrowsingFamily).endpoint->path, "/doh/family-filter/");
}

TEST(Classify, Outcomes) {
    const Provider& adguard = provider_for(ResolverChoice::AdguardFamily);
    const Provider& clean = provider_for(ResolverChoice::CleanbrowsingFamily);
    const Provider& opendns = provider_for(ResolverChoice::OpendnsFamilyshield);
    const Provider& cloudflare = provider_for(ResolverChoice::CloudflareFamily);
    const Provider& off = provider_for(ResolverChoice::Off);
    // Taken from the table as text, so the rows follow a change of block address and can also put
    // ::ffff: in front for the mapped form.
    const std::string adguard_block = to_string(adguard.block_addresses[0]);
    const std::string opendns_block = to_string(opendns.block_addresses[0]);
    using Addresses = std::vector<IpAddress>;
    struct Row {
        const char* name;
        // A reference, so the provider must outlive the row; the ones used here are references
        // returned by provider_for.
        const Provider& provider;
        LookupOutcome outcome;
        HostVerdictCode verdict;
    };
    // A block address counts only for a provider that lists it: OpenDNS's page seen through
    // Cloudflare is an ordinary public address, hence Clean. Blocked needs every address to be a
    // block, so a mix with a public one is Undecided. A missing name means Blocked for
    // CleanBrowsing and Off but Undecided for AdGuard, and a failed lookup is Undecided even for
    // CleanBrowsing.
    const std::vector<Row> rows{
        {"cloudflare 0.0.0.0", cloudflare, Addresses{ip("0.0.0.0")}, HostVerdictCode::Blocked},
        {"cloudflare ::", cloudflare, Addresses{ip("::")}, HostVerdictCode::Blocked},
        {"adguard block page", adguard, Addresses{ip(adguard_block)}, HostVerdictCode::Blocked},
        {"adguard block page mapped", adguard, Addresses{ip("::ffff:" + adguard_block)},
         HostVerdictCode::Blocked},
        {"opendns block page on another resolver", cloudflare, Addresses{ip(opendns_block)},
         HostVerdictCode::Clean},
        {"off knows both block pages", off, Addresses{ip(opendns_block), ip(adguard_block)},
         HostVerdictCode::Blocked},
        {"cleanbrowsing nxdomain", clean, NameNotFound{}, HostVerdictCode::Blocked},
        {"off nxdomain", off, NameNotFound{}, HostVerdictCode::Blocked},
        {"adguard nxdomain", adguard, NameNotFound{}, HostVerdictCode::Undecided},
        {"public addresses", adguard, Addresses{ip("93.184.216.34"), ip("2606:2800:220:1::1")},
         HostVerdictCode::Clean},
        {"public and block", adguard, Addresses{ip("93.184.216.34"), ip(adguard_block)},
         HostVerdictCode::Undecided},
        {"private", cloudflare, Addresses{ip("192.168.1.10")}, HostVerdictCode::Undecided},
        {"mapped private", cloudflare, Addresses{ip("::ffff:10.1.2.3")}, HostVerdictCode::Undecided},
        {"no addresses", cloudflare, NoAddresses{}, HostVerdictCode::Undecided},
        {"empty list", cloudflare, Addresses{}, HostVerdictCode::Undecided},
        {"servfail", clean, Failed{LookupFailure::ServFail}, HostVerdictCode::Undecided},
        {"timeout", clean, Failed{LookupFailure::TimedOut}, HostVerdictCode::Undecided},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(classify(row.provider, row.outcome), row.verdict);
    }
}

TEST(Classify, PublicAddressRanges) {
    struct Row {
        const char* address;
        bool is_public;
    };
    constexpr Row rows[] = {
        {"8.8.8.8", true},          {"0.1.2.3", false},
        {"10.255.0.1", false},      {"100.64.0.1", false},
        {"100.128.0.1", true},      {"127.0.0.1", false},
        {"169.254.1.1", false},     {"172.16.0.1", false},
        {"172.32.0.1", true},       {"192.0.0.8", false},
        {"192.0.2.5", false},       {"192.168.0.1", false},
        {"198.18.0.1", false},      {"198.19.255.1", false},
        {"198.20.0.1", true},       {"198.51.100.1", false},
        {"203.0.113.9", false},     {"224.0.0.1", false},
        {"255.255.255.255", false}, {"::1", false},
        {"fe80::1", false},         {"fc00::1", false},
        {"fd12::1", false},         {"ff02::1", false},
        {"2001:db8::5", false},     {"2001:4860::8888", true},
        {"::ffff:8.8.8.8", true},   {"::ffff:127.0.0.1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(is_public_address(ip(row.address)), row.is_public);
    }
}

}  // namespace
}  // namespace tamsel::dns_filter
