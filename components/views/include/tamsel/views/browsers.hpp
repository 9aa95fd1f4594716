#pragma once
// The browsers view's pure pieces on top of the browser rows: the reported names of the
// connections, the store steps of a connect card, and the unlisted-browser flow's engine choice and
// steps.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/shell/browser_rows.hpp"
#include "tamsel/shell/other_browser.hpp"
#include "tamsel/views/view_model.hpp"

namespace tamsel::views {

// The reported browser name of each connection, in order.
std::vector<std::string> connection_browser_names(const std::vector<shell::Connection>& connections);

struct StoreSteps {
    std::array<std::string_view, 3> steps{};
    std::optional<std::string_view> note_key;
    bool operator==(const StoreSteps&) const = default;
};

// Firefox's store steps for a Gecko row; else the Chrome Web Store steps, with Edge's note for
// the ids of the "msedge" family ("msedge", "msedge-beta", ...).
StoreSteps store_steps(const shell::BrowserRow& row);

// Chromium then Gecko; the chosen one (if any) selected.
std::vector<EngineOption> engine_options(std::optional<BrowserEngine> chosen);

enum class ConnectError : std::uint8_t { NoProgram = 0, LaunchFailed = 1, NoLocalService = 2, None = 3 };

// Where the unlisted-browser flow's connection attempt stands.
struct OtherFlowState {
    ConnectPhase phase = ConnectPhase::Instructions;
    std::optional<std::uint64_t>
        issued_at;  // Unix seconds the connect page address was issued, while waiting
    ConnectError error = ConnectError::None;
    bool operator==(const OtherFlowState&) const = default;
};

struct OtherBrowserInput {
    bool steps_requested = false;
    std::optional<BrowserEngine> chosen;  // Chromium or Gecko; none before a choice
    std::optional<OtherFlowState> flow;
    std::optional<std::string> address;  // the connect page address
    shell::StoreLinks store_links;
};

OtherBrowserView other_browser_view(const OtherBrowserInput& input);

}  // namespace tamsel::views
