#pragma once
// The list operations that the views, the tray, the details report and the preview share over
// records the views own. Each takes the record's fields through small accessors, so that the
// records keep whatever layout their owners give them. All pure.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamsel/domain/browser.hpp"
#include "tamsel/shell/discovery.hpp"

namespace tamsel::shell {

inline constexpr std::string_view k_safari_scene_id = "browsers-safari";

// For each entry whose mark is set: its first text and its number, in order.
template <class Entry, class Marked, class Text, class Number>
auto flagged_connection_names(const std::vector<Entry>& entries, Marked marked, Text text, Number number) {
    using Pair = std::pair<std::string, std::decay_t<decltype(number(entries.front()))>>;
    std::vector<Pair> out;
    for (const Entry& entry : entries) {
        if (marked(entry)) out.emplace_back(std::string(text(entry)), number(entry));
    }
    return out;
}

// The session records, without Safari's unless they are shown.
template <class Record, class FamilyOf>
std::vector<const Record*> collect_listed_refs(const std::vector<Record>& records, FamilyOf family_of,
                                               SafariListing listing) {
    std::vector<const Record*> out;
    for (const Record& record : records) {
        if (listing == SafariListing::Shown || family_of(record) != domain::BrowserFamily::Safari)
            out.push_back(&record);
    }
    return out;
}

enum class MarkedOnly : std::uint8_t { No = 0, Yes = 1 };

template <class Entry, class Marked>
std::vector<const Entry*> collect_marked_refs(const std::vector<Entry>& entries, Marked marked,
                                              MarkedOnly only) {
    std::vector<const Entry*> out;
    for (const Entry& entry : entries) {
        if (only == MarkedOnly::No || marked(entry)) out.push_back(&entry);
    }
    return out;
}

// The first `count` rows.
template <class Row>
std::vector<Row> collect_site_rows_b(std::vector<Row> rows, std::size_t count) {
    if (rows.size() > count) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(count), rows.end());
    return rows;
}

// The distinct names, in byte order.
template <class Record, class NameOf>
std::vector<std::string> sorted_site_names(const std::vector<Record>& records, NameOf name_of) {
    std::set<std::string, std::less<>> names;
    for (const Record& record : records) names.emplace(name_of(record));
    return {names.begin(), names.end()};
}

// The scenes that `build` makes from the ids, in id order; an id that builds none is skipped.
template <class Build>
auto collect_preview_scenes(const std::vector<std::string>& ids, Build build) {
    using Scene = typename std::decay_t<decltype(build(std::string_view{}))>::value_type;
    std::vector<Scene> scenes;
    for (const std::string& id : ids) {
        if (auto scene = build(std::string_view(id))) scenes.push_back(std::move(*scene));
    }
    return scenes;
}

// The scene ids, without the Safari scene unless it is shown.
inline std::vector<std::string> collect_scene_ids(std::vector<std::string> ids, SafariListing listing) {
    if (listing == SafariListing::Hidden) std::erase(ids, k_safari_scene_id);
    return ids;
}

}  // namespace tamsel::shell
