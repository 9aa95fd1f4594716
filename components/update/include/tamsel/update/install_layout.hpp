#pragma once
// How the running copy is installed, told from the folder of its program file, and the services of
// the shell that depend on it, built once at start-up and handed to the App controller.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/platform/registry.hpp"
#include "tamsel/shell/desktop_discovery.hpp"
#include "tamsel/shell/discovery.hpp"
#include "tamsel/shell/launcher.hpp"
#include "tamsel/shell/ports.hpp"
#include "tamsel/shell/startup.hpp"

namespace tamsel::update {

// The file that marks a development build's program folder.
inline constexpr std::string_view kDevStageMarker = "dev-stage.marker";

enum class LayoutKind : std::uint8_t { Installed = 0, Development = 1 };

struct InstallLayout {
    LayoutKind kind = LayoutKind::Installed;
    std::filesystem::path program;   // the desktop program's file, normalised without the disk
    std::string startup_value_name;  // the start-with-the-computer entry's name
    std::string startup_command;     // its command: the program in double quotes

    std::shared_ptr<shell::RegistryReader> registry_reader;  // none without a registry
    std::shared_ptr<shell::FileSystem> files;
    std::shared_ptr<shell::BrowserSource> browsers;  // without Safari
    std::shared_ptr<shell::DefaultBrowserSource> default_browser;
    std::shared_ptr<shell::StartupRegistration> startup;  // none without a registry or desktop folders
    std::shared_ptr<shell::Launcher> launcher;
};

// Whether the file "dev-stage.marker" lies in the folder (an empty folder has none).
[[nodiscard]] bool dev_stage_marker_in(const std::filesystem::path& folder);

// Development when the marker lies in `program_folder`, installed otherwise. With the desktop's
// folders, browsers come from its desktop entries and start with the computer is its autostart
// entry; without them both come from the registry, and without a registry either (no per-user
// folder) no browser is found and there is no registration. Cannot fail.
[[nodiscard]] InstallLayout resolve_install_layout(const std::filesystem::path& program_folder,
                                                   std::shared_ptr<platform::Registry> registry,
                                                   std::optional<shell::XdgFolders> desktop = std::nullopt);

}  // namespace tamsel::update
