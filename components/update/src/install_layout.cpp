#include "tamsel/update/install_layout.hpp"

#include <system_error>

#include "tamsel/shell/autostart.hpp"
#include "tamsel/update/cycle.hpp"
#include "tamsel/updater/job.hpp"

namespace tamsel::update {

namespace {

// Without a registry there is no choice of default browser to read.
class NoDefaultBrowser final : public shell::DefaultBrowserSource {
public:
    shell::DefaultBrowser default_browser() const override { return {}; }
};

}  // namespace

// An empty folder is refused first, because the marker would otherwise be looked up in the working
// directory. A marker that cannot be examined counts as absent, since the error is not passed on.
bool dev_stage_marker_in(const std::filesystem::path& folder) {
    std::error_code error;
    return !folder.empty() && std::filesystem::is_regular_file(folder / kDevStageMarker, error);
}

InstallLayout resolve_install_layout(const std::filesystem::path& program_folder,
                                     std::shared_ptr<platform::Registry> registry,
                                     std::optional<shell::XdgFolders> desktop) {
    const bool development = dev_stage_marker_in(program_folder);
    InstallLayout layout;
    layout.kind = development ? LayoutKind::Development : LayoutKind::Installed;
    layout.program = shell::normalize_lexically(program_folder / updater::desktop_file_name());
    // Development has its own value name, so its startup entry does not overwrite that of an
    // installed program.
    layout.startup_value_name =
        std::string(development ? shell::k_startup_value_name_dev : shell::k_startup_value_name);
    layout.startup_command = shell::startup_command(program_folder, updater::desktop_file_name());
    layout.files = shell::system_file_system();
    layout.launcher = std::make_shared<shell::SystemLauncher>();
    if (registry) layout.registry_reader = shell::registry_reader(registry);
    // Desktop folders win over a registry when both are given. This branch replaces the plain
    // launcher made above and uses layout.files, which must be set by then.
    if (desktop) {
        layout.launcher = std::make_shared<shell::SystemLauncher>(
            std::filesystem::path(shell::k_xdg_open),
            std::make_shared<shell::DesktopEntryCommands>(*desktop, layout.files));
        auto everything = std::make_shared<shell::DesktopEntryBrowserSource>(*desktop, layout.files);
        layout.browsers =
            std::make_shared<shell::FilteredBrowserSource>(everything, shell::SafariListing::Hidden);
        // The default browser is resolved against the filtered list, so that list has to be built
        // first.
        layout.default_browser =
            std::make_shared<shell::DesktopEntryDefaultBrowser>(*desktop, layout.files, layout.browsers);
        layout.startup = std::make_shared<shell::AutostartStartup>(
            shell::autostart_folder(desktop->config_home), layout.startup_value_name, layout.program,
            std::string(shell::icon_name(development ? shell::k_development_identity
                                                     : shell::k_installed_identity)));
        return layout;
    }
    // With neither source, the browser list is empty and no startup is set on this path.
    if (!registry) {
        layout.browsers = std::make_shared<shell::FixedBrowserSource>(std::vector<shell::DetectedBrowser>{});
        layout.default_browser = std::make_shared<NoDefaultBrowser>();
        return layout;
    }
    auto everything = std::make_shared<shell::RegistryBrowserSource>(layout.registry_reader, layout.files);
    layout.browsers =
        std::make_shared<shell::FilteredBrowserSource>(everything, shell::SafariListing::Hidden);
    layout.default_browser =
        std::make_shared<shell::RegistryDefaultBrowser>(layout.registry_reader, layout.browsers);
    // This is the last use of registry, so it can be moved here; the reader was made from it
    // earlier.
    layout.startup = std::make_shared<shell::RegistryStartup>(std::move(registry), layout.startup_value_name,
                                                              layout.startup_command);
    return layout;
}

}  // namespace tamsel::update
