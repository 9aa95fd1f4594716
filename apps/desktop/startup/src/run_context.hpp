#pragma once
// What one run of the program has settled before it dispatches, shared by the modes.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "tamsel/desktop/startup/folders.hpp"
#include "tamsel/desktop/startup/options.hpp"
#include "tamsel/desktop/startup/run.hpp"
#include "tamsel/observe/init.hpp"
#include "tamsel/platform/registry.hpp"
#include "tamsel/shell/discovery.hpp"
#include "tamsel/shell/launcher.hpp"
#include "tamsel/shell/startup.hpp"

namespace tamsel::desktop::startup {

struct RunContext {
    RunPorts& ports;
    Options options{};
    Folders folders{};
    std::filesystem::path program_dir{};
    RunKind kind = RunKind::Installed;
    std::shared_ptr<observe::ObserveGuard> guard{};
    // Start-up messages also go to standard error unless the event records own a run folder.
    bool messages_to_stderr = true;

    void message(std::string_view text) const;
};

// The system-facing services of the install layout.
struct SystemServices {
    std::shared_ptr<platform::Registry> registry{};  // none without a per-user folder
    std::shared_ptr<shell::BrowserSource> browsers{};
    std::shared_ptr<shell::DefaultBrowserSource> default_browser{};
    std::shared_ptr<shell::StartupRegistration> startup{};  // none without a registry
    std::string startup_value_name{};
    std::shared_ptr<shell::Launcher> launcher{};
};

[[nodiscard]] SystemServices system_services(const RunContext& context);

}  // namespace tamsel::desktop::startup
