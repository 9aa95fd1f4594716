/*
 * Checks the cache of DNS answers, which is keyed by host and resolver together, so that switching
 * resolvers does not bring up another one's answer. The tests write and read through the store
 * functions and use a raw connection to count, alter or drop what lies beneath. These functions
 * hand no error to the caller: a failed read looks like a missing answer, and a failure shows only
 * as an event, which the last test captures.
 */
#include "tamsel/store/dns_verdicts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "scratch_store.hpp"
#include "tamsel/observe/testing.hpp"
#include "store_sql.hpp"
#include "tamsel/store/schema_names.hpp"
#include "tamsel/sql/values.hpp"

namespace tamsel::store {
namespace {

using testing::count_of;
using testing::exec_raw;
using testing::ScratchStore;

// The order matters: the key word test pairs this list by index with its own list of words.
constexpr ResolverChoice k_every_choice[] = {
    ResolverChoice::AdguardFamily, ResolverChoice::CleanbrowsingFamily, ResolverChoice::OpendnsFamilyshield,
    ResolverChoice::CloudflareFamily, ResolverChoice::Off};

// The cause is the text in which the event carries the store error; at() throws if the field is
// absent.
std::string cause_of(const observe::Record& record) { return record.fields.at("cause").as_text(); }

TEST(DnsVerdicts, ResolverKeyWords) {
    const char* words[] = {"adguard-family", "cleanbrowsing-family", "opendns-familyshield",
                           "cloudflare-family", "off"};
    for (std::size_t i = 0; i < std::size(k_every_choice); ++i)
        EXPECT_EQ(core::word(k_every_choice[i]), words[i]);
}

TEST(DnsVerdicts, AnswersAreKeptPerResolverAndReplacedInPlace) {
    ScratchStore s;
    const Store& store = s.store();
    EXPECT_EQ(verdict_for(store, "cdn.example", ResolverChoice::AdguardFamily), std::nullopt);

    put_verdict(store, "cdn.example", ResolverChoice::AdguardFamily, 1000, true);
    EXPECT_EQ(verdict_for(store, "cdn.example", ResolverChoice::AdguardFamily), (HostVerdict{1000, true}));
    // Another resolver never sees this answer.
    EXPECT_EQ(verdict_for(store, "cdn.example", ResolverChoice::CleanbrowsingFamily), std::nullopt);

    // The same host and resolver again: the later answer replaces both the time and the flag.
    put_verdict(store, "cdn.example", ResolverChoice::AdguardFamily, 2000, false);
    EXPECT_EQ(verdict_for(store, "cdn.example", ResolverChoice::AdguardFamily), (HostVerdict{2000, false}));

    // The home resolver is a key like any other; a time beyond the database's range is kept as its largest.
    put_verdict(store, "cdn.example", ResolverChoice::Off, UINT64_MAX, true);
    EXPECT_EQ(verdict_for(store, "cdn.example", ResolverChoice::Off), (HostVerdict{k_max_db_integer, true}));

    auto c = s.raw();
    // Three writes after the first lookup leave two rows, one for AdguardFamily and one for Off,
    // because the second write reused the row of the first.
    EXPECT_EQ(count_of(*c, Select::count().from(db::DnsVerdicts::table).build()), 2);
}

TEST(DnsVerdicts, NegativeStoredTimeReadsAsZero) {
    ScratchStore s;
    put_verdict(s.store(), "old.example", ResolverChoice::CloudflareFamily, 5, false);
    auto c = s.raw();
    // The negative time is set with plain SQL. There is no WHERE, which is fine with a single row
    // in the table.
    ASSERT_EQ(exec_raw(*c, "UPDATE dns_verdicts SET checked_at = -10"), "");
    EXPECT_EQ(verdict_for(s.store(), "old.example", ResolverChoice::CloudflareFamily),
              (HostVerdict{0, false}));
}

TEST(DnsVerdicts, RetainOnlyKeepsTheRowsOfTheResolverInUse) {
    ScratchStore s;
    for (ResolverChoice choice : k_every_choice) {
        put_verdict(s.store(), "a.example", choice, 10, false);
        put_verdict(s.store(), "b.example", choice, 20, true);
    }
    // Five resolvers with two hosts each make 10 rows; the 2 of the chosen resolver remain.
    retain_only(s.store(), ResolverChoice::OpendnsFamilyshield);
    for (ResolverChoice choice : k_every_choice) {
        SCOPED_TRACE(std::string(core::word(choice)));
        bool kept = choice == ResolverChoice::OpendnsFamilyshield;
        EXPECT_EQ(verdict_for(s.store(), "a.example", choice).has_value(), kept);
        EXPECT_EQ(verdict_for(s.store(), "b.example", choice).has_value(), kept);
    }
    auto c = s.raw();
    EXPECT_EQ(count_of(*c, Select::count().from(db::DnsVerdicts::table).build()), 2);
}

TEST(DnsVerdicts, FailuresBecomeEventsAndCountAsNoVerdict) {
    ScratchStore s;
    put_verdict(s.store(), "cdn.example", ResolverChoice::AdguardFamily, 1000, true);
    auto c = s.raw();
    // With the table gone, the read, the write and the prune below each fail inside SQLite.
    ASSERT_EQ(exec_raw(*c, "DROP TABLE dns_verdicts"), "");

    // The sink is created after the setup, and the three calls leave one record each, in call
    // order.
    observe::CaptureSink events;
    EXPECT_EQ(verdict_for(s.store(), "cdn.example", ResolverChoice::AdguardFamily), std::nullopt);
    put_verdict(s.store(), "cdn.example", ResolverChoice::AdguardFamily, 2000, false);
    retain_only(s.store(), ResolverChoice::Off);

    auto records = events.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].event, "db.verdict_failed");
    EXPECT_EQ(records[0].fields.at("operation").as_text(), "read");
    // The host name is withheld from the event, so a log does not show which hosts were looked up.
    EXPECT_EQ(records[0].fields.at("host").as_text(), "<redacted>");
    EXPECT_TRUE(cause_of(records[0]).starts_with("database/QUERY")) << cause_of(records[0]);
    EXPECT_EQ(records[1].event, "db.verdict_failed");
    EXPECT_EQ(records[1].fields.at("operation").as_text(), "write");
    EXPECT_TRUE(cause_of(records[1]).starts_with("database/QUERY")) << cause_of(records[1]);
    // Pruning concerns no single host and has its own event name.
    EXPECT_EQ(records[2].event, "db.verdict_prune_failed");
    EXPECT_TRUE(cause_of(records[2]).starts_with("database/QUERY")) << cause_of(records[2]);
}

}  // namespace
}  // namespace tamsel::store
