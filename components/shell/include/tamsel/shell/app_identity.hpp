#pragma once
// The names the desktop program is known by to the system, one set per kind of run. The
// application id is the one name that ties the program together on a Linux desktop: the window's
// class (WM_CLASS and the Wayland app id), the installed desktop entry's file name and therefore
// the notifications' `desktop-entry` hint, the icon's name in the hicolor theme, and the tray
// item's id all are this id. The window, the tray, the notifications, the autostart entry and the
// build's desktop entry all take it from here.

#include <string>
#include <string_view>

namespace tamsel::shell {

struct AppIdentity {
    std::string_view app_id;
    std::string_view user_model_id;
    std::string_view display_name_key;  // a copy catalog key
    std::string_view startup_value_name;

    bool operator==(const AppIdentity&) const = default;
};

inline constexpr AppIdentity k_installed_identity{"app.tamsel.desktop", "Tamsel.Desktop", "app.name", "Tamsel"};
inline constexpr AppIdentity k_development_identity{"app.tamsel.desktop.dev", "Tamsel.Desktop.Dev", "app.name.dev",
                                                    "TamselDev"};

// The icon's name in the icon theme: the application id.
[[nodiscard]] constexpr std::string_view icon_name(const AppIdentity& identity) { return identity.app_id; }
// The window's class, which the desktop entry's StartupWMClass names: the application id.
[[nodiscard]] constexpr std::string_view window_class(const AppIdentity& identity) { return identity.app_id; }
// "app.tamsel.desktop.desktop": the file name of the application's desktop entry, whose name
// without ".desktop" notifications give as their `desktop-entry` hint.
[[nodiscard]] std::string desktop_entry_file(const AppIdentity& identity);

// What the desktop entries say of the program (Comment) and where it belongs in a menu.
inline constexpr std::string_view k_entry_comment = "Keeps unwanted sexual images off web pages";
inline constexpr std::string_view k_entry_categories = "Utility;";

// The application's desktop entry: the program run by its full path, the icon by its theme name,
// the window's class.
[[nodiscard]] std::string application_entry_text(const AppIdentity& identity, std::string_view display_name,
                                                 std::string_view program);

}  // namespace tamsel::shell
