/*
 * Builds the control view of site overrides by joining them with sessions, turn-on requests and
 * connections. The installation id links the four lists; the result holds one row per override
 * with a usable session, plus the browsers that count as outdated.
 */
#include "tamsel/api/sites_overview.hpp"

#include <algorithm>

namespace tamsel::api {

namespace {

// A browser heard from this recently is connected.
constexpr std::uint64_t k_connected_heartbeat_s = 45;

}  // namespace

control::SitesOverview build_sites_overview(const SitesOverviewInputs& in) {
    // Returns a pointer into in.sessions, so it copies nothing and is valid only while the inputs
    // are. Revoked sessions are passed over, and an installation having no other session gives
    // null, which leaves its overrides out.
    const auto usable_session = [&](std::string_view installation) -> const store::ExtensionSession* {
        const auto found = std::ranges::find_if(in.sessions, [&](const store::ExtensionSession& session) {
            return session.installation_id == installation && !session.revoked_at;
        });
        return found == in.sessions.end() ? nullptr : &*found;
    };
    control::SitesOverview overview;
    for (const store::SiteOverride& site : in.sites) {
        const store::ExtensionSession* session = usable_session(site.installation_id);
        if (!session) continue;
        control::SiteRow row;
        row.installation_id = site.installation_id;
        row.browser = session->browser_name;
        row.site_key = site.site_key;
        row.browser_id = session->browser_id;
        row.at = site.since;
        row.scope = site.scope;
        // All three fields must match, since one site can have overrides of different scope.
        // Without a request, pending and conflict keep their defaults.
        const auto request = std::ranges::find_if(in.requests, [&](const store::SiteTurnOnRequest& r) {
            return r.installation_id == site.installation_id && r.site_key == site.site_key &&
                   r.scope == site.scope;
        });
        if (request != in.requests.end()) {
            row.pending = request->state == store::TurnOnState::Pending;
            row.conflict = request->state == store::TurnOnState::Conflict;
        }
        // One recent connection is enough: an age of 45 counts as online, 46 does not.
        row.online = std::ranges::any_of(in.connections, [&](const control::Connection& c) {
            return c.installation_id == site.installation_id &&
                   c.heartbeat_age_secs <= k_connected_heartbeat_s;
        });
        overview.records.push_back(std::move(row));
    }
    for (const store::ExtensionSession& session : in.sessions)
        if (!session.revoked_at && !in.switch_installations.contains(session.installation_id))
            overview.outdated.push_back({session.browser_name});
    return overview;
}

}  // namespace tamsel::api
