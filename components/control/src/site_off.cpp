/*
 * Builds a day-by-day view of when sites were turned off from a flat list of presses.
 * sorted_site_events orders the list, local_days_of_events names the days that have presses, and
 * site_off_day sums up one of them. A press belongs to the local day given by its own UTC offset,
 * and both functions form the day's text the same way, so a listed day can be passed straight back
 * in. site_off_day expects events in time order, because the first match fixes the start of the
 * day and the trimming keeps both ends.
 */
#include "tamsel/control/site_off.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>

#include "tamsel/domain/url.hpp"

namespace tamsel::control {

namespace {

constexpr std::int64_t k_seconds_per_day = 86'400;
// An off press undone sooner than this is left out: it was a slip.
constexpr std::uint64_t k_kept_off_seconds = 180;
constexpr std::size_t k_entries_kept_each_end = 50;
constexpr std::size_t k_insertion_sort_limit = 20;

// Local seconds can pass the 64-bit range at its edge (a clamped moment plus a positive offset).
__extension__ using Wide = __int128;

Wide local_seconds(const SiteOffEvent& event) {
    // The time is unsigned, so values past the signed range are held at its maximum before the
    // offset is added.
    const std::uint64_t at = std::min<std::uint64_t>(event.at, std::numeric_limits<std::int64_t>::max());
    return static_cast<Wide>(at) + static_cast<Wide>(event.utc_offset_minutes) * 60;
}

std::int64_t day_number(const SiteOffEvent& event) {
    const Wide seconds = local_seconds(event);
    Wide day = seconds / k_seconds_per_day;
    // With an offset of -60 minutes, time 0 is -3600 local seconds: the division gives 0, and the
    // step down makes it day -1, which is 1969-12-31.
    if (seconds % k_seconds_per_day < 0) --day;  // towards minus infinity
    return static_cast<std::int64_t>(day);
}

// The proleptic Gregorian date of a day counted from 1970-01-01 (days from civil, inverted).
std::string day_text(std::int64_t day) {
    // Counts from 1 March of year 0, so that a leap day falls at the end of the counted year. For
    // day 0, z is 719,468, era 4, yoe 369 and doy 306, which comes out as 1970-01-01.
    const std::int64_t z = day + 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the counted year that began the March before, so their calendar
    // year is one higher.
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    if (y < 0) return fmt::format("-{:04}-{:02}-{:02}", -y, m, d);
    return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::uint32_t saturated_count(std::size_t count) {
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// The same site's next press: the smallest strictly later `at`, the first in list order on ties.
const SiteOffEvent* next_press_of_site(const std::vector<SiteOffEvent>& events, const SiteOffEvent& press) {
    const SiteOffEvent* next = nullptr;
    for (const auto& event : events) {
        if (event.site_key != press.site_key || event.at <= press.at) continue;
        if (next == nullptr || event.at < next->at) next = &event;
    }
    return next;
}

}  // namespace

SiteOffHistory sorted_site_events(std::vector<SiteOffEvent> events, std::vector<CurrentSite> current) {
    const auto earlier = [](const SiteOffEvent& a, const SiteOffEvent& b) { return a.at < b.at; };
    // Both ways keep presses with equal times in their given order, on which next_press_of_site
    // relies for ties.
    if (events.size() <= k_insertion_sort_limit) {
        for (std::size_t i = 1; i < events.size(); ++i) {
            for (std::size_t j = i; j > 0 && earlier(events[j], events[j - 1]); --j)
                std::swap(events[j], events[j - 1]);
        }
    } else {
        std::stable_sort(events.begin(), events.end(), earlier);
    }
    return SiteOffHistory{std::move(events), std::move(current)};
}

std::vector<std::string> local_days_of_events(const SiteOffHistory& history) {
    std::vector<std::int64_t> days;
    days.reserve(history.events.size());
    for (const auto& event : history.events) days.push_back(day_number(event));
    // Time order is not day order when offsets differ, and std::unique removes only neighbours, so
    // the numbers are sorted first.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    std::vector<std::string> texts;
    texts.reserve(days.size());
    for (const std::int64_t day : days) texts.push_back(day_text(day));
    return texts;
}

// The day is compared as text and must have the form day_text writes. Any other text matches no
// event, leaving the entries empty, while sites_now is still filled in.
SiteOffDay site_off_day(const SiteOffHistory& history, std::string_view day) {
    SiteOffDay out;
    out.day = std::string(day);

    std::optional<Wide> day_start;
    // The views point into the history's own keys, so a site turned off several times counts once
    // without copying.
    std::set<std::string_view> sites;
    // Events in time order share their day with their neighbours: write each day's text once.
    std::optional<std::int64_t> last_number;
    bool last_matches = false;
    for (const auto& event : history.events) {
        const std::int64_t number = day_number(event);
        if (number != last_number) {
            last_number = number;
            last_matches = day_text(number) == day;
        }
        if (!last_matches) continue;
        // Set before the kind is tested, so a day with only on presses still gets a start for
        // sites_before.
        if (!day_start) {
            // Taking the offset away turns local midnight into a UTC time: day 1 at +120 minutes
            // starts at 86,400 - 7,200 = 79,200.
            const Wide start = static_cast<Wide>(number) * k_seconds_per_day -
                               static_cast<Wide>(event.utc_offset_minutes) * 60;
            day_start = start > 0 ? start : 0;
        }
        if (event.kind == SitePress::On) continue;
        const SiteOffEvent* next = next_press_of_site(history.events, event);
        // Off at 1000 and on at 1179 is left out, while on at 1180 keeps the entry. The next press
        // may fall on another day, since the whole history is searched.
        if (next != nullptr && next->kind == SitePress::On && next->at - event.at < k_kept_off_seconds)
            continue;
        sites.insert(event.site_key);
        out.entries.push_back(
            {.at = event.at, .utc_offset_minutes = event.utc_offset_minutes, .is_on = false});
    }

    // Keeps the first and last 50 entries: of 130, those at index 50 to 79 go. The sites were
    // collected earlier, so the count still includes the removed ones.
    if (out.entries.size() > 2 * k_entries_kept_each_end) {
        out.entries.erase(out.entries.begin() + k_entries_kept_each_end,
                          out.entries.end() - k_entries_kept_each_end);
    }
    out.sites_turned_off = saturated_count(sites.size());
    out.sites_now = saturated_count(history.current.size());
    if (day_start) {
        // Counts the sites in the current list whose `since` lies before the day began; one dated
        // exactly at the start is not included.
        const auto before = std::count_if(
            history.current.begin(), history.current.end(),
            [&](const CurrentSite& site) { return static_cast<Wide>(site.since) < *day_start; });
        out.sites_before = saturated_count(static_cast<std::size_t>(before));
    }
    return out;
}

std::string unicode_site_label(std::string_view site_key) { return domain::unicode_host_labels(site_key); }

}  // namespace tamsel::control
