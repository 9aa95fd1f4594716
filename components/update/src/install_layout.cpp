#include "tamsel/update/install_layout.hpp"

#include <system_error>

#include "tamsel/update/cycle.hpp"
#include "tamsel/updater/job.hpp"

namespace tamsel::update {

InstallLayout resolve_install_layout(const std::filesystem::path& program_folder,
                                     std::shared_ptr<platform::Registry> registry) {
    std::error_code error;
    const bool development =
        std::filesystem::symlink_status(program_folder / kDevStageMarker, error).type() !=
            std::filesystem::file_type::not_found &&
        !error;
    InstallLayout layout;
    layout.kind = development ? LayoutKind::Development : LayoutKind::Installed;
    layout.program = shell::normalize_lexically(program_folder / updater::desktop_file_name());
    layout.startup_value_name =
        std::string(development ? shell::k_startup_value_name_dev : shell::k_startup_value_name);
    layout.startup_command = shell::startup_command(program_folder, updater::desktop_file_name());
    layout.registry_reader = shell::registry_reader(registry);
    layout.files = shell::system_file_system();
    auto everything = std::make_shared<shell::RegistryBrowserSource>(layout.registry_reader, layout.files);
    layout.browsers =
        std::make_shared<shell::FilteredBrowserSource>(everything, shell::SafariListing::Hidden);
    layout.default_browser =
        std::make_shared<shell::RegistryDefaultBrowser>(layout.registry_reader, layout.browsers);
    layout.startup = std::make_shared<shell::RegistryStartup>(std::move(registry), layout.startup_value_name,
                                                              layout.startup_command);
    layout.launcher = std::make_shared<shell::SystemLauncher>();
    return layout;
}

}  // namespace tamsel::update
