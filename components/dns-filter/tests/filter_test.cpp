/*
 * Exercises DnsFilter from stored verdicts through to live lookups, first over a scripted
 * transport and then over a fake DoH server. FilterFixture ties together a store in a temporary
 * folder, a fake clock and the filter, so a test can plant a verdict of a chosen age and see
 * whether the filter trusts it or asks the transport. lookup_hosts may end early at a block, while
 * check_hosts reports every distinct host. Both write decided verdicts to the store, so calls on
 * one fixture affect each other and their order matters.
 */
#include "tamsel/dns-filter/filter.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "fake_doh_server.hpp"
#include "fake_transport.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/fake_ids.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/store/dns_verdicts.hpp"

namespace tamsel::dns_filter {
namespace {

using Hosts = std::vector<std::string>;
using Addresses = std::vector<IpAddress>;
constexpr std::int64_t k_now = 1'700'000'000;
// The remaining lifetime expected when nothing will expire, as opposed to 0, which goes with a
// hint that does not hold.
constexpr std::uint64_t k_unbounded = std::numeric_limits<std::uint64_t>::max();

IpAddress ip(std::string_view text) { return parse_ip_address(text).value(); }

// A store in a temporary folder, and a filter over it with a fake clock.
class FilterFixture {
public:
    // The store keeps the fake clock even when another clock is passed; the override reaches the
    // filter alone. Tests that measure real time pass the system clock here.
    explicit FilterFixture(std::shared_ptr<DnsTransport> transport,
                           ResolverChoice choice = ResolverChoice::CloudflareFamily,
                           std::shared_ptr<platform::Clock> clock = nullptr)
        : m_fake_clock(std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(k_now))),
          m_store(open(m_folder, m_fake_clock)),
          m_filter(std::move(transport), m_store, clock ? clock : m_fake_clock, choice) {}

    DnsFilter& filter() { return m_filter; }
    const store::Store& store() const { return m_store; }
    platform::testing::FakeClock& clock() { return *m_fake_clock; }
    // Writes straight to the store, past the filter. The timestamp is k_now minus the age, so a
    // negative age gives a verdict from the future, and advancing the fake clock does not shift
    // it. Without a choice, the verdict is filed under the filter's current resolver, and one
    // filed under another resolver is a separate entry.
    void put(const std::string& host, std::int64_t age_seconds, bool blocked,
             std::optional<ResolverChoice> choice = std::nullopt) {
        store::put_verdict(m_store, host, choice.value_or(m_filter.resolver()),
                           static_cast<std::uint64_t>(k_now - age_seconds), blocked);
    }

private:
    static store::Store open(const platform::testing::TempFolder& folder,
                             std::shared_ptr<platform::testing::FakeClock> clock) {
        auto pool = store::open_store(folder.file("tamsel.sqlite3"), store::StoreOptions{});
        // This runs in the constructor's initialiser list, where a gtest ASSERT cannot be used, so
        // a store that fails to open ends the process.
        if (!pool) std::abort();
        return store::Store(std::move(pool).value(), std::move(clock),
                            std::make_shared<platform::testing::SequentialIds>());
    }

    // Declaration order matters: the folder must exist before the store opens a file in it, and
    // the store before the filter built over it. Destruction runs in reverse, so the folder goes
    // last.
    platform::testing::TempFolder m_folder;
    std::shared_ptr<platform::testing::FakeClock> m_fake_clock;
    store::Store m_store;
    DnsFilter m_filter;
};

// looked_up separates a host the filter asked about in this call from one answered without asking,
// which is what stored() builds.
HostResult looked(std::string host, HostVerdictCode verdict) {
    return {.host = std::move(host), .looked_up = true, .verdict = verdict};
}
HostResult stored(std::string host, HostVerdictCode verdict) {
    return {.host = std::move(host), .looked_up = false, .verdict = verdict};
}

TEST(DnsFilter, StoredVerdictFreshness) {
    struct Row {
        const char* name;
        ResolverChoice choice;
        std::int64_t age;
        bool blocked;
        bool looked_up;
    };
    // A clean verdict lives for 7 days, 604,800 s, and the bound is exclusive: at 604,799 s it
    // still answers, at 604,800 s it is asked again. A block does not age out under a family
    // resolver, yet under Off one of 30 days is asked again. A verdict dated after now counts as
    // fresh.
    constexpr Row rows[] = {
        {"blocked 30 days ago, family resolver", ResolverChoice::AdguardFamily, 30 * 86'400, true, false},
        {"blocked 30 days ago, off", ResolverChoice::Off, 30 * 86'400, true, true},
        {"blocked 6 days ago, off", ResolverChoice::Off, 6 * 86'400, true, false},
        {"clean 604,799 s ago", ResolverChoice::AdguardFamily, 604'799, false, false},
        {"clean 604,800 s ago", ResolverChoice::AdguardFamily, 604'800, false, true},
        {"clean in the future", ResolverChoice::AdguardFamily, -500, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto transport = std::make_shared<testing::FakeTransport>();
        FilterFixture fixture(transport, row.choice);
        fixture.put("host.example", row.age, row.blocked);
        const Hosts hosts{"host.example"};
        const FilterAnswer answer = fixture.filter().lookup_hosts(hosts);
        ASSERT_EQ(answer.results.size(), 1U);
        EXPECT_EQ(answer.results[0].looked_up, row.looked_up);
        // The transport log must agree with looked_up, so a result cannot claim to be stored while
        // a query went out.
        EXPECT_EQ(transport->calls().empty(), !row.looked_up);
        EXPECT_EQ(answer.resolver, row.choice);
    }
}

TEST(DnsFilter, AStoredBlockAnswersAlone) {
    auto transport = std::make_shared<testing::FakeTransport>();
    FilterFixture fixture(transport);
    fixture.put("b.example", 10, true);
    // The stored block is second on purpose: a.example, ahead of it and unknown, must be neither
    // asked nor listed.
    const Hosts hosts{"a.example", "b.example", "c.example"};
    const FilterAnswer answer = fixture.filter().lookup_hosts(hosts);
    EXPECT_EQ(answer, (FilterAnswer{.results = {stored("b.example", HostVerdictCode::Blocked)},
                                    .overall = HostVerdictCode::Blocked,
                                    .resolver = ResolverChoice::CloudflareFamily}));
    EXPECT_TRUE(transport->calls().empty());
}

TEST(DnsFilter, LookupStopsAtTheFirstBlockAndStoresOnlyDecisions) {
    auto transport = std::make_shared<testing::FakeTransport>();
    // A private address is neither clean nor a block, so this host ends as Undecided. The
    // unscripted clean.example relies on the fake transport's default answer, which classifies as
    // Clean.
    transport->answer("private.example", Addresses{ip("10.0.0.1")});
    transport->answer("blocked.example", Addresses{ip("0.0.0.0")});
    FilterFixture fixture(transport);
    fixture.put("fresh.example", 100, false);
    const Hosts hosts{"fresh.example", "private.example", "clean.example", "blocked.example",
                      "after.example"};
    const FilterAnswer answer = fixture.filter().lookup_hosts(hosts);
    // after.example is missing because the results end at the first block in host order. The
    // undecided host before it stays listed but does not stop the lookup.
    EXPECT_EQ(answer.results, (std::vector<HostResult>{stored("fresh.example", HostVerdictCode::Clean),
                                                       looked("private.example", HostVerdictCode::Undecided),
                                                       looked("clean.example", HostVerdictCode::Clean),
                                                       looked("blocked.example", HostVerdictCode::Blocked)}));
    EXPECT_EQ(answer.overall, HostVerdictCode::Blocked);
    const auto& s = fixture.store();
    // Undecided results must not be stored, or one unclear answer would be served again in place
    // of a new query.
    EXPECT_FALSE(store::verdict_for(s, "private.example", ResolverChoice::CloudflareFamily));
    EXPECT_EQ(store::verdict_for(s, "clean.example", ResolverChoice::CloudflareFamily),
              (store::HostVerdict{.checked_at = k_now, .blocked = false}));
    EXPECT_EQ(store::verdict_for(s, "blocked.example", ResolverChoice::CloudflareFamily),
              (store::HostVerdict{.checked_at = k_now, .blocked = true}));

    // The cascade sees the decided hosts only.
    EXPECT_EQ(decided_results(answer),
              (std::vector<domain::DnsHostResult>{
                  {"fresh.example", false}, {"clean.example", false}, {"blocked.example", true}}));
}

TEST(DnsFilter, AnUndecidedARecordIsFollowedByAaaa) {
    auto transport = std::make_shared<testing::FakeTransport>();
    // NoAddresses for the A record decides nothing, so the verdict has to come from the AAAA
    // answer, where :: is a block.
    transport->answer("dual.example", LookupKind::V4, NoAddresses{});
    transport->answer("dual.example", LookupKind::V6, Addresses{ip("::")});
    FilterFixture fixture(transport);
    const Hosts hosts{"dual.example", "plain.example"};
    const FilterAnswer answer = fixture.filter().lookup_hosts(hosts);
    EXPECT_EQ(answer.results[0], looked("dual.example", HostVerdictCode::Blocked));
    std::vector<testing::TransportCall> calls = transport->calls();
    // Leaves out plain.example, because the test makes no demand on whether it was asked once
    // dual.example was blocked. What remains must be exactly A, then AAAA.
    std::erase_if(calls, [](const testing::TransportCall& c) { return c.host != "dual.example"; });
    EXPECT_EQ(calls, (std::vector<testing::TransportCall>{
                         {ResolverChoice::CloudflareFamily, "dual.example", LookupKind::V4},
                         {ResolverChoice::CloudflareFamily, "dual.example", LookupKind::V6}}));
}

TEST(DnsFilter, SetResolver) {
    auto transport = std::make_shared<testing::FakeTransport>();
    FilterFixture fixture(transport, ResolverChoice::AdguardFamily);
    fixture.put("a.example", 10, false, ResolverChoice::AdguardFamily);
    fixture.put("b.example", 10, true, ResolverChoice::CloudflareFamily);
    // Choosing the resolver already in use must delete nothing, so the verdict held for the other
    // resolver is still there afterwards.
    fixture.filter().set_resolver(ResolverChoice::AdguardFamily);
    EXPECT_TRUE(store::verdict_for(fixture.store(), "b.example", ResolverChoice::CloudflareFamily));

    fixture.filter().set_resolver(ResolverChoice::CloudflareFamily);
    EXPECT_EQ(fixture.filter().resolver(), ResolverChoice::CloudflareFamily);
    // A real change drops the verdicts of the resolver being left and keeps those already filed
    // under the new one.
    EXPECT_FALSE(store::verdict_for(fixture.store(), "a.example", ResolverChoice::AdguardFamily));
    EXPECT_TRUE(store::verdict_for(fixture.store(), "b.example", ResolverChoice::CloudflareFamily));
}

TEST(DnsFilter, FreshnessHints) {
    struct Row {
        const char* name;
        ResolverChoice choice;
        Hosts hosts;
        Freshness clean;
        Freshness blocked;
    };
    // For clean hosts the soonest expiry counts: ages 1,000 and 5,000 leave 603,800 and 599,800 s,
    // so 599,800 is expected. For blocks one is enough, so the latest expiry counts: under Off,
    // ages 100 and 2,000 leave 604,700 and 602,800 s, and 604,700 is expected, the 40-day-old
    // block adding nothing. An empty list is clean without limit, as no host contradicts it, but
    // holds no block.
    const std::vector<Row> rows{
        {"no hosts", ResolverChoice::AdguardFamily, {}, {true, k_unbounded}, {false, 0}},
        {"two clean",
         ResolverChoice::AdguardFamily,
         {"c1.example", "c2.example"},
         {true, 604'800 - 5'000},
         {false, 0}},
        {"clean and unknown",
         ResolverChoice::AdguardFamily,
         {"c1.example", "unknown.example"},
         {false, 0},
         {false, 0}},
        {"stale clean", ResolverChoice::AdguardFamily, {"old.example"}, {false, 0}, {false, 0}},
        {"old block, family resolver",
         ResolverChoice::AdguardFamily,
         {"c1.example", "oldblock.example"},
         {false, 0},
         {true, k_unbounded}},
        {"blocks under off",
         ResolverChoice::Off,
         {"b1.example", "b2.example", "oldblock.example"},
         {false, 0},
         {true, 604'800 - 100}},
        {"only an old block under off", ResolverChoice::Off, {"oldblock.example"}, {false, 0}, {false, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FilterFixture fixture(std::make_shared<testing::FakeTransport>(), row.choice);
        fixture.put("c1.example", 1'000, false);
        fixture.put("c2.example", 5'000, false);
        // Exactly at the age limit, so already stale.
        fixture.put("old.example", 604'800, false);
        fixture.put("b1.example", 100, true);
        fixture.put("b2.example", 2'000, true);
        fixture.put("oldblock.example", 40 * 86'400, true);
        EXPECT_EQ(fixture.filter().all_clean_fresh(row.hosts), row.clean);
        EXPECT_EQ(fixture.filter().blocked_hint(row.hosts), row.blocked);
    }
}

TEST(DnsFilter, CheckHostsDeduplicatesAndKeepsOrder) {
    auto transport = std::make_shared<testing::FakeTransport>();
    transport->answer("blocked.example", Addresses{ip("0.0.0.0")});
    transport->answer("nx.example", NameNotFound{});
    FilterFixture fixture(transport);
    fixture.put("fresh.example", 10, false);
    // blocked.example comes first and again last: it must appear once, at its first position, and
    // must not stop the hosts after it from being checked.
    const Hosts hosts{"blocked.example", "fresh.example", "nx.example", "clean.example", "blocked.example"};
    // The empty value has to come first. That pass asks the transport and stores the decisions,
    // and the later passes over the same fixture expect them as stored. nx.example stays
    // undecided, is never stored, and so is looked up in every pass. The values 0 and 50 show that
    // extreme parallelism still gives complete, ordered results.
    for (const std::optional<unsigned> parallelism :
         {std::optional<unsigned>{}, std::optional(0U), std::optional(3U), std::optional(50U)}) {
        SCOPED_TRACE(parallelism.value_or(999));
        EXPECT_EQ(fixture.filter().check_hosts(hosts, parallelism, std::chrono::seconds(5)),
                  (std::vector<HostResult>{
                      parallelism ? stored("blocked.example", HostVerdictCode::Blocked)
                                  : looked("blocked.example", HostVerdictCode::Blocked),
                      stored("fresh.example", HostVerdictCode::Clean),
                      looked("nx.example", HostVerdictCode::Undecided),
                      parallelism ? stored("clean.example", HostVerdictCode::Clean)
                                  : looked("clean.example", HostVerdictCode::Clean),
                  }));
    }
}

TEST(DnsFilter, WhileInFaultTheStageAnswersFromTheStoreAndProbesNowAndThen) {
    auto transport = std::make_shared<testing::FakeTransport>();
    FilterFixture fixture(transport);
    // Must be in place before the lookup that trips the fault, so that its event is counted.
    observe::CaptureSink events;
    for (int i = 0; i < 3; ++i)
        transport->answer("down" + std::to_string(i) + ".example", Failed{LookupFailure::TimedOut});
    const Hosts down{"down0.example", "down1.example"};
    (void)fixture.filter().lookup_hosts(down);  // two hosts, A and AAAA each: four failures
    ASSERT_TRUE(fixture.filter().health().in_fault());
    EXPECT_EQ(events.count("dns.fault"), 1U);

    transport->clear_calls();
    fixture.put("fresh.example", 10, false);
    const Hosts hosts{"fresh.example", "stale.example"};
    // In fault, a host without a stored verdict comes back Undecided with looked_up false, and no
    // query is sent for it.
    EXPECT_EQ(fixture.filter().lookup_hosts(hosts).results,
              (std::vector<HostResult>{stored("fresh.example", HostVerdictCode::Clean),
                                       stored("stale.example", HostVerdictCode::Undecided)}));
    EXPECT_TRUE(transport->calls().empty());

    // Once the probe interval has passed on the fake clock, a lookup may reach the transport
    // again. stale.example has no scripted failure, so the probe succeeds and that ends the fault.
    fixture.clock().advance(k_fault_probe_interval);
    EXPECT_EQ(fixture.filter().lookup_hosts(hosts).results[1],
              looked("stale.example", HostVerdictCode::Clean));
    EXPECT_FALSE(fixture.filter().health().in_fault());
    EXPECT_EQ(events.count("dns.recovered"), 1U);
}

// Against the fake DoH server: what the resolver is asked, and how long the stage may take.
class FilterOverDohTest : public ::testing::Test {
protected:
    // The server must be declared before the transport, whose initialiser reads the server's
    // provider table; it also outlives the transport on destruction.
    testing::FakeDohServer server;
    std::shared_ptr<DnsTransport> transport = make_doh_transport(server.providers()).value();
};

TEST_F(FilterOverDohTest, StoredAnswersSpareTheResolver) {
    server.script("twice.example", {.a = {.addresses = {ip("93.184.216.34")}}});
    server.script("v6.example", {.a = {.addresses = {ip("192.168.0.4")}},
                                 .aaaa = testing::AnswerSpec{.addresses = {ip("::")}}});
    server.script("private.example", {.a = {.addresses = {ip("192.168.0.4")}}});
    FilterFixture fixture(transport);
    const Hosts hosts{"twice.example", "private.example", "v6.example"};
    // The first round stores v6.example as blocked, and a stored block answers a whole lookup
    // alone, so the second round needs no query for any of the three hosts. Both queries for
    // private.example are its A and AAAA lookups from the first round.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const FilterAnswer answer = fixture.filter().lookup_hosts(hosts);
        EXPECT_EQ(answer.overall, HostVerdictCode::Blocked);
    }
    EXPECT_EQ(server.count("twice.example"), 1U);
    EXPECT_EQ(server.count("v6.example"), 2U);       // A, then AAAA; blocked for good afterwards
    EXPECT_EQ(server.count("private.example"), 2U);  // undecided, so asked again in the second round
    std::vector<RecordType> v6_types;
    for (const testing::LoggedQuery& q : server.log())
        if (q.name == "v6.example") v6_types.push_back(q.type);
    EXPECT_EQ(v6_types, (std::vector<RecordType>{RecordType::A, RecordType::Aaaa}));
}

TEST_F(FilterOverDohTest, TheBudgetHoldsWithSixtyFourSlowHosts) {
    server.set_fallback({.a = {.addresses = {ip("93.184.216.34")}}, .delay = std::chrono::milliseconds(400)});
    // The budget is measured in real time against real delays, so the fake clock, which moves only
    // when told to, would never use it up.
    FilterFixture fixture(transport, ResolverChoice::CloudflareFamily, platform::system_clock());
    // 64 answers of 400 ms over 8 workers need 3.2 s; within 1 s most hosts are never asked.
    const auto slow_hosts = [](std::string_view prefix) {
        Hosts hosts;
        for (int i = 0; i < 64; ++i) hosts.push_back(std::string(prefix) + std::to_string(i) + ".example");
        return hosts;
    };
    const auto undecided = [](const std::vector<HostResult>& results) {
        return std::count_if(results.begin(), results.end(),
                             [](const HostResult& r) { return r.verdict == HostVerdictCode::Undecided; });
    };
    {
        SCOPED_TRACE("link check");
        const std::vector<HostResult> results =
            fixture.filter().check_hosts(slow_hosts("link"), 8, std::chrono::seconds(1));
        ASSERT_EQ(results.size(), 64U);
        // With 8 workers, queries start at about 0, 400 and 800 ms, so some 24 go out within the
        // second and about 16 finish. The limits of 32 undecided hosts and 48 queries leave room
        // for slow machines.
        EXPECT_GE(undecided(results), 32);
        EXPECT_LT(server.log().size(), 48U);
    }
    {
        SCOPED_TRACE("cascade stage");
        // The server log keeps growing across both blocks, so only the difference belongs to this
        // stage. The new host prefix keeps verdicts stored by the link check from answering here.
        const std::size_t before = server.log().size();
        const FilterAnswer answer =
            fixture.filter().lookup_hosts(slow_hosts("stage"), std::chrono::seconds(1));
        // Hosts that were never asked still get an entry, and they keep the overall verdict from
        // being Clean.
        ASSERT_EQ(answer.results.size(), 64U);
        EXPECT_GE(undecided(answer.results), 32);
        EXPECT_EQ(answer.overall, HostVerdictCode::Undecided);
        EXPECT_LT(server.log().size() - before, 48U);
    }
    // Running out of budget must not count towards a resolver fault, or one long list of slow
    // hosts would silence later lookups.
    EXPECT_FALSE(fixture.filter().health().in_fault());
}

}  // namespace
}  // namespace tamsel::dns_filter
