#pragma once
// One script per scene: what it loads into the demonstration backend, which browsers it
// discovers, which services it replaces, and the commands it runs on the built App. Items a
// script does not name stay as a new FakeControl and a new App have them.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tamsel/control/records.hpp"
#include "tamsel/control/status.hpp"
#include "tamsel/desktop/app/app_command.hpp"
#include "tamsel/shell/discovery.hpp"
#include "tamsel/shell/settings.hpp"

namespace tamsel::desktop::preview {

enum class StartupScript : std::uint8_t {
    Recording = 0,      // not registered, nothing fails
    Failing = 1,        // enable and disable fail with "access denied"
    NeedsApproval = 2,  // a login-item service that reports the user's approval outstanding
};

struct ServerScript {
    bool up = true;
    std::uint16_t port = 0;
};

struct SiteScript {
    std::vector<control::SiteRow> sites;  // sorted newest first before they are loaded
    std::vector<control::OutdatedBrowser> notices;
};

struct SceneScript {
    std::string_view id;
    shell::OnboardingState onboarding{};
    std::optional<std::vector<control::ModelState>> models{};
    std::optional<std::vector<control::Connection>> connections{};
    std::optional<control::ControlStatus> status{};
    std::optional<ServerScript> server{};
    std::optional<SiteScript> sites{};
    std::optional<std::vector<shell::DetectedBrowser>> discovered{};  // the whole list, in place of the four
    std::vector<shell::DetectedBrowser> extra_discovered{};           // after the four
    std::optional<std::string_view> simulation{};
    std::optional<std::string_view> default_browser{};
    std::vector<AppCommand> commands{};
    std::optional<std::uint64_t> clock_advance_secs{};
    bool launcher_fails = false;
    StartupScript startup = StartupScript::Recording;
};

// The scripts of every id without the Mac suffix, in table order.
[[nodiscard]] std::span<const SceneScript> scene_scripts();

}  // namespace tamsel::desktop::preview
