/*
 * Checks how per-browser site records become the rows and notes of the sites section.
 * group_site_rows folds records of one site and scope into a group, and sites_section_view gives
 * the rows with their state, wording, order and limit. The small builders below make records that
 * a table pairs with expected rows, and later tests cover the host text, the eight-row cut and the
 * empty case.
 */
#include "tamsel/views/sites.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsel::views {
namespace {

// The two moments lie 3600 seconds apart, so a case can tell which record's time a row has taken.
constexpr std::uint64_t k_nine = 1'700'000'000 + 9 * 3600;
constexpr std::uint64_t k_ten = k_nine + 3600;

SiteRecord off(std::string browser, std::string site, std::uint64_t at, SiteScope scope = SiteScope::Host) {
    return SiteRecord{std::move(browser), std::move(site), scope, at, false, false, true};
}
// Takes the record by value and returns it changed, so builders nest, as in
// conflict(pending(off(...), false)). The online flag decides between the turning_on and
// waiting_offline wording.
SiteRecord pending(SiteRecord r, bool online) {
    r.pending = true;
    r.online = online;
    return r;
}
SiteRecord conflict(SiteRecord r) {
    r.conflict = true;
    return r;
}

// The parts of a row that the table compares. The host is left out here and has its own test,
// ShowsTheHostInUnicode.
struct RowSummary {
    std::string id;
    SiteState state;
    std::string detail_key;
    Params detail_params;
    std::vector<std::string> browsers;
    std::optional<SiteWhen> when;
    // Compares member by member, so comparing two vectors of summaries also checks the order of
    // the rows.
    bool operator==(const RowSummary&) const = default;
};

std::vector<RowSummary> summaries(const SitesView& view) {
    std::vector<RowSummary> out;
    for (const SiteRowView& r : view.rows)
        out.push_back({r.id, r.state, r.detail_key, r.detail_params, r.browsers, r.when});
    return out;
}

TEST(SitesSectionView, RowsWordingAndNotes) {
    struct Row {
        const char* name;
        std::vector<SiteRecord> records;
        std::vector<RowSummary> rows;
        // A case that leaves this out expects no notes at all.
        std::vector<CopyLine> notes{};
    };
    // A conflict wins over waiting, and waiting wins over off. The _in keys depend on the browsers
    // of the whole section, not of one row: a.com has only Zen, yet reads turning_on_in because
    // b.com brings in Firefox. Rows sort by their earliest time, newest first, so a.com with
    // k_nine and k_ten counts as k_nine and falls below b.com at k_ten. A conflict row shows the
    // conflict's own time, k_ten, even where another browser has k_nine. The offline browser named
    // is the first in record order: Firefox, although Chrome sorts before it.
    const Row rows[] = {
        {"one site in two browsers merges, earliest as a date",
         {off("Zen", "example.com", k_ten), off("Firefox", "example.com", k_nine)},
         {{"host:example.com",
           SiteState::Off,
           "settings.sites.since_in",
           {},
           {"Firefox", "Zen"},
           SiteWhen{k_nine, WhenKind::Date}}}},
        {"host and domain are two rows",
         {off("Zen", "example.com", k_nine, SiteScope::Domain), off("Zen", "example.com", k_nine)},
         {{"domain:example.com",
           SiteState::Off,
           "settings.sites.since",
           {},
           {"Zen"},
           SiteWhen{k_nine, WhenKind::Date}},
          {"host:example.com",
           SiteState::Off,
           "settings.sites.since",
           {},
           {"Zen"},
           SiteWhen{k_nine, WhenKind::Date}}}},
        {"one browser: keys without _in, most recent first",
         {off("Zen", "a.com", k_nine), off("Zen", "b.com", k_ten), off("Zen", "a.com", k_ten)},
         {{"host:b.com",
           SiteState::Off,
           "settings.sites.since",
           {},
           {"Zen"},
           SiteWhen{k_ten, WhenKind::Date}},
          {"host:a.com",
           SiteState::Off,
           "settings.sites.since",
           {},
           {"Zen"},
           SiteWhen{k_nine, WhenKind::Date}}}},
        {"waiting on an offline browser names it",
         {pending(off("Zen", "a.com", k_nine), true), pending(off("Firefox", "a.com", k_nine), false),
          pending(off("Chrome", "a.com", k_nine), false)},
         {{"host:a.com",
           SiteState::Waiting,
           "settings.sites.waiting_offline",
           {{"browser", "Firefox"}},
           {"Chrome", "Firefox", "Zen"},
           std::nullopt}}},
        {"waiting with every pending browser online",
         {pending(off("Zen", "a.com", k_nine), true), off("Firefox", "b.com", k_nine)},
         {{"host:a.com", SiteState::Waiting, "settings.sites.turning_on_in", {}, {"Zen"}, std::nullopt},
          {"host:b.com",
           SiteState::Off,
           "settings.sites.since_in",
           {},
           {"Firefox"},
           SiteWhen{k_nine, WhenKind::Date}}}},
        {"waiting, one browser",
         {pending(off("Zen", "a.com", k_nine), true)},
         {{"host:a.com", SiteState::Waiting, "settings.sites.turning_on", {}, {"Zen"}, std::nullopt}}},
        {"conflict outranks pending and adds one note",
         {pending(off("Zen", "xn--bcher-kva.example", k_nine), false),
          conflict(off("Firefox", "xn--bcher-kva.example", k_ten)),
          conflict(off("Chrome", "xn--bcher-kva.example", k_ten + 5))},
         {{"host:xn--bcher-kva.example",
           SiteState::Conflict,
           "settings.sites.conflict_row_in",
           {},
           {"Chrome", "Firefox", "Zen"},
           SiteWhen{k_ten, WhenKind::Time}}},
         {{"settings.sites.conflict",
           {{"browser", "Firefox"},
            {"site",
             "b\xC3\xBC"
             "cher.example"}}}}},
        {"conflict, one browser",
         {conflict(off("Zen", "a.com", k_ten))},
         {{"host:a.com",
           SiteState::Conflict,
           "settings.sites.conflict_row",
           {},
           {"Zen"},
           SiteWhen{k_ten, WhenKind::Time}}},
         {{"settings.sites.conflict", {{"browser", "Zen"}, {"site", "a.com"}}}}},
        {"equal times in site order",
         {off("Zen", "c.com", k_nine), off("Zen", "a.com", k_nine), off("Zen", "b.com", k_nine)},
         {{"host:a.com",
           SiteState::Off,
           "settings.sites.since",
           {},
           {"Zen"},
           SiteWhen{k_nine, WhenKind::Date}},
          {"host:b.com",
           SiteState::Off,
           "settings.sites.since",
           {},
           {"Zen"},
           SiteWhen{k_nine, WhenKind::Date}},
          {"host:c.com",
           SiteState::Off,
           "settings.sites.since",
           {},
           {"Zen"},
           SiteWhen{k_nine, WhenKind::Date}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No outdated browsers and not expanded. Every case has fewer than nine rows, so the cut
        // plays no part.
        const auto view = sites_section_view({row.records, {}}, false);
        ASSERT_TRUE(view);
        EXPECT_EQ(summaries(*view), row.rows);
        EXPECT_EQ(view->notes, row.notes);
        // The total counts merged rows, not records: the first case has two records and a total of
        // 1.
        EXPECT_EQ(view->total, row.rows.size());
    }
}

TEST(SitesSectionView, ShowsTheHostInUnicode) {
    const auto view = sites_section_view({{off("Zen", "xn--bcher-kva.example", k_nine)}, {}}, false);
    ASSERT_TRUE(view);
    // The literal is in two pieces because a hex escape takes every hex digit that follows, and
    // the c of cher would be read as part of \xBC.
    EXPECT_EQ(view->rows.at(0).host,
              "b\xC3\xBC"
              "cher.example");
    // The id keeps the encoded form from the record; only the displayed host is decoded.
    EXPECT_EQ(view->rows.at(0).id, "host:xn--bcher-kva.example");
}

TEST(SitesSectionView, CutsToEightRowsUnlessExpandedKeepingEveryNote) {
    std::vector<SiteRecord> records;
    // Times fall as i grows, from k_nine + 9 for s0 to k_nine + 1 for s8, so newest first gives s0
    // to s8.
    for (int i = 0; i < 9; ++i)
        records.push_back(off("Zen", "s" + std::to_string(i) + ".com", k_nine + 9 - i));
    records[8] = conflict(records[8]);  // the oldest: the row that the cut removes
    const SitesOverview overview{records, {{"Safari"}, {"Edge"}}};

    const auto collapsed = sites_section_view(overview, false);
    ASSERT_TRUE(collapsed);
    EXPECT_EQ(collapsed->rows.size(), 8U);
    EXPECT_EQ(collapsed->total, 9U);
    EXPECT_FALSE(collapsed->expanded);
    EXPECT_EQ(collapsed->rows.front().id, "host:s0.com");
    EXPECT_EQ(collapsed->rows.back().id, "host:s7.com");
    // The note about s8.com stays although its row is cut, so notes must be gathered from all rows
    // and not from the visible eight.
    ASSERT_EQ(collapsed->notes.size(), 1U);
    EXPECT_EQ(collapsed->notes[0].params.at("site"), "s8.com");
    // Outdated browsers keep the order they were given in, Safari before Edge, and are not sorted
    // by name.
    EXPECT_EQ(collapsed->outdated,
              (std::vector<CopyLine>{{"settings.sites.outdated", {{"browser", "Safari"}}},
                                     {"settings.sites.outdated", {{"browser", "Edge"}}}}));

    const auto expanded = sites_section_view(overview, true);
    ASSERT_TRUE(expanded);
    EXPECT_EQ(expanded->rows.size(), 9U);
    EXPECT_EQ(expanded->total, 9U);
    EXPECT_TRUE(expanded->expanded);

    // Exactly eight rows is the boundary: nothing may be cut, even when collapsed.
    records.pop_back();
    const auto eight = sites_section_view({records, {}}, false);
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->rows.size(), 8U);
}

// An outdated browser alone does not open the section, even with expanded set.
TEST(SitesSectionView, NoRecordsNoSection) {
    EXPECT_EQ(sites_section_view({{}, {{"Safari"}}}, true), std::nullopt);
}

// Four records with Zen twice give three browsers, without the duplicate and sorted by name. The
// offline browser is Zen, the first such record, although Brave has the earlier time. The conflict
// is Brave at k_nine, ahead of Arc at k_nine + 1, although Arc sorts first by name.
TEST(GroupSiteRows, KeepsTheFirstOfflineAndConflictingBrowser) {
    const auto groups = group_site_rows(
        {pending(off("Zen", "a.com", k_ten), false), conflict(pending(off("Brave", "a.com", k_nine), false)),
         conflict(off("Arc", "a.com", k_nine + 1)), off("Zen", "a.com", k_ten)});
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(groups[0].browsers, (std::vector<std::string>{"Arc", "Brave", "Zen"}));
    EXPECT_EQ(groups[0].earliest, k_nine);
    EXPECT_TRUE(groups[0].pending);
    EXPECT_EQ(groups[0].offline_browser, "Zen");
    EXPECT_EQ(groups[0].conflict, (SiteConflict{"Brave", k_nine}));
}

}  // namespace
}  // namespace tamsel::views
