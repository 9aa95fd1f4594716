#pragma once
// Starting with the computer the way this desktop does it: an entry in the user's XDG autostart
// folder (`$XDG_CONFIG_HOME/autostart`), named after the start-with-the-computer value name, whose
// Exec line is the program's full path alone. The user's own switch-off is the entry kept but
// turned off (`Hidden=true`, or `X-GNOME-Autostart-enabled=false` as GNOME's settings write it).

#include <filesystem>
#include <string>
#include <string_view>

#include "tamsel/shell/app_identity.hpp"
#include "tamsel/shell/startup.hpp"

namespace tamsel::shell {

// The autostart folder below the user's configuration base folder.
std::filesystem::path autostart_folder(const std::filesystem::path& config_home);

// The entry the enable writes for the program, with the application's comment and its icon by
// the icon theme's name (app_identity.hpp).
std::string autostart_entry_text(std::string_view value_name, const std::filesystem::path& program,
                                 std::string_view icon = icon_name(k_installed_identity));

// Holds no lock; the file is the state. Failures carry the errno as their code.
class AutostartStartup final : public StartupRegistration {
public:
    AutostartStartup(std::filesystem::path folder, std::string value_name, std::filesystem::path program,
                     std::string icon = std::string(icon_name(k_installed_identity)));

    // Not registered without the entry; needs approval when it is switched off; enabled when its
    // Exec runs exactly the program with no arguments; registered elsewhere otherwise.
    Result<LoginItemState, StartupError> read() override;
    // Writes the entry (replacing one that is switched off or runs another program).
    Result<void, StartupError> enable() override;
    // Removes the entry; none is not an error.
    Result<void, StartupError> disable() override;

    const std::filesystem::path& entry_path() const { return m_entry; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_entry;
    std::string m_value_name;
    std::filesystem::path m_program;
    std::string m_icon;
};

}  // namespace tamsel::shell
