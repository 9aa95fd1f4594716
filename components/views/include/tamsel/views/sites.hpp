#pragma once
// The sites where a browser's add-on was turned off: one row per site and scope over the records
// every browser reports, with its wording, the conflict notes and the notes for add-ons too old
// to report, cut to the first rows unless the full list was asked for.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tamsel/views/view_model.hpp"

namespace tamsel::views {

enum class SiteScope : std::uint8_t { Domain = 0, Host = 1 };

// One browser's record for one site.
struct SiteRecord {
    std::string browser;  // display name
    std::string site;     // ASCII form, Punycode labels encoded
    SiteScope scope = SiteScope::Host;
    std::uint64_t at = 0;   // Unix seconds it was turned off (again, for a conflict)
    bool pending = false;   // a turn-on was asked for and not yet done
    bool conflict = false;  // turned off again after the request
    bool online = false;
    bool operator==(const SiteRecord&) const = default;
};

struct OutdatedBrowser {
    std::string name;
    bool operator==(const OutdatedBrowser&) const = default;
};

struct SitesOverview {
    std::vector<SiteRecord> records;
    std::vector<OutdatedBrowser> outdated;
};

struct SiteConflict {
    std::string browser;
    std::uint64_t at = 0;
    bool operator==(const SiteConflict&) const = default;
};

struct SiteGroup {
    std::vector<std::string> browsers;  // distinct, in byte order
    std::string site;
    SiteScope scope = SiteScope::Host;
    std::uint64_t earliest = 0;
    bool pending = false;
    std::optional<std::string> offline_browser;  // of the first pending record whose browser is offline
    std::optional<SiteConflict> conflict;        // the first conflicting record
    bool operator==(const SiteGroup&) const = default;
};

// Rows beyond this many are shown only when the full list is asked for.
inline constexpr std::size_t k_collapsed_site_rows = 8;

// One group per site and scope, the most recently turned-off first (ties in site order).
std::vector<SiteGroup> group_site_rows(const std::vector<SiteRecord>& records);

// `several`: the records name two or more browsers, so the rows say which.
SiteRowView site_row(const SiteGroup& group, bool several, std::vector<CopyLine>& notes);
std::vector<SiteRowView> site_rows(const std::vector<SiteGroup>& groups, bool several,
                                   std::vector<CopyLine>& notes);

std::vector<CopyLine> outdated_site_notes(const std::vector<OutdatedBrowser>& outdated);

// None while no site is off.
std::optional<SitesView> sites_section_view(const SitesOverview& overview, bool expanded);

}  // namespace tamsel::views
