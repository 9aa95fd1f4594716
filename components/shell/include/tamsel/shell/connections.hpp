#pragma once
// The add-on connections the local service reports, set against the discovered browsers: which
// browser each belongs to (the attribution rule), its state, the attribution records and the
// one-line summary of the log, the browser tag of events, and the connection lists the App, the
// presenter and the tray take from them. All pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/control/records.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/domain/browser.hpp"
#include "tamsel/shell/discovery.hpp"

namespace tamsel::shell {

using control::Connection;
using domain::BrowserFamily;

// The discovery engine of a browser family: Firefox's is Gecko.
BrowserEngine engine_of(BrowserFamily family);
// "Firefox", "Chromium", "Safari".
std::string_view family_display_word(BrowserFamily family);

enum class ConnectionState : std::uint8_t {
    NotConnected = 0,
    Disconnected = 1,  // no heartbeat for more than the grace period
    SiteAccessMissing = 2,
    ConnectedIdle = 3,  // answering, not enforcing
    Connected = 4,      // answering and enforcing
};
constexpr auto enum_words(core::WordsOf<ConnectionState>) {
    return core::word_table<ConnectionState>("not_connected", "disconnected", "site_access_missing",
                                             "connected_idle", "connected");
}

// A connection answers while its last heartbeat is at most this old.
inline constexpr std::uint64_t k_heartbeat_grace_secs = 45;

// Disconnected past the grace period, else connected or connected-idle by its enforcing report.
ConnectionState connection_state(const Connection& connection);

// The listed browser a connection belongs to: the one its chosen id names (with its family's
// engine), or without a chosen id the only browser of its family; else none.
const DetectedBrowser* connection_owner(const Connection& connection,
                                        const std::vector<DetectedBrowser>& browsers);
bool connection_matches_browser(const Connection& connection, const std::vector<DetectedBrowser>& browsers,
                                std::string_view browser_id);

// The fields of `app.attribution`, one per connection.
struct ConnectionAttribution {
    std::string chosen;  // the chosen browser id, or "none"
    std::string owner;   // the id of the browser it belongs to, or "none"
    std::string_view family;
    std::uint64_t heartbeat_s = 0;
    std::uint64_t installed = 0;  // browsers in the list given

    bool operator==(const ConnectionAttribution&) const = default;
};

std::vector<ConnectionAttribution> attribute_connections(const std::vector<Connection>& connections,
                                                         const std::vector<DetectedBrowser>& browsers);

// "no extension connections", or one "[chosen id ..., reported name ..., Family -> ...]" label
// per connection joined by spaces.
std::string connections_summary(const std::vector<Connection>& connections,
                                const std::vector<DetectedBrowser>& browsers);

// The token that events carry for a browser id: "other" for the "other-" ids, else the id's
// letters and digits lower-cased, separator runs as one "-", at most 24 characters; "unknown"
// when nothing is left.
std::string browser_tag(std::string_view browser_id);

std::vector<Connection> retain_connections_unless_safari(std::vector<Connection> connections,
                                                         SafariListing listing);
// The connections that belong to the browser with this id.
std::vector<const Connection*> collect_matching_refs(const std::vector<Connection>& connections,
                                                     const std::vector<DetectedBrowser>& browsers,
                                                     std::string_view browser_id);
// The reported names of the connections that still answer.
std::vector<std::string> collect_row_names(const std::vector<Connection>& connections);

}  // namespace tamsel::shell
