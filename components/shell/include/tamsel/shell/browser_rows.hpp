#pragma once
// The rows of the browser list: one per discovered browser with the state of its add-on, then one
// per browser that only its connections tell of, with notices, the chosen row and the display
// order; and the view model's cards made from them. All pure.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/shell/connections.hpp"
#include "tamsel/shell/discovery.hpp"

namespace tamsel::shell {

enum class BrowserNotice : std::uint8_t {
    SafariSiteAccess = 0,
    PrivateWindows = 1,
    AddedTwice = 2,
};

// The copy keys, one per code, in order.
std::vector<std::string_view> notice_copy_keys(const std::vector<BrowserNotice>& notices);
// "browser.state." followed by the state's word.
std::string_view state_copy_key(ConnectionState state);

struct BrowserRow {
    std::string id;
    std::string name;
    std::optional<std::filesystem::path> program{};
    BrowserEngine engine = BrowserEngine::Gecko;
    std::vector<BrowserNotice> notices{};
    bool selected = false;
    ConnectionState state = ConnectionState::NotConnected;
    std::uint32_t order = 0;  // position in detection order, before sorting

    bool operator==(const BrowserRow&) const = default;
};

// Asked about every Safari row. This platform has no Safari: `NoSafari` answers no to both.
class SafariProbe {
public:
    virtual ~SafariProbe() = default;
    virtual bool lacks_site_access() const = 0;
    virtual bool private_windows_unprotected() const = 0;
};

class NoSafari final : public SafariProbe {
public:
    bool lacks_site_access() const override { return false; }
    bool private_windows_unprotected() const override { return false; }
};

// While a connect card is open, its browser keeps the place it had when the card opened.
struct PinnedConnect {
    std::string id;
    bool was_connected = false;
};

// One ordering record per row: rows with a connection first, then the selected row, then by
// lower-cased name, id, better state and detection order.
struct BrowserSortKey {
    bool not_connected = true;
    bool not_selected = true;
    std::string name;
    std::string id;
    std::uint8_t worse_state = 0;  // 4 minus the state, so that ascending order puts better first
    std::uint32_t order = 0;

    auto operator<=>(const BrowserSortKey&) const = default;
};

BrowserSortKey browser_sort_keys(const BrowserRow& row, const std::optional<PinnedConnect>& pinned);
std::vector<BrowserSortKey> collect_row_texts(const std::vector<BrowserRow>& rows,
                                              const std::optional<PinnedConnect>& pinned);

// The row of a browser that its connections tell of: its id, name, engine and best state;
// skipped when it should show nothing.
struct ConnectionRowInput {
    std::string id;
    std::string name;
    ConnectionState state = ConnectionState::NotConnected;
    BrowserEngine engine = BrowserEngine::Gecko;
    bool skipped = false;
};

// The rows without any whose id an earlier row had.
std::vector<BrowserRow> retain_connection_rows(std::vector<BrowserRow> rows);
// The rows followed by one row per input that is present and not skipped.
std::vector<BrowserRow> extend_connection_rows(std::vector<BrowserRow> rows,
                                               const std::vector<std::optional<ConnectionRowInput>>& inputs);

// The ordered rows, ids unique, from the discovered browsers and the add-on connections.
std::vector<BrowserRow> browser_list(std::vector<DetectedBrowser> browsers,
                                     const std::vector<Connection>& connections, const SafariProbe& safari,
                                     std::optional<std::string_view> selected_id,
                                     const std::optional<PinnedConnect>& pinned);

// A browser outside the list as its connections tell of it, by row id: whether every connection
// stopped answering, so that it left the list, and the seconds since the latest heartbeat.
struct UnlistedConnectionRow {
    std::string id;
    bool left_list = false;
    std::uint64_t silent_secs = 0;

    bool operator==(const UnlistedConnectionRow&) const = default;
};

// One row per id, in id order.
std::vector<UnlistedConnectionRow> unlisted_connection_rows(std::vector<DetectedBrowser> browsers,
                                                            const std::vector<Connection>& connections);

// The first row with the id; the others are let go.
std::optional<BrowserRow> take_row_by_id(std::vector<BrowserRow> rows, std::string_view id);

struct BrowserCard {
    std::string id;
    std::string name;
    std::string_view state_key;
    std::vector<std::string_view> notice_keys;
    bool can_connect = false;
    bool selected = false;
    bool is_other = false;
    ConnectionState state = ConnectionState::NotConnected;

    bool operator==(const BrowserCard&) const = default;
};

std::vector<BrowserCard> collect_browser_cards(std::vector<BrowserRow> rows,
                                               std::optional<std::string_view> chosen_id);

}  // namespace tamsel::shell
