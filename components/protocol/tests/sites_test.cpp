/*
 * Checks the rules for site keys and then those for a whole snapshot. The first test runs the key
 * text through is_valid_site_key and is_ip_literal, whose answers are independent of each other.
 * The second gives complete snapshots to validate_site_snapshot, where both matter, because an
 * address may be listed as a host but not as a domain. Reading from JSON plays no part here.
 */
#include "tamsel/protocol/sites.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamsel::protocol {
namespace {

// Builds a name of exactly the given length from labels of at most 63 characters, so that only the
// total length can make it invalid. For 253 the labels are 63, 63, 63 and 61 with three dots
// between them. A multiple of 64 would end in a dot.
std::string name_of(std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) {
        if (!out.empty()) out.push_back('.');
        out.append(std::min<std::size_t>(63, bytes - out.size()), 'k');
    }
    return out;
}

TEST(SiteKey, Rules) {
    const struct {
        std::string key;
        bool valid;
        bool ip;
    } cases[] = {
        {"example.com", true, false},
        {"localhost", true, false},
        {name_of(253), true, false},
        {name_of(254), false, false},
        {std::string(63, 'a') + ".com", true, false},
        {std::string(64, 'a') + ".com", false, false},
        {"", false, false},
        {"Example.com", false, false},
        {"my_site.com", false, false},
        {".example.com", false, false},
        {"example.com.", false, false},
        {"example..com", false, false},
        {"-a.com", false, false},
        {"a-.com", false, false},
        {"b\xC3\xBC"
         "cher.de",
         false, false},
        {"1.2.3.4", true, true},
        {"999.1.1.1", true, true},
        {"1.2.3", true, false},
        {"1.2.3.4.5", true, false},
        {"[::1]", true, true},
        {"[2001:db8::10.0.0.1]", true, true},
        {"[2001:DB8::1]", false, true},
        {"[]", false, true},
        {"[" + std::string(45, 'a') + "]", true, true},
        {"[" + std::string(46, 'a') + "]", false, true},
        {"[::1", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(is_valid_site_key(c.key), c.valid);
        EXPECT_EQ(is_ip_literal(c.key), c.ip);
    }
}

// The version is always 1, which is supported, so a failure in a row built with this comes from
// its entries.
SiteSnapshot snapshot_of(std::vector<SiteEntry> entries) { return {1, 7, std::move(entries)}; }

// Entries are checked one after another and the first failure is returned. The last two rows hold
// the same three entries in different orders and expect different errors.
TEST(SiteSnapshotCheck, FirstFailureInOrder) {
    std::vector<SiteEntry> many;
    // Each key is different, so the row with 201 entries can fail only for their number and not as
    // a duplicate.
    for (int i = 0; i < 201; ++i)
        many.push_back({"s" + std::to_string(i) + ".example", SiteScope::Domain, 0});
    std::vector<SiteEntry> exactly_max(many.begin(), many.begin() + 200);

    // No expected error means the snapshot must pass. Duplicates are judged by key and scope
    // together: a.com may appear once as a domain and once as a host.
    const struct {
        const char* name;
        SiteSnapshot snapshot;
        std::optional<ValidationError> expected;
    } cases[] = {
        {"empty", snapshot_of({}), std::nullopt},
        {"200 entries", snapshot_of(exactly_max), std::nullopt},
        {"201 entries", snapshot_of(many), ValidationError::too_many("entries", 200)},
        {"version", {2, 0, {}}, ValidationError::unsupported_version(2)},
        {"ipv4 as host", snapshot_of({{"10.0.0.1", SiteScope::Host, 1}}), std::nullopt},
        {"ipv4 as domain", snapshot_of({{"10.0.0.1", SiteScope::Domain, 1}}),
         ValidationError::of(ValidationKind::BadSiteKey)},
        {"bracketed as host", snapshot_of({{"[::1]", SiteScope::Host, 1}}), std::nullopt},
        {"bracketed as domain", snapshot_of({{"[::1]", SiteScope::Domain, 1}}),
         ValidationError::of(ValidationKind::BadSiteKey)},
        {"three digit groups as domain", snapshot_of({{"1.2.3", SiteScope::Domain, 1}}), std::nullopt},
        {"same key under both scopes",
         snapshot_of({{"a.com", SiteScope::Domain, 1}, {"a.com", SiteScope::Host, 2}}), std::nullopt},
        {"same key and scope", snapshot_of({{"a.com", SiteScope::Host, 1}, {"a.com", SiteScope::Host, 2}}),
         ValidationError::duplicate("entries")},
        {"duplicate before a bad key",
         snapshot_of(
             {{"a.com", SiteScope::Host, 1}, {"a.com", SiteScope::Host, 2}, {"A.com", SiteScope::Host, 3}}),
         ValidationError::duplicate("entries")},
        {"bad key before a duplicate",
         snapshot_of(
             {{"A.com", SiteScope::Host, 3}, {"a.com", SiteScope::Host, 1}, {"a.com", SiteScope::Host, 2}}),
         ValidationError::of(ValidationKind::BadSiteKey)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Validated result = validate_site_snapshot(c.snapshot);
        if (c.expected) {
            // Ends the test when a bad snapshot passes, because the next line reads the error.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.expected);
        } else {
            EXPECT_TRUE(result.has_value());
        }
    }
}

}  // namespace
}  // namespace tamsel::protocol
