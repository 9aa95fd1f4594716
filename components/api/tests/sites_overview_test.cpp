/*
 * One test feeds build_sites_overview hand-made sessions, sites, switch requests and live
 * connections and checks how they are joined. The installation id ties the four lists together,
 * and a request must also match a site's key and scope. The result has one row per site of a
 * session that is not revoked, in the order of the input here, and a separate list of outdated
 * browsers.
 */
#include "tamsel/api/sites_overview.hpp"

#include <gtest/gtest.h>

namespace tamsel::api {
namespace {

store::ExtensionSession session(std::string installation, std::string browser, bool revoked = false) {
    store::ExtensionSession s;
    s.installation_id = std::move(installation);
    s.browser_name = std::move(browser);
    // The value does not matter to these checks; having one set is what marks the session as
    // revoked.
    if (revoked) s.revoked_at = 1;
    return s;
}

control::Connection heard(std::string installation, std::uint64_t age) {
    control::Connection c;
    c.installation_id = std::move(installation);
    c.heartbeat_age_secs = age;
    return c;
}

TEST(SitesOverview, RowsWithRequestStateAndPresence) {
    SitesOverviewInputs in;
    // Four sessions, four roles: "a" and "b" own the visible rows, "gone" is revoked, and "old"
    // has no site and is not among the switch installations.
    in.sessions = {session("a", "Firefox"), session("b", "Chrome"), session("gone", "Edge", true),
                   session("old", "Brave")};
    in.sessions[0].browser_id = "firefox";
    in.sites = {{"a", "example.com", domain::SiteScope::Domain, 10},
                {"b", "example.com", domain::SiteScope::Domain, 20},
                {"a", "news.example.org", domain::SiteScope::Host, 30},
                {"gone", "example.net", domain::SiteScope::Domain, 40}};
    in.requests = {{"a", "example.com", domain::SiteScope::Domain, 15, store::TurnOnState::Pending},
                   {"b", "example.com", domain::SiteScope::Domain, 25, store::TurnOnState::Conflict},
                   // Same site, other scope: not this row's request.
                   {"a", "news.example.org", domain::SiteScope::Domain, 35, store::TurnOnState::Pending}};
    in.switch_installations = {"a", "b"};
    // The two ages sit on either side of the presence limit: 45 s still counts as online, 46 s
    // does not.
    in.connections = {heard("a", 45), heard("b", 46)};

    const control::SitesOverview overview = build_sites_overview(in);
    // Four sites went in and the one of "gone" is dropped, which leaves three. The assertion stops
    // the test before the indexing below could run past the end.
    ASSERT_EQ(overview.records.size(), 3u);
    const control::SiteRow& first = overview.records[0];
    EXPECT_EQ(first.installation_id, "a");
    EXPECT_EQ(first.browser, "Firefox");
    EXPECT_EQ(first.browser_id, std::optional<std::string>("firefox"));
    EXPECT_EQ(first.at, 10u);
    EXPECT_TRUE(first.pending);
    EXPECT_FALSE(first.conflict);
    EXPECT_TRUE(first.online);

    const control::SiteRow& second = overview.records[1];
    EXPECT_EQ(second.browser, "Chrome");
    EXPECT_FALSE(second.pending);
    EXPECT_TRUE(second.conflict);
    EXPECT_FALSE(second.online);  // heard 46 s ago

    const control::SiteRow& third = overview.records[2];
    EXPECT_EQ(third.site_key, "news.example.org");
    EXPECT_EQ(third.scope, domain::SiteScope::Host);
    // Installation "a" does have a pending request for this key, but with Domain scope, while the
    // row has Host scope.
    EXPECT_FALSE(third.pending);

    // The revoked session's site is left out; the one browser that never joined the switches is outdated.
    EXPECT_EQ(overview.outdated, std::vector<control::OutdatedBrowser>{{"Brave"}});
}

}  // namespace
}  // namespace tamsel::api
