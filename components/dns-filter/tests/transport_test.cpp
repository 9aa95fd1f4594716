/*
 * Tests the DNS-over-HTTPS transport against a loopback server, and the failure tracking of
 * `ResolverHealth` mostly against a scripted fake. The fixture starts a server and points a
 * transport at it; a test scripts host names, looks them up, and checks the outcome, the verdict
 * or the logged request. The health tests run on a fake clock and count captured events, and the
 * last test puts the health tracker on top of the real transport.
 */
#include "tamsel/dns-filter/transport.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_doh_server.hpp"
#include "fake_transport.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"

namespace tamsel::dns_filter {
namespace {

using testing::AnswerSpec;
using testing::FakeDohServer;
using testing::Script;
using Addresses = std::vector<IpAddress>;

IpAddress ip(std::string_view text) { return parse_ip_address(text).value(); }

// An EXPECT is used because gtest's ASSERT macros need a function returning void. The error is
// read just when the check fails, since gtest evaluates the streamed message only then.
std::shared_ptr<DnsTransport> transport_over(const std::vector<Provider>& rows) {
    auto transport = make_doh_transport(rows);
    EXPECT_TRUE(transport) << transport.error().message;
    return std::move(transport).value();
}

class DohTransportTest : public ::testing::Test {
protected:
    // Declared before `transport`, whose initializer needs the server's port and certificate file.
    // Members are destroyed in reverse, so the fixture lets go of its transport before the server
    // stops.
    FakeDohServer server;
    std::shared_ptr<DnsTransport> transport = transport_over(server.providers());
};

// Checks two things per row: what the transport makes of the reply, and what `classify` concludes
// from that outcome for the chosen provider.
TEST_F(DohTransportTest, ScriptedAnswers) {
    // Read from the provider table, so the block page rows follow the table if the address
    // changes.
    const std::string adguard_block =
        to_string(provider_for(ResolverChoice::AdguardFamily).block_addresses[0]);
    struct Row {
        const char* host;
        Script script;
        ResolverChoice choice;
        LookupKind kind;
        LookupOutcome outcome;
        HostVerdictCode verdict;
    };
    // The verdict depends on the provider as well as the answer: rcode 3 is Blocked for
    // CleanbrowsingFamily but Undecided for AdguardFamily. A block address next to a public one
    // gives Undecided, while the same block address alone, or mapped into IPv6, gives Blocked. The
    // truncated row has a usable address and still must fail as Transport, so a partial list is
    // not judged.
    const std::vector<Row> rows{
        {"public.example",
         {.a = {.addresses = {ip("93.184.216.34"), ip("93.184.216.35")}}},
         ResolverChoice::CloudflareFamily,
         LookupKind::V4,
         Addresses{ip("93.184.216.34"), ip("93.184.216.35")},
         HostVerdictCode::Clean},
        {"private.example",
         {.a = {.addresses = {ip("10.0.0.7")}}},
         ResolverChoice::CloudflareFamily,
         LookupKind::V4,
         Addresses{ip("10.0.0.7")},
         HostVerdictCode::Undecided},
        {"zero.example",
         {.a = {.addresses = {ip("0.0.0.0")}}},
         ResolverChoice::CloudflareFamily,
         LookupKind::V4,
         Addresses{ip("0.0.0.0")},
         HostVerdictCode::Blocked},
        {"blockpage.example",
         {.a = {.addresses = {ip(adguard_block)}}},
         ResolverChoice::AdguardFamily,
         LookupKind::V4,
         Addresses{ip(adguard_block)},
         HostVerdictCode::Blocked},
        {"mixed.example",
         {.a = {.addresses = {ip("93.184.216.34"), ip(adguard_block)}}},
         ResolverChoice::AdguardFamily,
         LookupKind::V4,
         Addresses{ip("93.184.216.34"), ip(adguard_block)},
         HostVerdictCode::Undecided},
        {"v6zero.example",
         {.aaaa = AnswerSpec{.addresses = {ip("::")}}},
         ResolverChoice::CloudflareFamily,
         LookupKind::V6,
         Addresses{ip("::")},
         HostVerdictCode::Blocked},
        {"v6mapped.example",
         {.aaaa = AnswerSpec{.addresses = {ip("::ffff:" + adguard_block)}}},
         ResolverChoice::AdguardFamily,
         LookupKind::V6,
         Addresses{ip("::ffff:" + adguard_block)},
         HostVerdictCode::Blocked},
        {"nx.example",
         {.a = {.rcode = 3}},
         ResolverChoice::CleanbrowsingFamily,
         LookupKind::V4,
         NameNotFound{},
         HostVerdictCode::Blocked},
        {"nx2.example",
         {.a = {.rcode = 3}},
         ResolverChoice::AdguardFamily,
         LookupKind::V4,
         NameNotFound{},
         HostVerdictCode::Undecided},
        {"empty.example",
         {.a = {}},
         ResolverChoice::OpendnsFamilyshield,
         LookupKind::V4,
         NoAddresses{},
         HostVerdictCode::Undecided},
        {"servfail.example",
         {.a = {.rcode = 2}},
         ResolverChoice::CloudflareFamily,
         LookupKind::V4,
         Failed{LookupFailure::ServFail},
         HostVerdictCode::Undecided},
        {"refused.example",
         {.a = {.rcode = 5}},
         ResolverChoice::CloudflareFamily,
         LookupKind::V4,
         Failed{LookupFailure::OtherRcode},
         HostVerdictCode::Undecided},
        {"truncated.example",
         {.a = {.addresses = {ip("93.184.216.34")}, .truncated = true}},
         ResolverChoice::CloudflareFamily,
         LookupKind::V4,
         Failed{LookupFailure::Transport},
         HostVerdictCode::Undecided},
        {"http500.example",
         {.fault = Script::Fault::Http500},
         ResolverChoice::CloudflareFamily,
         LookupKind::V4,
         Failed{LookupFailure::Transport},
         HostVerdictCode::Undecided},
        {"reset.example",
         {.fault = Script::Fault::Reset},
         ResolverChoice::CloudflareFamily,
         LookupKind::V4,
         Failed{LookupFailure::Transport},
         HostVerdictCode::Undecided},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        // Host names differ between rows, so a script left from an earlier row cannot answer a
        // later one.
        server.script(row.host, row.script);
        const LookupOutcome outcome = transport->lookup(row.choice, row.host, row.kind);
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_EQ(classify(provider_for(row.choice), outcome), row.verdict);
    }
}

TEST_F(DohTransportTest, AsksTheEndpointPathForTheHostNameOnly) {
    for (const ResolverChoice choice : {ResolverChoice::AdguardFamily, ResolverChoice::CleanbrowsingFamily}) {
        (void)transport->lookup(choice, "Shop.Example.com", LookupKind::V6);
    }
    const std::vector<testing::LoggedQuery> log = server.log();
    // ASSERT, because the lines below index the log. The lookups run one after the other, so entry
    // 0 belongs to AdguardFamily and entry 1 to CleanbrowsingFamily.
    ASSERT_EQ(log.size(), 2U);
    // The name arrives with its letter case unchanged.
    EXPECT_EQ(log[0].name, "Shop.Example.com");
    EXPECT_EQ(log[0].type, RecordType::Aaaa);
    EXPECT_EQ(log[0].path, "/dns-query");
    EXPECT_EQ(log[1].path, "/doh/family-filter/");
}

// The request's bytes on the wire, the same for every lookup on a kept connection. The query's
// first two bytes are its random id.
TEST_F(DohTransportTest, TheRequestBytesAreFixed) {
    // The length of 34 is 12 header bytes, 18 for the name (5 for shop, 8 for example, 4 for com,
    // 1 for the end) and 4 for type and class. The text stops before the blank line, as the logged
    // head does.
    const std::string expected_head = fmt::format(
        "POST /dns-query HTTP/1.1\r\n"
        "Host: doh.test:{}\r\n"
        "Content-Type: application/dns-message\r\n"
        "Accept: application/dns-message\r\n"
        "Content-Length: 34\r\n",
        server.port());
    // The literal is split after \x07 and \x03 because a hex escape takes in every hex digit that
    // follows, and the "e" and "c" of the next labels are such digits. The explicit length of 32
    // is needed because the bytes contain zeros, which would otherwise end the string. They are 10
    // header bytes after the id, 18 of name, then type 28 (AAAA) and class 1.
    const std::string expected_query("\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                                     "\x04shop\x07" "example\x03" "com\x00\x00\x1c\x00\x01",
                                     32);
    for (int round = 0; round < 2; ++round)
        (void)transport->lookup(ResolverChoice::AdguardFamily, "shop.example.com", LookupKind::V6);
    const std::vector<testing::LoggedQuery> log = server.log();
    ASSERT_EQ(log.size(), 2U);
    for (const testing::LoggedQuery& query : log) {
        EXPECT_EQ(query.head, expected_head);
        // Checked first with ASSERT, since `substr(2)` throws on a body shorter than two bytes.
        ASSERT_EQ(query.body.size(), 34U);
        EXPECT_EQ(query.body.substr(2), expected_query);
    }
}

// Covers an empty name, a name without a dot, an empty label, an address literal and a character
// not allowed in host names.
TEST_F(DohTransportTest, InvalidNamesAreNotSent) {
    for (const char* host : {"", "nodots", "a..example", "192.0.2.1", "bad_char.example"}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(transport->lookup(ResolverChoice::CloudflareFamily, host, LookupKind::V4),
                  LookupOutcome(Failed{LookupFailure::InvalidName}));
    }
    // The empty log shows that the names were refused before a query went out, not by the server's
    // answer.
    EXPECT_TRUE(server.log().empty());
}

TEST_F(DohTransportTest, TheTimeOutIsAtMostThreeSeconds) {
    // The reply comes after 3.5 s, between the 3 s cap and the 10 s the caller asks for. Without
    // the cap the lookup would return the address instead of timing out.
    server.script("slow.example",
                  {.a = {.addresses = {ip("93.184.216.34")}}, .delay = std::chrono::milliseconds(3500)});
    EXPECT_EQ(transport->lookup_with_timeout(ResolverChoice::CloudflareFamily, "slow.example", LookupKind::V4,
                                             std::chrono::seconds(10)),
              LookupOutcome(Failed{LookupFailure::TimedOut}));
}

TEST_F(DohTransportTest, BootstrapAddressesAreTriedInOrder) {
    std::vector<Provider> rows = server.providers();
    // Nothing listens on 127.0.0.2; the second pinned address serves.
    rows[static_cast<std::size_t>(ResolverChoice::CloudflareFamily)].endpoint->bootstrap = {"127.0.0.2",
                                                                                            "127.0.0.1"};
    // A transport of its own, since the fixture's was built from the unchanged rows. The expected
    // address is the server's fallback answer, as no script is set here.
    const auto fallback = transport_over(rows);
    EXPECT_EQ(fallback->lookup(ResolverChoice::CloudflareFamily, "public.example", LookupKind::V4),
              LookupOutcome(Addresses{ip("93.184.216.34")}));
}

TEST_F(DohTransportTest, AnUntrustedCertificateIsATransportError) {
    std::vector<Provider> rows = server.providers();
    // Without the CA file the client has nothing that vouches for the test server's certificate,
    // so the TLS handshake fails.
    rows[static_cast<std::size_t>(ResolverChoice::CloudflareFamily)].endpoint->ca_file.clear();
    const auto untrusted = transport_over(rows);
    EXPECT_EQ(untrusted->lookup(ResolverChoice::CloudflareFamily, "public.example", LookupKind::V4),
              LookupOutcome(Failed{LookupFailure::Transport}));
    // The failure comes before the HTTP request, so the query itself is not sent.
    EXPECT_TRUE(server.log().empty());
}

// Runs sequences of outcomes through `ResolverHealth` and counts the fault and recovery events.
TEST(ResolverHealth, ConsecutiveFailuresGiveOneFaultAndOneRecovery) {
    struct Row {
        const char* name;
        std::vector<LookupOutcome> outcomes;
        std::size_t faults;
        std::size_t recoveries;
    };
    const LookupOutcome timeout = Failed{LookupFailure::TimedOut};
    const LookupOutcome transport = Failed{LookupFailure::Transport};
    const LookupOutcome servfail = Failed{LookupFailure::ServFail};
    const LookupOutcome ok = Addresses{ipv4(93, 184, 216, 34)};
    // The third failure in a row raises the fault, and further ones add no event. Time-outs and
    // transport errors count together; SERVFAIL and name not found are replies from the resolver
    // and end the streak. In the last row two time-outs are cancelled by NameNotFound, the next
    // three raise the fault, and NoAddresses, though it yields no address, counts as the recovery.
    const std::vector<Row> rows{
        {"two time-outs then a success", {timeout, timeout, ok}, 0, 0},
        {"three time-outs", {timeout, timeout, timeout}, 1, 0},
        {"three failures then a success", {timeout, transport, timeout, ok}, 1, 1},
        {"five failures report once", {timeout, timeout, timeout, timeout, timeout, ok}, 1, 1},
        {"SERVFAIL is no failure and resets", {timeout, timeout, servfail, timeout, timeout}, 0, 0},
        {"name not found resets",
         {timeout, timeout, NameNotFound{}, timeout, timeout, timeout, NoAddresses{}},
         1,
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Everything is new for each row, so neither a streak nor captured events carry over.
        auto fake = std::make_shared<testing::FakeTransport>();
        auto clock = std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1'700'000'000));
        ResolverHealth health(fake, clock);
        observe::CaptureSink events;
        for (std::size_t i = 0; i < row.outcomes.size(); ++i) {
            const std::string host = "h" + std::to_string(i) + ".example";
            // Step i gets its own host, h0.example, h1.example and so on, scripted for both
            // address kinds just before it is looked up.
            fake->answer(host, row.outcomes[i]);
            (void)health.lookup(ResolverChoice::CloudflareFamily, host, LookupKind::V4);
            clock->advance(std::chrono::seconds(10));
        }
        EXPECT_EQ(events.count("dns.fault"), row.faults);
        EXPECT_EQ(events.count("dns.recovered"), row.recoveries);
    }
}

TEST(ResolverHealth, FaultAndRecoveryRecords) {
    auto fake = std::make_shared<testing::FakeTransport>();
    auto clock = std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1'700'000'000));
    ResolverHealth health(fake, clock);
    observe::CaptureSink events;
    fake->answer("down.example", Failed{LookupFailure::TimedOut});
    for (int i = 0; i < 3; ++i) {
        (void)health.lookup(ResolverChoice::AdguardFamily, "down.example", LookupKind::V4);
        // The failures fall at 0, 20 and 40 s, and the clock stands at 60 s when the next lookup
        // succeeds. The 60 s in the recovery message therefore run from the first failure; counted
        // from the fault at 40 s they would be 20.
        clock->advance(std::chrono::seconds(20));
    }
    EXPECT_TRUE(health.in_fault());
    const auto fault = events.last("dns.fault");
    // ASSERT, because the record is dereferenced next.
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->msg, "dns check failed (3 in a row): resolver/RESOLVER_UNREACHABLE");
    (void)health.lookup(ResolverChoice::AdguardFamily, "up.example", LookupKind::V4);
    EXPECT_FALSE(health.in_fault());
    const auto recovered = events.last("dns.recovered");
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->msg, "dns checks recovered after 60 s");
}

TEST_F(DohTransportTest, TimeOutsAgainstTheServerRaiseTheFault) {
    // This clock is fixed and serves the health tracker; the time-outs below pass in real time,
    // against the server's delay.
    auto clock = std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1'700'000'000));
    ResolverHealth health(transport, clock);
    observe::CaptureSink events;
    // The delay must stay longer than `k_min_telling_timeout`, or the lookups in the loop would
    // get an answer instead of timing out.
    server.script("stuck.example", {.delay = std::chrono::milliseconds(3000)});
    // A time-out cut short by a spent budget tells nothing about the resolver.
    EXPECT_EQ(health.lookup_with_timeout(ResolverChoice::CloudflareFamily, "stuck.example", LookupKind::V4,
                                         std::chrono::milliseconds(50)),
              LookupOutcome(Failed{LookupFailure::TimedOut}));
    // The 50 ms lookup reported TimedOut to its caller but did not start a streak, so the fault
    // below needs three full failures of its own.
    EXPECT_EQ(health.consecutive_failures(), 0U);
    for (int i = 0; i < 3; ++i) {
        // Exactly at the limit a time-out already counts, so three of them raise the one fault.
        EXPECT_EQ(health.lookup_with_timeout(ResolverChoice::CloudflareFamily, "stuck.example",
                                             LookupKind::V4, ResolverHealth::k_min_telling_timeout),
                  LookupOutcome(Failed{LookupFailure::TimedOut}));
    }
    EXPECT_EQ(events.count("dns.fault"), 1U);
    (void)health.lookup(ResolverChoice::CloudflareFamily, "public.example", LookupKind::V4);
    // The unscripted host gets the fallback address, and this first success after the fault gives
    // the recovery.
    EXPECT_EQ(events.count("dns.recovered"), 1U);
}

}  // namespace
}  // namespace tamsel::dns_filter
