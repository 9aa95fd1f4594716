/*
 * Builds the browser list shown to the user from two sources, the detected browsers and the
 * extension connections. Each connection is attributed to a detected browser or, when it has no
 * owner there, grouped under an id made up from the connection itself. browser_list then adjusts
 * Safari rows, ranks the rows and drops repeated ids, in that order, because each step reads what
 * the earlier ones wrote. The remaining functions turn rows into copy keys and cards or pick one
 * row. Nothing is kept between calls.
 */
#include "tamsel/shell/browser_rows.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include "tamsel/core/utf8.hpp"
#include "tamsel/shell/other_browser.hpp"

namespace tamsel::shell {
namespace {

constexpr std::string_view k_unattributed_prefix = "unattributed-";
constexpr std::string_view k_not_listed_prefix = "not-listed-";

// Relies on the numeric order of ConnectionState, where the greater value wins. Reordering the
// enumerators changes which state a browser with several connections shows.
ConnectionState better(ConnectionState a, ConnectionState b) { return std::max(a, b); }

// The row of a connection that belongs to no listed browser.
ConnectionRowInput unlisted_input(const Connection& connection) {
    ConnectionRowInput input{.id = {},
                             .name = connection.browser_name,
                             .state = connection_state(connection),
                             .engine = engine_of(connection.browser_family)};
    if (connection.browser_id) {
        // The prefix keeps this id apart from a listed browser's. A connection can carry a listed
        // id and still have no owner, because connection_owner also compares engines; without the
        // prefix retain_connection_rows would drop one of the two rows.
        input.id = std::string(k_not_listed_prefix) + *connection.browser_id;
        if (*connection.browser_id == "other-gecko" || *connection.browser_id == "other-chromium")
            input.name = other_browser_name();
    } else {
        // Only the id is lowered and hyphenated; the shown name stays as reported. "My Browser"
        // gives "unattributed-my-browser", so names that differ only in case, or in space against
        // hyphen, share one row.
        std::string name = core::unicode_lowered(connection.browser_name);
        std::replace(name.begin(), name.end(), ' ', '-');
        input.id = std::string(k_unattributed_prefix) + name;
    }
    return input;
}

}  // namespace

// Keeps the order and the repeats of the notices, one key for each known notice.
std::vector<std::string_view> notice_copy_keys(const std::vector<BrowserNotice>& notices) {
    std::vector<std::string_view> keys;
    keys.reserve(notices.size());
    for (const BrowserNotice notice : notices) {
        switch (notice) {
            case BrowserNotice::SafariSiteAccess:
                keys.push_back("browser.notice.safari_site_access");
                break;
            case BrowserNotice::PrivateWindows:
                keys.push_back("browser.notice.private_windows");
                break;
            case BrowserNotice::AddedTwice:
                keys.push_back("browser.notice.added_twice");
                break;
        }
    }
    return keys;
}

std::string_view state_copy_key(ConnectionState state) {
    switch (state) {
        case ConnectionState::NotConnected:
            return "browser.state.not_connected";
        case ConnectionState::Disconnected:
            return "browser.state.disconnected";
        case ConnectionState::SiteAccessMissing:
            return "browser.state.site_access_missing";
        case ConnectionState::ConnectedIdle:
            return "browser.state.connected_idle";
        // Leaves the switch for the shared return below, so the function has a result on every
        // path.
        case ConnectionState::Connected:
            break;
    }
    return "browser.state.connected";
}

// The flags are stored negated because false orders before true: connected and selected rows get
// the smaller value.
BrowserSortKey browser_sort_keys(const BrowserRow& row, const std::optional<PinnedConnect>& pinned) {
    // The pinned answer replaces the live state for the pinned row alone. If it was pinned as not
    // connected and is Connected by now, it still ranks as not connected and does not jump. For
    // other rows Disconnected counts as connected here.
    const bool connected =
        pinned && pinned->id == row.id ? pinned->was_connected : row.state != ConnectionState::NotConnected;
    // The name is lowered so that case does not affect the ranking. worse_state counts down from
    // Connected: Connected itself gives 0, and lower states give larger numbers.
    return {.not_connected = !connected,
            .not_selected = !row.selected,
            .name = core::unicode_lowered(row.name),
            .id = row.id,
            .worse_state = static_cast<std::uint8_t>(static_cast<std::uint8_t>(ConnectionState::Connected) -
                                                     static_cast<std::uint8_t>(row.state)),
            .order = row.order};
}

// Computes each key once before sorting, since a key copies and lowers strings. keys[i] belongs to
// rows[i], which the index sort in browser_list depends on.
std::vector<BrowserSortKey> collect_row_texts(const std::vector<BrowserRow>& rows,
                                              const std::optional<PinnedConnect>& pinned) {
    std::vector<BrowserSortKey> keys;
    keys.reserve(rows.size());
    for (const BrowserRow& row : rows) keys.push_back(browser_sort_keys(row, pinned));
    return keys;
}

// Keeps the first row of each id and the order of the rest, so the caller's sorting decides which
// duplicate survives.
std::vector<BrowserRow> retain_connection_rows(std::vector<BrowserRow> rows) {
    // Holds copies of the ids, because erase_if moves rows about while the set is still in use.
    std::set<std::string, std::less<>> seen;
    std::erase_if(rows, [&](const BrowserRow& row) { return !seen.insert(row.id).second; });
    return rows;
}

std::vector<BrowserRow> extend_connection_rows(std::vector<BrowserRow> rows,
                                               const std::vector<std::optional<ConnectionRowInput>>& inputs) {
    for (const std::optional<ConnectionRowInput>& input : inputs) {
        if (!input || input->skipped) continue;
        // selected and order are placeholders here; browser_list fills them in for all rows
        // afterwards.
        rows.push_back(BrowserRow{.id = input->id,
                                  .name = input->name,
                                  .program = std::nullopt,
                                  .engine = input->engine,
                                  .notices = {},
                                  .selected = false,
                                  .state = input->state,
                                  .order = 0});
    }
    return rows;
}

std::vector<BrowserRow> browser_list(std::vector<DetectedBrowser> browsers,
                                     const std::vector<Connection>& connections, const SafariProbe& safari,
                                     std::optional<std::string_view> selected_id,
                                     const std::optional<PinnedConnect>& pinned) {
    // owners points into this vector, so it must not change or go away while owners is in use.
    const std::vector<DetectedBrowser> listed = dedupe_browsers(std::move(browsers));
    std::vector<const DetectedBrowser*> owners;
    owners.reserve(connections.size());
    // owners[i] is the owner of connections[i], or null when no listed browser can claim it.
    for (const Connection& connection : connections) owners.push_back(connection_owner(connection, listed));

    std::vector<BrowserRow> rows;
    rows.reserve(listed.size());
    for (const DetectedBrowser& browser : listed) {
        BrowserRow row{
            .id = browser.id, .name = browser.name, .program = browser.program, .engine = browser.engine};
        // Counts distinct installations that still answer: two connections with the same
        // installation id count once, and a silent one does not count.
        std::set<std::string_view> answering_installations;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (owners[i] != &browser) continue;
            row.state = better(row.state, connection_state(connections[i]));
            if (connections[i].heartbeat_age_secs <= k_heartbeat_grace_secs)
                answering_installations.insert(connections[i].installation_id);
        }
        if (answering_installations.size() >= 2) row.notices.push_back(BrowserNotice::AddedTwice);
        rows.push_back(std::move(row));
    }

    // One row per browser that only its connections tell of, by id; the first connection names it.
    std::map<std::string, ConnectionRowInput> unlisted;
    for (std::size_t i = 0; i < connections.size(); ++i) {
        if (owners[i] != nullptr) continue;
        ConnectionRowInput input = unlisted_input(connections[i]);
        // Only the first connection of an id supplies name and engine; later ones can only raise
        // the state.
        const auto [at, added] = unlisted.try_emplace(input.id, input);
        if (!added) at->second.state = better(at->second.state, input.state);
    }
    std::vector<std::optional<ConnectionRowInput>> inputs;
    // The map runs in id order, so these rows are appended in the same order however the
    // connections arrive.
    for (auto& [id, input] : unlisted) {
        // A browser outside the list whose connections all stopped answering has no row.
        input.skipped = input.state == ConnectionState::Disconnected;
        inputs.emplace_back(std::move(input));
    }
    rows = extend_connection_rows(std::move(rows), inputs);

    // Runs after the connection-only rows are added, so they are covered too, and before the sort
    // keys are built, because the keys read the state.
    for (BrowserRow& row : rows) {
        if (row.engine != BrowserEngine::Safari) continue;
        if (safari.lacks_site_access()) {
            row.notices.push_back(BrowserNotice::SafariSiteAccess);
            // Lowers only a state above Disconnected. A browser that is silent or was never
            // connected keeps that state, which says more than missing site access.
            if (row.state > ConnectionState::Disconnected) row.state = ConnectionState::SiteAccessMissing;
        }
        if (safari.private_windows_unprotected()) row.notices.push_back(BrowserNotice::PrivateWindows);
    }
    // Selection and position must be set before the keys are made, since both go into them.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].selected = selected_id && rows[i].id == *selected_id;
        rows[i].order = static_cast<std::uint32_t>(i);
    }
    if (rows.size() >= 2) {
        const std::vector<BrowserSortKey> keys = collect_row_texts(rows, pinned);
        // Sorts indices instead of rows so that keys stays aligned with rows. If row 2 of three
        // ranks first and the others keep their order, this becomes 2, 0, 1.
        std::vector<std::size_t> order(rows.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        std::vector<BrowserRow> sorted;
        sorted.reserve(rows.size());
        // Each index occurs once, so no row is moved from twice.
        for (const std::size_t i : order) sorted.push_back(std::move(rows[i]));
        rows = std::move(sorted);
    }
    // Done after sorting, so the best-ranked duplicate stays. The order fields are not renumbered
    // and still hold the positions from before the sort.
    return retain_connection_rows(std::move(rows));
}

// Groups connections without an owner under the same ids as browser_list, but also reports those
// whose connections all went silent, which get no row there.
std::vector<UnlistedConnectionRow> unlisted_connection_rows(std::vector<DetectedBrowser> browsers,
                                                            const std::vector<Connection>& connections) {
    const std::vector<DetectedBrowser> listed = dedupe_browsers(std::move(browsers));
    // For each id, the best state and the smallest heartbeat age seen. Ages 5 and 40 leave 5, the
    // most recent sign of life.
    std::map<std::string, std::pair<ConnectionState, std::uint64_t>> unlisted;
    for (const Connection& connection : connections) {
        if (connection_owner(connection, listed) != nullptr) continue;
        const ConnectionRowInput input = unlisted_input(connection);
        const auto [at, added] = unlisted.try_emplace(input.id, input.state, connection.heartbeat_age_secs);
        if (added) continue;
        at->second.first = better(at->second.first, input.state);
        at->second.second = std::min(at->second.second, connection.heartbeat_age_secs);
    }
    std::vector<UnlistedConnectionRow> rows;
    rows.reserve(unlisted.size());
    for (const auto& [id, seen] : unlisted)
        rows.push_back(UnlistedConnectionRow{
            .id = id, .left_list = seen.first == ConnectionState::Disconnected, .silent_secs = seen.second});
    return rows;
}

// Takes the rows by value so that the match can be moved out; an unknown id gives nullopt.
std::optional<BrowserRow> take_row_by_id(std::vector<BrowserRow> rows, std::string_view id) {
    const auto found =
        std::find_if(rows.begin(), rows.end(), [&](const BrowserRow& row) { return row.id == id; });
    if (found == rows.end()) return std::nullopt;
    return std::move(*found);
}

std::vector<BrowserCard> collect_browser_cards(std::vector<BrowserRow> rows,
                                               std::optional<std::string_view> chosen_id) {
    std::vector<BrowserCard> cards;
    cards.reserve(rows.size());
    for (BrowserRow& row : rows) {
        // Taken from chosen_id, not from the row's own selected flag. Both this and is_other must
        // be worked out before the card moves the id away.
        const bool selected = chosen_id && *chosen_id == row.id;
        const bool is_other = row.id.size() > 5 && row.id.starts_with(k_other_id_prefix);
        cards.push_back(BrowserCard{.id = std::move(row.id),
                                    .name = std::move(row.name),
                                    .state_key = state_copy_key(row.state),
                                    .notice_keys = notice_copy_keys(row.notices),
                                    .can_connect = !selected && row.state != ConnectionState::Connected,
                                    .selected = selected,
                                    .is_other = is_other,
                                    .state = row.state});
    }
    return cards;
}

}  // namespace tamsel::shell
