#pragma once
// The desktop's overview of the sites turned off in the paired browsers: one row per installation
// and site, with the browser it runs in, whether the person asked to turn it back on (and whether
// the browser overruled that), and whether the browser is connected; and the browsers whose add-on
// is too old to report its sites.

#include <set>
#include <string>
#include <vector>

#include "tamsel/control/records.hpp"
#include "tamsel/store/sessions.hpp"
#include "tamsel/store/site_switches.hpp"

namespace tamsel::api {

struct SitesOverviewInputs {
    std::vector<store::ExtensionSession> sessions{};
    std::vector<store::SiteTurnOnRequest> requests{};
    std::vector<store::SiteOverride> sites{};      // the sites turned off now, in the store's order
    std::set<std::string> switch_installations{};  // installations whose add-on takes part in site switches
    std::vector<control::Connection> connections{};
};

// Rows in the order of the sites; a site of an installation without a usable session is left out.
// Outdated: the usable sessions whose installation has not joined the site switches.
[[nodiscard]] control::SitesOverview build_sites_overview(const SitesOverviewInputs& inputs);

}  // namespace tamsel::api
