/*
 * Runs the list helpers over a fixed three-entry table and small literal vectors, comparing whole
 * results in most cases so that order counts as well as content. The helpers take callables that
 * pull a field out of an element, which lets a local struct stand in for the real row types. The
 * collectors hand back pointers into the table, so their expected values are addresses of its
 * elements.
 */
#include "tamsel/shell/lists.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tamsel::shell {
namespace {

struct Entry {
    std::string name;
    std::uint64_t seconds = 0;
    bool marked = false;
    domain::BrowserFamily family = domain::BrowserFamily::Firefox;
};

// Safari is both the one unmarked entry and the one entry of the Safari family, so either filter
// must leave elements 0 and 2 in table order.
const std::vector<Entry> k_entries{
    {"Zen", 3, true, domain::BrowserFamily::Firefox},
    {"Safari", 9, false, domain::BrowserFamily::Safari},
    {"Arc", 50, true, domain::BrowserFamily::Chromium},
};

TEST(Lists, MarkedAndFamilyFilters) {
    using Pair = std::pair<std::string, std::uint64_t>;
    EXPECT_EQ(flagged_connection_names(
                  k_entries, [](const Entry& e) { return e.marked; }, [](const Entry& e) { return e.name; },
                  [](const Entry& e) { return e.seconds; }),
              (std::vector<Pair>{{"Zen", 3}, {"Arc", 50}}));

    const auto family = [](const Entry& e) { return e.family; };
    EXPECT_EQ(collect_listed_refs(k_entries, family, SafariListing::Hidden),
              (std::vector<const Entry*>{&k_entries[0], &k_entries[2]}));
    EXPECT_EQ(collect_listed_refs(k_entries, family, SafariListing::Shown).size(), 3u);

    const auto marked = [](const Entry& e) { return e.marked; };
    EXPECT_EQ(collect_marked_refs(k_entries, marked, MarkedOnly::Yes),
              (std::vector<const Entry*>{&k_entries[0], &k_entries[2]}));
    EXPECT_EQ(collect_marked_refs(k_entries, marked, MarkedOnly::No).size(), 3u);
}

TEST(Lists, SitesAndScenes) {
    EXPECT_EQ(
        sorted_site_names(std::vector<std::string>{"b", "a", "b"}, [](const std::string& s) { return s; }),
        (std::vector<std::string>{"a", "b"}));
    // The second argument is a cap: 2 of three rows keeps the first two, while 5 on a single row
    // returns just that row.
    EXPECT_EQ(collect_site_rows_b(std::vector<int>{1, 2, 3}, 2), (std::vector<int>{1, 2}));
    EXPECT_EQ(collect_site_rows_b(std::vector<int>{1}, 5), (std::vector<int>{1}));

    const std::vector<std::string> ids{"status", "browsers-safari", "nothing", "browsers"};
    // "browsers" stays while "browsers-safari" goes, so hiding must not match on the shared
    // prefix.
    EXPECT_EQ(collect_scene_ids(ids, SafariListing::Hidden),
              (std::vector<std::string>{"status", "nothing", "browsers"}));
    EXPECT_EQ(collect_scene_ids(ids, SafariListing::Shown), ids);
    // An id for which the builder gives nullopt is left out of the result, and the remaining
    // scenes keep the order of the ids.
    const auto build = [](std::string_view id) -> std::optional<std::string> {
        if (id == "nothing") return std::nullopt;
        return "scene " + std::string(id);
    };
    EXPECT_EQ(collect_preview_scenes(ids, build),
              (std::vector<std::string>{"scene status", "scene browsers-safari", "scene browsers"}));
}

}  // namespace
}  // namespace tamsel::shell
