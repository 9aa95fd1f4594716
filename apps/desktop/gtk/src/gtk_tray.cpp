// The tray as a status notifier item through libayatana-appindicator: the badged mark as a PNG file
// the host reads by path, the title as the item's tooltip, and a GTK menu exported over D-Bus.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>

#include "tamsel/desktop/gtk_layer.hpp"
#include "tamsel/icon/render.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/platform/atomic_file.hpp"

namespace tamsel::desktop::gtk {

namespace {

constexpr const char* k_watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* k_watcher_path = "/StatusNotifierWatcher";

// FNV-1a over the pixels: the same picture keeps its file name, another gets a new one, so that
// a host that caches icons by name sees the change.
std::uint64_t pixel_hash(const icon::RgbaImage& image) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const std::uint8_t byte : image.pixels) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    return hash ^ image.size;
}

struct ItemAction {
    std::string id;
    std::function<void(TrayAction)>* on_action;
};

}  // namespace

struct AppIndicatorTray::State {
    std::filesystem::path folder;
    std::string id;
    std::function<void(TrayAction)> on_action;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;  // held: the indicator keeps its own reference too
    std::optional<std::filesystem::path> icon{};
    bool host_checked = false;
};

namespace {

void on_item_activate(GtkMenuItem*, gpointer data) {
    const auto* item = static_cast<ItemAction*>(data);
    if (const auto action = tray_action_from_id(item->id); action && *item->on_action) (*item->on_action)(*action);
}

void forget_item(gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }

void fill_menu(GtkMenuShell* shell, const TrayMenu& menu, std::function<void(TrayAction)>* on_action) {
    for (const TrayMenuItem& entry : menu) {
        GtkWidget* item = nullptr;
        switch (entry.kind) {
            case TrayMenuItem::Kind::Separator:
                item = gtk_separator_menu_item_new();
                break;
            case TrayMenuItem::Kind::Text:
                item = gtk_menu_item_new_with_label(entry.text.c_str());
                gtk_widget_set_sensitive(item, FALSE);
                break;
            case TrayMenuItem::Kind::Action:
                item = gtk_menu_item_new_with_label(entry.text.c_str());
                gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
                g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate),
                                      new ItemAction{entry.id, on_action}, forget_item, GConnectFlags{});
                break;
            case TrayMenuItem::Kind::Submenu: {
                item = gtk_menu_item_new_with_label(entry.text.c_str());
                GtkWidget* children = gtk_menu_new();
                fill_menu(GTK_MENU_SHELL(children), entry.children, on_action);
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), children);
                break;
            }
        }
        gtk_widget_show(item);
        gtk_menu_shell_append(shell, item);
    }
}

// Without a host nothing shows the item; the window is still reached by starting the program again.
void report_no_host(std::string text) {
    observe::emit_app_step_failed("tray_host", observe::cause_from_display("tray", "no_host", std::move(text)));
}

void on_host_answer(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
        report_no_host(std::string("no status notifier watcher answers: ") +
                       (error != nullptr ? error->message : "no reply"));
        if (error != nullptr) g_error_free(error);
        return;
    }
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    const bool registered = inner != nullptr && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) &&
                            g_variant_get_boolean(inner) != FALSE;
    if (inner != nullptr) g_variant_unref(inner);
    g_variant_unref(reply);
    if (!registered) report_no_host("the status notifier watcher has no host");
}

// Asks the session bus once, without waiting, whether a host shows status notifier items.
void check_host() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        report_no_host(std::string("no session bus: ") + (error != nullptr ? error->message : "unknown"));
        if (error != nullptr) g_error_free(error);
        return;
    }
    g_dbus_connection_call(bus, k_watcher_name, k_watcher_path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", k_watcher_name, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, on_host_answer,
                           nullptr);
    g_object_unref(bus);
}

Result<std::filesystem::path, std::string> write_icon(const std::filesystem::path& folder,
                                                      const icon::RgbaImage& image) {
    if (image.size == 0 || image.pixels.size() != std::size_t{image.size} * image.size * 4)
        return fail(std::string("the icon's pixels do not make a square"));
    auto png = icon::encode_png(image.size, image.size, image.pixels);
    if (!png) return fail("the icon cannot be encoded: " + icon::to_string(png.error()));
    char name[64];
    std::snprintf(name, sizeof name, "tray-%016llx.png", static_cast<unsigned long long>(pixel_hash(image)));
    const std::filesystem::path path = folder / name;
    std::error_code exists;
    if (std::filesystem::exists(path, exists)) return path;
    std::filesystem::create_directories(folder, exists);
    auto written = platform::replace_file_atomically(
        path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
    if (!written) return fail("the icon file cannot be written: " + written.error().message);
    return path;
}

}  // namespace

AppIndicatorTray::AppIndicatorTray(std::filesystem::path icon_folder, std::string id,
                                   std::function<void(TrayAction)> on_action)
    : m_state(std::make_shared<State>()) {
    m_state->folder = std::move(icon_folder);
    m_state->id = std::move(id);
    m_state->on_action = std::move(on_action);
}

AppIndicatorTray::~AppIndicatorTray() {
    if (m_state->indicator != nullptr) {
        app_indicator_set_status(m_state->indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(m_state->indicator);
    }
    if (m_state->menu != nullptr) g_object_unref(m_state->menu);
}

Result<void, std::string> AppIndicatorTray::create(const TrayMenu& menu, const std::string& tooltip,
                                                   const icon::RgbaImage& icon) {
    if (m_state->indicator != nullptr) return fail(std::string("the tray icon exists already"));
    auto file = write_icon(m_state->folder, icon);
    if (!file) return fail(std::move(file).error());
    m_state->icon = *file;
    m_state->indicator = app_indicator_new(m_state->id.c_str(), file->c_str(),
                                           APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (m_state->indicator == nullptr) return fail(std::string("the status notifier item cannot be made"));
    app_indicator_set_title(m_state->indicator, tooltip.c_str());
    if (auto set = set_menu(menu); !set) return set;
    app_indicator_set_status(m_state->indicator, APP_INDICATOR_STATUS_ACTIVE);
    if (!m_state->host_checked) {
        m_state->host_checked = true;
        check_host();
    }
    return {};
}

Result<void, std::string> AppIndicatorTray::set_menu(const TrayMenu& menu) {
    if (m_state->indicator == nullptr) return fail(std::string("the tray icon does not exist"));
    GtkWidget* shell = gtk_menu_new();
    g_object_ref_sink(shell);
    fill_menu(GTK_MENU_SHELL(shell), menu, &m_state->on_action);
    app_indicator_set_menu(m_state->indicator, GTK_MENU(shell));
    if (m_state->menu != nullptr) {
        gtk_widget_destroy(m_state->menu);
        g_object_unref(m_state->menu);
    }
    m_state->menu = shell;
    return {};
}

Result<void, std::string> AppIndicatorTray::set_icon(const icon::RgbaImage& icon) {
    if (m_state->indicator == nullptr) return fail(std::string("the tray icon does not exist"));
    auto file = write_icon(m_state->folder, icon);
    if (!file) return fail(std::move(file).error());
    m_state->icon = *file;
    const char* title = app_indicator_get_title(m_state->indicator);
    app_indicator_set_icon_full(m_state->indicator, file->c_str(), title != nullptr ? title : "");
    return {};
}

Result<void, std::string> AppIndicatorTray::set_tooltip(const std::string& tooltip) {
    if (m_state->indicator == nullptr) return fail(std::string("the tray icon does not exist"));
    app_indicator_set_title(m_state->indicator, tooltip.c_str());
    return {};
}

std::optional<std::filesystem::path> AppIndicatorTray::icon_file() const { return m_state->icon; }

}  // namespace tamsel::desktop::gtk
