#pragma once
// Browser discovery from what the desktop itself knows: the desktop entries of the installed
// programs in the data folders' `applications` folders, and the user's default handler of web
// links in the `mimeapps.list` files, as xdg-settings reads them. Each entry's program is the
// first word of its Exec line (no shell), found on PATH when it is a bare name, with its symbolic
// links resolved; behind `env` it is the first word that is no variable or option, and behind
// `flatpak run` the application's id (Snap and Flatpak export their entries this way). What cannot be read (a broken, huge or binary entry, unbalanced quotes, a
// missing program, a link loop) drops that entry and is recorded; nothing fails outward.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/platform/folders.hpp"
#include "tamsel/shell/discovery.hpp"
#include "tamsel/shell/launcher.hpp"
#include "tamsel/shell/ports.hpp"

namespace tamsel::shell {

// The folders of the XDG base directories that discovery and the autostart entry read, in order of
// precedence (the user's own first).
struct XdgFolders {
    std::filesystem::path data_home;                  // XDG_DATA_HOME, else ~/.local/share
    std::vector<std::filesystem::path> data_dirs;     // XDG_DATA_DIRS, else /usr/local/share:/usr/share
    std::filesystem::path config_home;                // XDG_CONFIG_HOME, else ~/.config
    std::vector<std::filesystem::path> config_dirs;   // XDG_CONFIG_DIRS, else /etc/xdg
    std::vector<std::string> desktops;                // XDG_CURRENT_DESKTOP, lower-cased
    std::vector<std::filesystem::path> program_path;  // PATH, for Exec lines with a bare name

    bool operator==(const XdgFolders&) const = default;
};

// Relative entries of the list variables are ignored, as the base directory rules say. None
// when the user has no home folder (and no absolute XDG_DATA_HOME and XDG_CONFIG_HOME).
std::optional<XdgFolders> xdg_folders(const platform::EnvironmentLookup& environment);

// This platform's program names for the known programs' stems; a name outside the table is a
// program the known table does not hold (its own file name is tried next).
struct PlatformProgram {
    std::string_view name;
    std::string_view stem;
};

inline constexpr std::array<PlatformProgram, 34> k_platform_programs{{
    {"google-chrome", "chrome"},
    {"google-chrome-stable", "chrome"},
    {"google-chrome-beta", "chrome"},
    {"google-chrome-unstable", "chrome"},
    {"google-chrome-canary", "chrome"},
    {"chrome", "chrome"},
    {"microsoft-edge", "msedge"},
    {"microsoft-edge-stable", "msedge"},
    {"microsoft-edge-beta", "msedge"},
    {"microsoft-edge-dev", "msedge"},
    {"msedge", "msedge"},
    {"brave-browser", "brave"},
    {"brave-browser-stable", "brave"},
    {"brave-browser-beta", "brave"},
    {"brave-browser-nightly", "brave"},
    {"brave", "brave"},
    {"vivaldi", "vivaldi"},
    {"vivaldi-stable", "vivaldi"},
    {"vivaldi-snapshot", "vivaldi"},
    {"opera", "opera"},
    {"opera-beta", "opera"},
    {"chromium", "chromium"},
    {"chromium-browser", "chromium"},
    {"thorium-browser", "thorium"},
    {"yandex-browser", "yandex"},
    {"yandex-browser-stable", "yandex"},
    {"firefox", "firefox"},
    {"firefox-esr", "firefox"},
    {"firefox-developer-edition", "firefox"},
    {"zen-browser", "zen"},
    {"librewolf", "librewolf"},
    {"waterfox", "waterfox"},
    {"floorp", "floorp"},
    {"mullvad-browser", "mullvadbrowser"},
}};

// The known table's stem for this platform's program name (a file name), or none.
std::optional<std::string_view> platform_stem(std::string_view program_name);

// The stems of the browsers that Flathub publishes, by application id.
inline constexpr std::array<PlatformProgram, 15> k_flatpak_programs{{
    {"com.google.Chrome", "chrome"},
    {"com.google.ChromeDev", "chrome"},
    {"com.microsoft.Edge", "msedge"},
    {"com.brave.Browser", "brave"},
    {"com.vivaldi.Vivaldi", "vivaldi"},
    {"com.opera.Opera", "opera"},
    {"org.chromium.Chromium", "chromium"},
    {"io.github.ungoogled_software.ungoogled_chromium", "chromium"},
    {"ru.yandex.Browser", "yandex"},
    {"org.mozilla.firefox", "firefox"},
    {"app.zen_browser.zen", "zen"},
    {"io.gitlab.librewolf-community", "librewolf"},
    {"net.waterfox.waterfox", "waterfox"},
    {"one.ablaze.floorp", "floorp"},
    {"net.mullvad.MullvadBrowser", "mullvadbrowser"},
}};

// The stem of a Flatpak application id, or none.
std::optional<std::string_view> flatpak_stem(std::string_view application_id);

// An entry that names a browser: its desktop file id and what discovery makes of it.
struct DesktopBrowser {
    std::string desktop_id;  // the path below `applications` with "/" as "-"
    DetectedBrowser browser;
    std::string exec{};                 // the Exec value, string escapes undone
    std::optional<std::string> icon{};  // Icon, for Exec's %i
    std::filesystem::path entry{};      // the entry's file, for Exec's %k
};

// Every browser of the applications folders, one per desktop file id (the folder of higher
// precedence holds it), in the folders' order. Recorded and skipped: what cannot be read.
std::vector<DesktopBrowser> desktop_browsers(const XdgFolders& folders, const FileSystem& files);

// The desktop file ids that the mimeapps.list files name as the default for the type, in order
// of precedence, the files of the current desktops before the general one in each folder.
std::vector<std::string> default_handler_ids(const XdgFolders& folders, const FileSystem& files,
                                             std::string_view type);

class DesktopEntryBrowserSource final : public BrowserSource {
public:
    DesktopEntryBrowserSource(XdgFolders folders, std::shared_ptr<const FileSystem> files)
        : m_folders(std::move(folders)), m_files(std::move(files)) {}
    std::vector<DetectedBrowser> installed_browsers() const override;

private:
    XdgFolders m_folders;
    std::shared_ptr<const FileSystem> m_files;
};

// A discovered browser starts through its entry's Exec line, with the field codes expanded for
// the address and the line's first word found as discovery finds it; a program no entry names
// has no command here.
class DesktopEntryCommands final : public BrowserCommands {
public:
    DesktopEntryCommands(XdgFolders folders, std::shared_ptr<const FileSystem> files)
        : m_folders(std::move(folders)), m_files(std::move(files)) {}
    std::optional<UrlCommand> command_for(const std::filesystem::path& program, std::string_view url) const override;

private:
    XdgFolders m_folders;
    std::shared_ptr<const FileSystem> m_files;
};

// The handler of https links (else http links): the first named entry that is installed, matched
// to a listed browser by its program.
class DesktopEntryDefaultBrowser final : public DefaultBrowserSource {
public:
    DesktopEntryDefaultBrowser(XdgFolders folders, std::shared_ptr<const FileSystem> files,
                               std::shared_ptr<const BrowserSource> browsers)
        : m_folders(std::move(folders)), m_files(std::move(files)), m_browsers(std::move(browsers)) {}
    DefaultBrowser default_browser() const override;

private:
    XdgFolders m_folders;
    std::shared_ptr<const FileSystem> m_files;
    std::shared_ptr<const BrowserSource> m_browsers;
};

}  // namespace tamsel::shell
