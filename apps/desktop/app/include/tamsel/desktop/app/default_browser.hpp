#pragma once
// Which discovered browser the system opens links with, as the browser list marks it, and the one
// log line that says so each time the answer changes.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamsel/shell/discovery.hpp"

namespace tamsel::desktop {

struct DefaultBrowserResolution {
    std::string_view kind{};          // "listed", "unlisted" or "unknown"
    std::optional<std::string> id{};  // a browser of the list

    bool operator==(const DefaultBrowserResolution&) const = default;
};

// The answer's id counts only when it names a browser of the list.
[[nodiscard]] DefaultBrowserResolution resolve_default_browser(
    const shell::DefaultBrowser& answer, const std::vector<shell::DetectedBrowser>& browsers);

// The (kind, id) last written with `app.default_browser`.
using LoggedDefault = std::pair<std::string, std::optional<std::string>>;

// Logs the resolution when it differs from `logged`, and remembers it.
void note_default_browser(const DefaultBrowserResolution& resolution, std::optional<LoggedDefault>& logged);

}  // namespace tamsel::desktop
