#pragma once
// The history of the presses that turn filtering off for a site (and back on), grouped by days of
// the person's local calendar, and the readable form of a stored site key. Only moments and counts
// come out of the grouping: a day record names no site.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::control {

enum class SitePress : std::uint8_t { On = 0, Off = 1 };

struct SiteOffEvent {
    std::string site_key{};
    std::uint64_t at = 0;                 // Unix seconds
    std::int32_t utc_offset_minutes = 0;  // the computer's offset from UTC at the press, east positive
    SitePress kind = SitePress::Off;

    bool operator==(const SiteOffEvent&) const = default;
};

// A site turned off now, with the earliest `since` over all installations that have it.
struct CurrentSite {
    std::string site_key{};
    std::uint64_t since = 0;  // Unix seconds

    bool operator==(const CurrentSite&) const = default;
};

struct SiteOffHistory {
    std::vector<SiteOffEvent> events{};  // in time order
    std::vector<CurrentSite> current{};

    bool operator==(const SiteOffHistory&) const = default;
};

// One local day of the history.
struct SiteOffDay {
    struct Entry {
        std::uint64_t at = 0;
        std::int32_t utc_offset_minutes = 0;
        bool is_on = false;

        bool operator==(const Entry&) const = default;
    };

    std::string day{};                   // "YYYY-MM-DD"
    std::vector<Entry> entries{};        // at most 100: the first and the last 50 of a longer day
    std::uint32_t sites_turned_off = 0;  // distinct sites among the entries
    std::uint32_t sites_now = 0;         // sites turned off now
    std::uint32_t sites_before = 0;      // of those, turned off before the day began

    bool operator==(const SiteOffDay&) const = default;
};

// The events ordered by `at`, stably; `current` unchanged.
[[nodiscard]] SiteOffHistory sorted_site_events(std::vector<SiteOffEvent> events,
                                                std::vector<CurrentSite> current);

// The local days on which at least one event lies, ascending, each once.
[[nodiscard]] std::vector<std::string> local_days_of_events(const SiteOffHistory& history);

// The record of one local day: its off presses that were not undone within 179 seconds.
[[nodiscard]] SiteOffDay site_off_day(const SiteOffHistory& history, std::string_view day);

// The key with every Punycode label ("xn--...") shown in Unicode; a label that does not decode stays
// as it is (domain's IDNA).
[[nodiscard]] std::string unicode_site_label(std::string_view site_key);

}  // namespace tamsel::control
