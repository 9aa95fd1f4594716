/*
 * Checks how presses that turn sites off and on become a history by day. The tests build events
 * with off and on, pass them with the current sites through sorted_site_events, and give the
 * resulting history to site_off_day for one day or to local_days_of_events for the list of days.
 * Times are seconds since 1970 in UTC, and each event carries its own offset in minutes, which
 * decides the local day it falls on.
 */
#include "tamsel/control/site_off.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tamsel::control {
namespace {

// 2026-03-10 00:00:00 UTC.
constexpr std::uint64_t k_day = 1'773'100'800;
constexpr std::uint64_t k_minute = 60;
constexpr std::uint64_t k_hour = 3'600;

// With the default offset of 0 the local day is the UTC day.
SiteOffEvent off(std::string_view site, std::uint64_t at, std::int32_t offset = 0) {
    return {.site_key = std::string(site), .at = at, .utc_offset_minutes = offset, .kind = SitePress::Off};
}
SiteOffEvent on(std::string_view site, std::uint64_t at, std::int32_t offset = 0) {
    return {.site_key = std::string(site), .at = at, .utc_offset_minutes = offset, .kind = SitePress::On};
}

// Collects the times in entry order and also checks that no entry is marked as on, so each row of
// the pairing test covers that too.
std::vector<std::uint64_t> entry_times(const SiteOffDay& day) {
    std::vector<std::uint64_t> times;
    for (const auto& entry : day.entries) {
        EXPECT_FALSE(entry.is_on);
        times.push_back(entry.at);
    }
    return times;
}

// An off press is left out as a slip when the same site's next press is an on less than 180
// seconds later; otherwise it becomes an entry of its local day.
TEST(SiteOffDay, PairsEachOffPressWithTheSiteNextPress) {
    struct Row {
        const char* name;
        std::vector<SiteOffEvent> events;
        std::string day;
        std::vector<std::uint64_t> entries;
        // Counts distinct sites, not entries: two lasting presses of a.example give two entries
        // but the number 1.
        std::uint32_t sites_turned_off;
    };
    const std::uint64_t noon = k_day + 12 * k_hour;
    // Pairing looks past midnight: off at 23:59 and on at 24:00 are 60 s apart, so the day stays
    // empty. In the row with two off presses, the first is followed by another off and stays,
    // while the second is undone after 30 s and goes.
    const Row rows[] = {
        {"undone a minute later on the next day",
         {off("a.example", k_day + 23 * k_hour + 59 * k_minute), on("a.example", k_day + 24 * k_hour)},
         "2026-03-10",
         {},
         0},
        {"undone after exactly 180 s stays",
         {off("a.example", noon), on("a.example", noon + 180)},
         "2026-03-10",
         {noon},
         1},
        {"undone after 179 s is a slip",
         {off("a.example", noon), on("a.example", noon + 179)},
         "2026-03-10",
         {},
         0},
        {"another site's on press does not undo it",
         {off("a.example", noon), on("b.example", noon + 10)},
         "2026-03-10",
         {noon},
         1},
        {"the next press is another off",
         {off("a.example", noon), off("a.example", noon + 60), on("a.example", noon + 90)},
         "2026-03-10",
         {noon},
         1},
        {"two presses of one site",
         {off("a.example", noon), on("a.example", noon + 600), off("a.example", noon + 900)},
         "2026-03-10",
         {noon, noon + 900},
         1},
        {"two sites",
         {off("a.example", noon), off("b.example", noon + 5)},
         "2026-03-10",
         {noon, noon + 5},
         2},
        {"an offset of +60 moves 23:30 UTC to the next local day",
         {off("a.example", k_day + 23 * k_hour + 30 * k_minute, 60)},
         "2026-03-11",
         {k_day + 23 * k_hour + 30 * k_minute},
         1},
        {"nothing on that day", {off("a.example", noon)}, "2026-03-09", {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows give no current sites, so sites_now and sites_before play no part here.
        const SiteOffHistory history = sorted_site_events(row.events, {});
        const SiteOffDay day = site_off_day(history, row.day);
        EXPECT_EQ(day.day, row.day);
        EXPECT_EQ(entry_times(day), row.entries);
        EXPECT_EQ(day.sites_turned_off, row.sites_turned_off);
    }
}

TEST(SiteOffDay, AFullDayKeepsItsFirstAndLastFiftyPresses) {
    std::vector<SiteOffEvent> events;
    // 120 presses a minute apart, from 00:00 to 01:59, over the seven sites s0 to s6. There is no
    // on press, so none of them counts as a slip.
    for (std::uint64_t i = 0; i < 120; ++i)
        events.push_back(off("s" + std::to_string(i % 7) + ".example", k_day + i * 60));
    const SiteOffDay day = site_off_day(sorted_site_events(events, {}), "2026-03-10");

    // Asserted because the lines below index up to entry 50.
    ASSERT_EQ(day.entries.size(), 100u);
    EXPECT_EQ(day.entries.front().at, k_day);
    EXPECT_EQ(day.entries[49].at, k_day + 49 * 60);
    // Entry 50 is press 70, the first of the last fifty (120 - 50); presses 50 to 69 are left out.
    EXPECT_EQ(day.entries[50].at, k_day + 70 * 60);
    EXPECT_EQ(day.entries.back().at, k_day + 119 * 60);
    EXPECT_EQ(day.sites_turned_off, 7u);
}

TEST(SiteOffDay, CountsTheSitesOffNowAndThoseTurnedOffBeforeTheLocalMidnight) {
    // Local time is UTC+2: the local day 2026-03-10 begins at 2026-03-09 22:00 UTC.
    const std::uint64_t local_midnight = k_day - 2 * k_hour;
    // One second before the local midnight, exactly on it, and after it: only the first counts as
    // turned off before the day.
    const std::vector<CurrentSite> current = {
        {"old.example", local_midnight - 1},
        {"edge.example", local_midnight},
        {"new.example", k_day + 5 * k_hour},
    };
    // The one event, at 07:00 local time, supplies the offset of 120 minutes from which the start
    // of the day is found.
    const SiteOffHistory history = sorted_site_events({off("new.example", k_day + 5 * k_hour, 120)}, current);

    const SiteOffDay day = site_off_day(history, "2026-03-10");
    // All the current sites count, whenever they were turned off.
    EXPECT_EQ(day.sites_now, 3u);
    EXPECT_EQ(day.sites_before, 1u);

    const SiteOffDay empty = site_off_day(history, "2026-03-11");
    EXPECT_EQ(empty.sites_now, 3u);
    EXPECT_EQ(empty.sites_before, 0u);  // no event, so no day start
}

// The two presses on 10 March share one day. The offsets move the others: 23:30 plus 60 minutes
// falls on 11 March, 00:30 minus 60 minutes on 9 March, and second 0 minus one minute on the last
// day of 1969, so times before 1970 must work as well.
TEST(LocalDaysOfEvents, GivesEachLocalDayOnceInAscendingOrder) {
    const SiteOffHistory history = sorted_site_events(
        {
            off("a.example", k_day + 2 * k_hour),
            off("a.example", k_day + 30 * 24 * k_hour),
            on("b.example", k_day + 3 * k_hour),
            off("c.example", k_day + 23 * k_hour + 30 * k_minute, 60),
            off("d.example", k_day + 30 * k_minute, -60),
            off("e.example", 0, -1),
        },
        {});
    EXPECT_EQ(
        local_days_of_events(history),
        (std::vector<std::string>{"1969-12-31", "2026-03-09", "2026-03-10", "2026-03-11", "2026-04-09"}));
    EXPECT_TRUE(local_days_of_events({}).empty());
}

TEST(LocalDaysOfEvents, MomentsPastTheSignedRangeCountAsItsLargestValue) {
    const std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
    const SiteOffHistory history = sorted_site_events(
        {off("a.example", largest), off("b.example", std::numeric_limits<std::uint64_t>::max())}, {});
    // The second time is the largest unsigned value; counted as the largest signed one, it lands
    // on the same day as the first.
    const auto days = local_days_of_events(history);
    ASSERT_EQ(days.size(), 1u);
    const SiteOffDay day = site_off_day(history, days.front());
    EXPECT_EQ(day.entries.size(), 2u);

    // An offset of a full day on top of the largest time must still move the day, so the sum may
    // neither wrap round nor stop at the limit.
    const auto ahead = local_days_of_events(sorted_site_events({off("a.example", largest, 24 * 60)}, {}));
    ASSERT_EQ(ahead.size(), 1u);
    EXPECT_NE(ahead.front(), days.front());
}

TEST(SortedSiteEvents, OrdersByTimeAndKeepsTheOrderOfEqualTimes) {
    for (const std::size_t count : {std::size_t{5}, std::size_t{20}, std::size_t{21}, std::size_t{200}}) {
        SCOPED_TRACE(count);
        std::vector<SiteOffEvent> events;
        // Times fall as the index rises, and up to three neighbours share one. For 5 events the
        // times are 1, 1, 1, 0, 0 seconds past k_day, so the sorted order is s3, s4, s0, s1, s2.
        for (std::size_t i = 0; i < count; ++i)
            events.push_back(off("s" + std::to_string(i) + ".example", k_day + (count - i) / 3));
        const std::vector<CurrentSite> current = {{"x.example", 7}};
        const SiteOffHistory sorted = sorted_site_events(events, current);
        ASSERT_EQ(sorted.events.size(), count);
        // The current sites pass through unchanged.
        EXPECT_EQ(sorted.current, current);
        for (std::size_t i = 1; i < count; ++i) {
            const auto& a = sorted.events[i - 1];
            const auto& b = sorted.events[i];
            ASSERT_LE(a.at, b.at);
            // Equal times keep their input order, which named the sites by ascending index.
            if (a.at == b.at) {
                // Dropping the "s" leaves text such as "12.example", of which stoul reads 12.
                // Comparing the names as text would put s10 before s9.
                EXPECT_LT(std::stoul(a.site_key.substr(1)), std::stoul(b.site_key.substr(1)));
            }
        }
    }
}

}  // namespace
}  // namespace tamsel::control
