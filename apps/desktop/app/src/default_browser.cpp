/*
 * Matches the system's answer about the default browser with the installed browsers, and logs the
 * outcome only when it changes.
 */
#include "tamsel/desktop/app/default_browser.hpp"

#include <algorithm>

#include "tamsel/observe/events.hpp"
#include "tamsel/shell/connections.hpp"

namespace tamsel::desktop {

DefaultBrowserResolution resolve_default_browser(const shell::DefaultBrowser& answer,
                                                 const std::vector<shell::DetectedBrowser>& browsers) {
    const bool named = answer.kind == shell::DefaultBrowserKind::Listed ||
                       answer.kind == shell::DefaultBrowserKind::Unlisted;
    const bool listed =
        std::ranges::any_of(browsers, [&](const auto& browser) { return browser.id == answer.id; });
    // Both are needed: a kind that names a browser, and its id among the scanned ones. Otherwise
    // the result carries no id.
    if (!named || !listed) return DefaultBrowserResolution{.kind = "unknown"};
    return DefaultBrowserResolution{
        .kind = answer.kind == shell::DefaultBrowserKind::Listed ? "listed" : "unlisted", .id = answer.id};
}

void note_default_browser(const DefaultBrowserResolution& resolution, std::optional<LoggedDefault>& logged) {
    LoggedDefault now{std::string(resolution.kind), resolution.id};
    // The kind is compared too, so the same id going from "unlisted" to "listed" is logged again.
    if (logged == now) return;
    // browser_tag answers "unknown" for an id with nothing left to show.
    observe::emit_app_default_browser(resolution.kind,
                                      resolution.id ? shell::browser_tag(*resolution.id) : "unknown");
    logged = std::move(now);
}

}  // namespace tamsel::desktop
