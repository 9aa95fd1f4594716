/*
 * Decides which detected browser an extension connection belongs to and whether that connection
 * still answers. connection_owner holds the attribution rule, and the matching, record, summary
 * and reference functions all go through it, so a change there reaches them together. Liveness
 * depends on the heartbeat age against one grace limit. The functions keep no state, and returned
 * pointers refer to elements of the caller's vectors.
 */
#include "tamsel/shell/connections.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "tamsel/core/ascii.hpp"
#include "tamsel/core/escape.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::shell {
namespace {

// Covers the visible ASCII characters other than letters and digits. Space (0x20) lies outside the
// range, so browser_tag tests for it separately.
bool is_ascii_punctuation(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x21 && byte <= 0x7E && !core::is_ascii_alnum(c);
}

}  // namespace

// connection_owner compares engines, not families, so this mapping decides which browsers can own
// a connection.
BrowserEngine engine_of(BrowserFamily family) {
    switch (family) {
        case BrowserFamily::Firefox:
            return BrowserEngine::Gecko;
        case BrowserFamily::Chromium:
            return BrowserEngine::Chromium;
        case BrowserFamily::Safari:
            break;
    }
    return BrowserEngine::Safari;
}

std::string_view family_display_word(BrowserFamily family) {
    switch (family) {
        case BrowserFamily::Firefox:
            return "Firefox";
        case BrowserFamily::Chromium:
            return "Chromium";
        case BrowserFamily::Safari:
            break;
    }
    return "Safari";
}

ConnectionState connection_state(const Connection& connection) {
    // An age equal to the grace limit still counts as answering. browser_list and
    // collect_row_names draw the line at the same place, and the three must agree.
    if (connection.heartbeat_age_secs > k_heartbeat_grace_secs) return ConnectionState::Disconnected;
    return connection.enforcing ? ConnectionState::Connected : ConnectionState::ConnectedIdle;
}

// The result points into browsers and lasts only as long as that vector is left unchanged.
const DetectedBrowser* connection_owner(const Connection& connection,
                                        const std::vector<DetectedBrowser>& browsers) {
    const BrowserEngine engine = engine_of(connection.browser_family);
    // A chosen id is final: if no browser has both that id and the engine, the answer is null,
    // with no fallback to the guess by engine below.
    if (connection.browser_id) {
        const auto found =
            std::find_if(browsers.begin(), browsers.end(), [&](const DetectedBrowser& browser) {
                return browser.id == *connection.browser_id && browser.engine == engine;
            });
        return found == browsers.end() ? nullptr : &*found;
    }
    // The add-on's own name cannot tell two browsers of one family apart.
    const DetectedBrowser* only = nullptr;
    for (const DetectedBrowser& browser : browsers) {
        if (browser.engine != engine) continue;
        // A second browser of the engine makes the guess ambiguous. With one Gecko and one
        // Chromium browser a Firefox connection goes to the Gecko one; with two Gecko browsers it
        // goes to neither.
        if (only != nullptr) return nullptr;
        only = &browser;
    }
    return only;
}

// A connection without an owner matches no id.
bool connection_matches_browser(const Connection& connection, const std::vector<DetectedBrowser>& browsers,
                                std::string_view browser_id) {
    const DetectedBrowser* owner = connection_owner(connection, browsers);
    return owner != nullptr && owner->id == browser_id;
}

std::vector<ConnectionAttribution> attribute_connections(const std::vector<Connection>& connections,
                                                         const std::vector<DetectedBrowser>& browsers) {
    std::vector<ConnectionAttribution> out;
    out.reserve(connections.size());
    for (const Connection& connection : connections) {
        const DetectedBrowser* owner = connection_owner(connection, browsers);
        // "none" stands for a missing chosen id in the first field and for a missing owner in the
        // second. The last field is how many browsers there were to choose from.
        out.push_back({connection.browser_id.value_or("none"), owner != nullptr ? owner->id : "none",
                       core::word(connection.browser_family), connection.heartbeat_age_secs,
                       browsers.size()});
    }
    return out;
}

// Joins one bracketed part per connection with spaces, for example "[chosen id None, reported name
// Foo, Firefox -> no installed browser]".
std::string connections_summary(const std::vector<Connection>& connections,
                                const std::vector<DetectedBrowser>& browsers) {
    if (connections.empty()) return "no extension connections";
    std::string out;
    for (const Connection& connection : connections) {
        const DetectedBrowser* owner = connection_owner(connection, browsers);
        if (!out.empty()) out += ' ';
        out += fmt::format(
            "[chosen id {}, reported name {}, {} -> {}]",
            connection.browser_id ? fmt::format("Some({})", core::debug_quoted(*connection.browser_id)) : "None",
            connection.browser_name, family_display_word(connection.browser_family),
            owner != nullptr ? fmt::format("installed browser {}", owner->id) : "no installed browser");
    }
    return out;
}

std::string browser_tag(std::string_view browser_id) {
    // Ids with this prefix collapse to one word, so the rest of the id never appears in the tag.
    if (browser_id.size() >= k_other_id_prefix.size() && browser_id.starts_with(k_other_id_prefix))
        return "other";
    const std::string lowered = core::unicode_lowered(browser_id);
    std::string tag;
    // Remembers a separator until the next kept character. A run therefore becomes one hyphen, and
    // leading or trailing ones vanish: "My  Browser (Beta)" gives "my-browser-beta".
    bool separated = false;
    for (const char c : lowered) {
        if (core::is_ascii_digit(c) || core::is_ascii_lower(c)) {
            if (separated && !tag.empty()) tag += '-';
            separated = false;
            tag += c;
        } else if (c == ' ' || is_ascii_punctuation(c)) {
            separated = true;
        }
        // Every other byte belongs to a character outside ASCII, dropped without marking a separator.
    }
    // The cut can fall right after a hyphen, so trailing hyphens are stripped after it, not
    // before.
    if (tag.size() > observe::k_token_max) tag.resize(observe::k_token_max);
    while (!tag.empty() && tag.back() == '-') tag.pop_back();
    // Whatever is left must still be accepted as a token; otherwise the fixed word is used.
    if (!observe::token_from_str(tag)) return "unknown";
    return tag;
}

std::vector<Connection> retain_connections_unless_safari(std::vector<Connection> connections,
                                                         SafariListing listing) {
    // Any listing other than Shown removes the Safari connections and keeps the order of the rest.
    if (listing == SafariListing::Shown) return connections;
    std::erase_if(connections, [](const Connection& connection) {
        return connection.browser_family == BrowserFamily::Safari;
    });
    return connections;
}

// The pointers refer to elements of connections, in their order, and become invalid if that vector
// is changed or destroyed.
std::vector<const Connection*> collect_matching_refs(const std::vector<Connection>& connections,
                                                     const std::vector<DetectedBrowser>& browsers,
                                                     std::string_view browser_id) {
    std::vector<const Connection*> out;
    for (const Connection& connection : connections) {
        if (connection_matches_browser(connection, browsers, browser_id)) out.push_back(&connection);
    }
    return out;
}

// Gives the reported names of connections that still answer; repeated names are kept.
std::vector<std::string> collect_row_names(const std::vector<Connection>& connections) {
    std::vector<std::string> names;
    for (const Connection& connection : connections) {
        if (connection.heartbeat_age_secs <= k_heartbeat_grace_secs) names.push_back(connection.browser_name);
    }
    return names;
}

}  // namespace tamsel::shell
