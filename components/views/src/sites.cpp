/*
 * Builds the list of switched-off sites from single records, each naming one browser. Records are
 * first folded into groups by site and scope, then each group becomes one row whose state, wording
 * and time follow from its flags. Building a row can also append a note to a list that the caller
 * passes in, so rows and notes are produced together. The section as a whole is absent when there
 * are no records.
 */
#include "tamsel/views/sites.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "tamsel/control/site_off.hpp"

namespace tamsel::views {

std::vector<SiteGroup> group_site_rows(const std::vector<SiteRecord>& records) {
    std::vector<SiteGroup> groups;
    for (const SiteRecord& record : records) {
        // The scope is part of the key, so one site switched off as a host and as a domain makes
        // two groups.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const SiteGroup& g) {
            return g.site == record.site && g.scope == record.scope;
        });
        if (group == groups.end()) {
            groups.push_back(
                SiteGroup{{}, record.site, record.scope, record.at, false, std::nullopt, std::nullopt});
            // push_back may move the elements, so the iterator is taken anew.
            group = groups.end() - 1;
        }
        if (std::find(group->browsers.begin(), group->browsers.end(), record.browser) ==
            group->browsers.end())
            group->browsers.push_back(record.browser);
        group->earliest = std::min(group->earliest, record.at);
        if (record.pending) {
            group->pending = true;
            // The first offline browser in record order is kept, and only from a pending record.
            if (!record.online && !group->offline_browser) group->offline_browser = record.browser;
        }
        if (record.conflict && !group->conflict) group->conflict = SiteConflict{record.browser, record.at};
    }
    for (SiteGroup& group : groups) std::sort(group.browsers.begin(), group.browsers.end());
    // Newest group first, by its earliest record, then by site name. Groups equal in both, such as
    // host and domain, keep their record order.
    std::stable_sort(groups.begin(), groups.end(), [](const SiteGroup& a, const SiteGroup& b) {
        if (a.earliest != b.earliest) return a.earliest > b.earliest;
        return a.site < b.site;
    });
    return groups;
}

SiteRowView site_row(const SiteGroup& group, bool several, std::vector<CopyLine>& notes) {
    SiteRowView row;
    // The prefix keeps the ids of the two scopes apart, as in "host:example.org" and
    // "domain:example.org".
    row.id = std::string(group.scope == SiteScope::Host ? "host:" : "domain:") + group.site;
    row.host = control::unicode_site_label(group.site);
    row.browsers = group.browsers;
    // The order of the branches is the priority: a conflict hides a pending change, and an offline
    // browser hides the plain pending wording.
    if (group.conflict) {
        row.state = SiteState::Conflict;
        row.detail_key = several ? "settings.sites.conflict_row_in" : "settings.sites.conflict_row";
        row.when = SiteWhen{group.conflict->at, WhenKind::Time};
        notes.push_back(
            {"settings.sites.conflict", {{"browser", group.conflict->browser}, {"site", row.host}}});
    } else if (group.pending && group.offline_browser) {
        row.state = SiteState::Waiting;
        row.detail_key = "settings.sites.waiting_offline";
        row.detail_params = {{"browser", *group.offline_browser}};
    } else if (group.pending) {
        row.state = SiteState::Waiting;
        row.detail_key = several ? "settings.sites.turning_on_in" : "settings.sites.turning_on";
    } else {
        row.state = SiteState::Off;
        row.detail_key = several ? "settings.sites.since_in" : "settings.sites.since";
        row.when = SiteWhen{group.earliest, WhenKind::Date};
    }
    return row;
}

std::vector<SiteRowView> site_rows(const std::vector<SiteGroup>& groups, bool several,
                                   std::vector<CopyLine>& notes) {
    std::vector<SiteRowView> rows;
    rows.reserve(groups.size());
    for (const SiteGroup& group : groups) rows.push_back(site_row(group, several, notes));
    return rows;
}

std::vector<CopyLine> outdated_site_notes(const std::vector<OutdatedBrowser>& outdated) {
    std::vector<CopyLine> notes;
    notes.reserve(outdated.size());
    for (const OutdatedBrowser& browser : outdated)
        notes.push_back({"settings.sites.outdated", {{"browser", browser.name}}});
    return notes;
}

std::optional<SitesView> sites_section_view(const SitesOverview& overview, bool expanded) {
    const std::vector<SiteGroup> groups = group_site_rows(overview.records);
    if (groups.empty()) return std::nullopt;
    std::set<std::string_view> browsers;
    for (const SiteRecord& record : overview.records) browsers.insert(record.browser);
    SitesView view;
    // Counted over all records, not per group: two sites in two different browsers already select
    // the "_in" wording.
    view.rows = site_rows(groups, browsers.size() >= 2, view.notes);
    // Taken before the cut below, so it still counts the hidden rows; their notes remain as well.
    view.total = view.rows.size();
    if (!expanded && view.rows.size() > k_collapsed_site_rows) view.rows.resize(k_collapsed_site_rows);
    view.outdated = outdated_site_notes(overview.outdated);
    view.expanded = expanded;
    return view;
}

}  // namespace tamsel::views
