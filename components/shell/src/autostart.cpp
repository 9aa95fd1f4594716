// Start with the computer through the user's XDG autostart entry.
#include "tamsel/shell/autostart.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/shell/desktop_entry.hpp"
#include "tamsel/shell/ports.hpp"

namespace tamsel::shell {
namespace {

namespace fs = std::filesystem;

StartupError file_failure(int os_error, StartupOperation operation) {
    return StartupError{std::generic_category().message(os_error), os_error, operation};
}

// The lines both of the program's desktop entries begin with: the application, its name, the
// comment, the icon and the command, run without a terminal.
std::string entry_head(std::string_view name, std::string_view icon, std::string_view exec) {
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name={}\n"
        "Comment={}\n"
        "Icon={}\n"
        "Exec={}\n"
        "Terminal=false\n",
        name, k_entry_comment, icon, exec);
}

}  // namespace

fs::path autostart_folder(const fs::path& config_home) { return config_home / "autostart"; }

// The value names are plain words, so the Name line needs no escapes.
// The icon names and the comment are fixed words too.
std::string autostart_entry_text(std::string_view value_name, const fs::path& program, std::string_view icon) {
    return entry_head(value_name, icon, exec_value_for(program.native())) + "X-GNOME-Autostart-enabled=true\n";
}

std::string desktop_entry_file(const AppIdentity& identity) { return std::string(identity.app_id) + ".desktop"; }

std::string application_entry_text(const AppIdentity& identity, std::string_view display_name,
                                   std::string_view program) {
    return entry_head(display_name, icon_name(identity), exec_value_for(program)) +
           fmt::format("Categories={}\nStartupNotify=true\nStartupWMClass={}\n", k_entry_categories,
                       window_class(identity));
}

AutostartStartup::AutostartStartup(fs::path folder, std::string value_name, fs::path program, std::string icon)
    : m_folder(std::move(folder)),
      m_entry(m_folder / (value_name + ".desktop")),
      m_value_name(std::move(value_name)),
      m_program(std::move(program)),
      m_icon(std::move(icon)) {}

Result<LoginItemState, StartupError> AutostartStartup::read() {
    std::error_code error;
    const fs::file_status status = fs::status(m_entry, error);
    if (error || !fs::exists(status)) {
        if (!error || error == std::errc::no_such_file_or_directory) return LoginItemState::NotRegistered;
        return fail(file_failure(error.value(), StartupOperation::Read));
    }
    // A folder, a pipe or an outsized file under this name is no entry of this program's; reading
    // a pipe would never end.
    if (!fs::is_regular_file(status) || fs::file_size(m_entry, error) > k_read_text_limit || error)
        return LoginItemState::RegisteredElsewhere;
    auto text = platform::read_whole_file(m_entry);
    if (!text) {
        if (text.error() == ENOENT) return LoginItemState::NotRegistered;
        return fail(file_failure(text.error(), StartupOperation::Read));
    }
    auto entry = read_desktop_entry(*text);
    if (!entry) return LoginItemState::RegisteredElsewhere;
    if (entry->flag("Hidden") ||
        entry->raw("X-GNOME-Autostart-enabled") == std::optional<std::string_view>("false"))
        return LoginItemState::NeedsApproval;
    const std::optional<std::string> exec = entry->text("Exec");
    if (!exec) return LoginItemState::RegisteredElsewhere;
    auto arguments = exec_arguments(*exec);
    if (!arguments || arguments->size() != 1 || arguments->front() != m_program.native())
        return LoginItemState::RegisteredElsewhere;
    return LoginItemState::Enabled;
}

Result<void, StartupError> AutostartStartup::enable() {
    std::error_code error;
    fs::create_directories(m_folder, error);
    if (error) return fail(file_failure(error.value(), StartupOperation::Enable));
    auto written =
        platform::replace_file_atomically(m_entry, autostart_entry_text(m_value_name, m_program, m_icon));
    if (!written)
        return fail(StartupError{written.error().message,
                                 written.error().os_error != 0 ? written.error().os_error : EIO,
                                 StartupOperation::Enable});
    return {};
}

Result<void, StartupError> AutostartStartup::disable() {
    std::error_code error;
    fs::remove(m_entry, error);
    if (error && error != std::errc::no_such_file_or_directory)
        return fail(file_failure(error.value(), StartupOperation::Disable));
    return {};
}

}  // namespace tamsel::shell
