// The tray as a status notifier item of our own on the session bus, its menu exported through
// libdbusmenu: the badged mark as a PNG file the host reads by path, the tooltip as the item's
// title and tool tip, and a left click (Activate) opening the window. The item registers with the
// watcher once for each watcher that appears. While the menu keeps its shape, its items keep their
// ids and a changed label or enabled flag is set on the item in place, so that a host's click on
// an id it read earlier still lands.

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <cstdio>

#include "tamsel/desktop/gtk/gtk_layer.hpp"
#include "tamsel/icon/render.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/platform/atomic_file.hpp"

namespace tamsel::desktop::gtk {

namespace {

constexpr const char* k_watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* k_watcher_path = "/StatusNotifierWatcher";
constexpr const char* k_item_interface = "org.kde.StatusNotifierItem";
constexpr const char* k_item_path = "/StatusNotifierItem";
constexpr const char* k_menu_path = "/StatusNotifierItem/Menu";
// Name of the GObject data slot where make_item leaves an action's id and on_item_activated finds
// it again.
constexpr const char* k_action_key = "tamsel-action";

// on_item_property answers these properties by the same names, so one added here needs a branch
// there. None of the methods has an out argument, so the one empty reply in on_item_call fits each
// of them.
constexpr const char* k_item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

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

// Takes over `error` and frees it, so a caller must not read it afterwards and has to keep the
// returned text if it needs it twice. A null error, or one without a message, gives `fallback`.
std::string take_message(GError* error, std::string_view fallback) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
    if (error != nullptr) g_error_free(error);
    return text;
}

}  // namespace

// The D-Bus object and the handler of each action item hold a raw pointer to this state, so its
// address must stay fixed while they are registered; the heap allocation in the constructor gives
// it that.
struct StatusNotifierTray::State {
    std::filesystem::path folder;
    std::string id;
    std::function<void(TrayAction)> on_action;
    GDBusConnection* bus = nullptr;
    // Zero means no item is on the bus: create refuses when it is set, and the setters refuse when
    // it is not.
    guint object = 0;
    guint watch = 0;
    DbusmenuServer* server = nullptr;
    DbusmenuMenuitem* root = nullptr;
    TrayMenu shown{};  // what the menu's items show now
    std::string title{};
    std::optional<std::filesystem::path> icon{};
    bool host_checked = false;
};

namespace {

using State = StatusNotifierTray::State;

// Broadcasts one signal of the item. Callers hand over a fresh floating variant or none, and both
// ways out consume it: the connection sinks it when sending, and the early return sinks and drops
// it so that it does not leak.
void emit(State& state, const char* signal, GVariant* parameters = nullptr) {
    if (state.bus == nullptr || state.object == 0) {
        if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
        return;
    }
    g_dbus_connection_emit_signal(state.bus, nullptr, k_item_path, k_item_interface, signal, parameters, nullptr);
}

// libdbusmenu emits this on the item whose menu id the host named, and the stored action id
// becomes a TrayAction for the callback. An id that tray_action_from_id does not know does
// nothing.
void on_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* state = static_cast<State*>(data);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), k_action_key));
    if (id == nullptr) return;
    if (const auto action = tray_action_from_id(id); action && state->on_action) state->on_action(*action);
}

void set_label(DbusmenuMenuitem* item, const std::string& text) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, text.c_str());
}

void set_enabled(DbusmenuMenuitem* item, bool enabled) {
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, enabled ? TRUE : FALSE);
}

// Builds one item, and below a submenu its children by recursion, and returns a reference the
// caller must drop once a parent has taken its own.
DbusmenuMenuitem* make_item(const TrayMenuItem& entry, State& state) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    switch (entry.kind) {
        case TrayMenuItem::Kind::Separator:
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
            break;
        case TrayMenuItem::Kind::Text:
            set_label(item, entry.text);
            set_enabled(item, false);
            break;
        case TrayMenuItem::Kind::Action:
            set_label(item, entry.text);
            set_enabled(item, entry.enabled);
            // The item keeps its own copy of the id, freed with the item, because `entry` belongs
            // to the caller's menu and may be gone by the time of a click.
            g_object_set_data_full(G_OBJECT(item), k_action_key, g_strdup(entry.id.c_str()), g_free);
            g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), &state);
            break;
        case TrayMenuItem::Kind::Submenu:
            set_label(item, entry.text);
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY, "submenu");
            for (const TrayMenuItem& child : entry.children) {
                DbusmenuMenuitem* made = make_item(child, state);
                dbusmenu_menuitem_child_append(item, made);
                g_object_unref(made);
            }
            break;
    }
    return item;
}

// The same kinds, actions and submenus in the same places: only texts and flags differ.
bool same_shape(const TrayMenu& a, const TrayMenu& b) {
    // Order counts, so two actions that trade places make a new shape, as does one entry more or
    // less. A label going from "5:00" to "4:59" keeps the shape.
    if (a.size() != b.size()) return false;
    for (std::size_t at = 0; at < a.size(); ++at) {
        if (a[at].kind != b[at].kind || a[at].id != b[at].id) return false;
        if (a[at].kind == TrayMenuItem::Kind::Submenu && !same_shape(a[at].children, b[at].children)) return false;
    }
    return true;
}

// Sets what changed on the items that show `before`, which has the shape of `after`.
void refresh(DbusmenuMenuitem* parent, const TrayMenu& before, const TrayMenu& after) {
    // The list belongs to the parent and is walked, not freed. It runs in step with `after`, and
    // `before` can be indexed alike because same_shape has found the sizes equal.
    GList* children = dbusmenu_menuitem_get_children(parent);
    for (std::size_t at = 0; at < after.size() && children != nullptr; ++at, children = children->next) {
        auto* item = static_cast<DbusmenuMenuitem*>(children->data);
        const TrayMenuItem& was = before[at];
        const TrayMenuItem& now = after[at];
        if (now.kind == TrayMenuItem::Kind::Separator) continue;
        if (was.text != now.text) set_label(item, now.text);
        // Text rows stay disabled and make_item sets no enabled flag on submenus, so the flag
        // matters for actions alone.
        if (now.kind == TrayMenuItem::Kind::Action && was.enabled != now.enabled) set_enabled(item, now.enabled);
        if (now.kind == TrayMenuItem::Kind::Submenu) refresh(item, was.children, now.children);
    }
}

// Replaces everything below the root, which itself stays the server's root. The new items get new
// ids, so an id the host read before no longer leads to an item; set_menu comes here just when the
// shape has changed.
void rebuild(State& state, const TrayMenu& menu) {
    GList* old = dbusmenu_menuitem_take_children(state.root);
    g_list_free_full(old, g_object_unref);
    for (const TrayMenuItem& entry : menu) {
        DbusmenuMenuitem* made = make_item(entry, state);
        dbusmenu_menuitem_child_append(state.root, made);
        g_object_unref(made);
    }
}

GVariant* tool_tip(const State& state) {
    // An empty array still needs its element type, which the builder carries. g_variant_new uses
    // the builder up, so it is not cleared here. The text goes into the structure's title field.
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    return g_variant_new("(sa(iiay)ss)", "", &pixmaps, state.title.c_str(), "");
}

// Hosts see the state as it stands when they ask, so a setter has to store its value before it
// emits the signal that makes them read again.
GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                           gpointer data) {
    const auto* state = static_cast<const State*>(data);
    const std::string_view wanted(name);
    if (wanted == "Category") return g_variant_new_string("ApplicationStatus");
    if (wanted == "Id") return g_variant_new_string(state->id.c_str());
    if (wanted == "Title") return g_variant_new_string(state->title.c_str());
    if (wanted == "Status") return g_variant_new_string("Active");
    if (wanted == "WindowId") return g_variant_new_int32(0);
    if (wanted == "IconName") return g_variant_new_string(state->icon ? state->icon->c_str() : "");
    if (wanted == "IconThemePath") return g_variant_new_string("");
    if (wanted == "ToolTip") return tool_tip(*state);
    if (wanted == "Menu") return g_variant_new_object_path(k_menu_path);
    if (wanted == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    return nullptr;
}

void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<State*>(data);
    // The reply goes out before the action runs, so the host does not wait for a window to open.
    // The call also takes over `invocation`, which must not be touched afterwards.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // A left click opens the window; the menu is the host's to show on the other clicks.
    if (g_strcmp0(method, "Activate") == 0 && state->on_action) state->on_action(TrayAction::Open);
}

// Without a host nothing shows the item; the window is still reached by starting the program again.
void report_no_host(std::string text) {
    observe::emit_app_step_failed("tray_host", observe::cause_from_display("tray", "no_host", std::move(text)));
}

void on_host_answer(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
        report_no_host("no status notifier watcher answers: " + take_message(error, "no reply"));
        return;
    }
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    // The property arrives in a variant that could hold another type, and GLib rejects reading a
    // boolean from one, so the type is checked first and anything else counts as no host.
    const bool registered = inner != nullptr && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) &&
                            g_variant_get_boolean(inner) != FALSE;
    if (inner != nullptr) g_variant_unref(inner);
    g_variant_unref(reply);
    if (!registered) report_no_host("the status notifier watcher has no host");
}

// Asks once, without waiting, whether a host shows status notifier items.
void check_host(GDBusConnection* bus) {
    g_dbus_connection_call(bus, k_watcher_name, k_watcher_path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", k_watcher_name, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, on_host_answer,
                           nullptr);
}

void on_registered(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
        report_no_host("the status notifier watcher refused the item: " + take_message(error, "no reply"));
        return;
    }
    g_variant_unref(reply);
}

// Each watcher that appears (a desktop's panel restarting brings a new one) learns of the item once.
void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer) {
    // Just the connection's unique name is sent; a watcher then looks for the item at the
    // conventional path, so k_item_path must keep its value.
    const gchar* unique = g_dbus_connection_get_unique_name(bus);
    g_dbus_connection_call(bus, k_watcher_name, k_watcher_path, k_watcher_name, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", unique != nullptr ? unique : ""), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, on_registered, nullptr);
}

Result<std::filesystem::path, std::string> write_icon(const std::filesystem::path& folder,
                                                      const icon::RgbaImage& image) {
    // Four bytes a pixel: a side of 16 needs 16 * 16 * 4 = 1024 bytes. The first factor is widened
    // so that the product is computed as std::size_t.
    if (image.size == 0 || image.pixels.size() != std::size_t{image.size} * image.size * 4)
        return fail(std::string("the icon's pixels do not make a square"));
    auto png = icon::encode_png(image.size, image.size, image.pixels);
    if (!png) return fail("the icon cannot be encoded: " + icon::to_string(png.error()));
    char name[64];
    std::snprintf(name, sizeof name, "tray-%016llx.png", static_cast<unsigned long long>(pixel_hash(image)));
    const std::filesystem::path path = folder / name;
    std::error_code exists;
    // The name comes from the pixels, so a file of that name is taken to hold this picture, even
    // from an earlier run. A check that errs reads as absent, and the file is written.
    if (std::filesystem::exists(path, exists)) return path;
    std::filesystem::create_directories(folder, exists);
    auto written = platform::replace_file_atomically(
        path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
    if (!written) return fail("the icon file cannot be written: " + written.error().message);
    return path;
}

}  // namespace

StatusNotifierTray::StatusNotifierTray(std::filesystem::path icon_folder, std::string id,
                                       std::function<void(TrayAction)> on_action)
    : m_state(std::make_shared<State>()) {
    m_state->folder = std::move(icon_folder);
    m_state->id = std::move(id);
    m_state->on_action = std::move(on_action);
}

// Undoes create in an order that matters: the watch goes first, so no new watcher is told of a
// vanishing item; "Passive" is sent while the object still exists, because emit drops signals
// without one; the bus goes last because the steps before it use it.
StatusNotifierTray::~StatusNotifierTray() {
    State& state = *m_state;
    if (state.watch != 0) g_bus_unwatch_name(state.watch);
    if (state.object != 0) {
        emit(state, "NewStatus", g_variant_new("(s)", "Passive"));
        g_dbus_connection_unregister_object(state.bus, state.object);
    }
    if (state.server != nullptr) g_object_unref(state.server);
    if (state.root != nullptr) g_object_unref(state.root);
    if (state.bus != nullptr) {
        // Signals are queued and sent by a worker thread, so a program that ends right here could
        // lose the "Passive" one without this wait.
        g_dbus_connection_flush_sync(state.bus, nullptr, nullptr);
        g_object_unref(state.bus);
    }
}

// Works from the inside out: icon file, bus, object, menu, and last the watch that announces the
// item. A failure leaves the object unregistered, so create may be called again, and a bus already
// opened is reused.
Result<void, std::string> StatusNotifierTray::create(const TrayMenu& menu, const std::string& tooltip,
                                                     const icon::RgbaImage& icon) {
    State& state = *m_state;
    if (state.object != 0) return fail(std::string("the tray icon exists already"));
    auto file = write_icon(state.folder, icon);
    if (!file) return fail(std::move(file).error());
    if (state.bus == nullptr) {
        GError* error = nullptr;
        state.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (state.bus == nullptr) {
            const std::string message = take_message(error, "unknown");
            report_no_host("no session bus: " + message);
            return fail("the status notifier item has no session bus: " + message);
        }
    }
    // Set before the object is registered, since a host may read both as soon as it exists.
    state.icon = *file;
    state.title = tooltip;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(k_item_xml, nullptr);
    static const GDBusInterfaceVTable vtable{on_item_call, on_item_property, nullptr, {}};
    GError* error = nullptr;
    // No destroy notice is given and GDBus keeps the plain pointer to the state, so the destructor
    // has to unregister the object before the state goes.
    state.object =
        g_dbus_connection_register_object(state.bus, k_item_path, node->interfaces[0], &vtable, &state, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (state.object == 0)
        return fail("the status notifier item cannot be made: " + take_message(error, "not registered"));
    state.root = dbusmenu_menuitem_new();
    state.server = dbusmenu_server_new(k_menu_path);
    dbusmenu_server_set_root(state.server, state.root);
    rebuild(state, menu);
    state.shown = menu;
    // The callback also fires for a watcher that is already running, so one watch covers panels
    // that are up and those that start later. Object and menu are in place by now for the
    // questions that follow registration.
    state.watch = g_bus_watch_name_on_connection(state.bus, k_watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 on_watcher_appeared, nullptr, nullptr, nullptr);
    if (!state.host_checked) {
        state.host_checked = true;
        check_host(state.bus);
    }
    return {};
}

Result<void, std::string> StatusNotifierTray::set_menu(const TrayMenu& menu) {
    State& state = *m_state;
    if (state.object == 0) return fail(std::string("the tray icon does not exist"));
    // A countdown going from "5:00" to "4:59" takes the first way and keeps the ids; a menu with
    // an entry added takes the second.
    if (same_shape(state.shown, menu))
        refresh(state.root, state.shown, menu);
    else
        rebuild(state, menu);
    // Has to follow the refresh, which finds the changes by comparing with the old menu.
    state.shown = menu;
    return {};
}

Result<void, std::string> StatusNotifierTray::set_icon(const icon::RgbaImage& icon) {
    State& state = *m_state;
    if (state.object == 0) return fail(std::string("the tray icon does not exist"));
    auto file = write_icon(state.folder, icon);
    if (!file) return fail(std::move(file).error());
    // The same pixels lead to the same path, so an unchanged picture sends no signal. A failed
    // write has returned before this, with the old icon still in use.
    if (state.icon == *file) return {};
    state.icon = *file;
    emit(state, "NewIcon");
    return {};
}

Result<void, std::string> StatusNotifierTray::set_tooltip(const std::string& tooltip) {
    State& state = *m_state;
    if (state.object == 0) return fail(std::string("the tray icon does not exist"));
    if (state.title == tooltip) return {};
    state.title = tooltip;
    // One text feeds both the Title property and the tool tip, and each has its own signal.
    emit(state, "NewTitle");
    emit(state, "NewToolTip");
    return {};
}

std::optional<std::filesystem::path> StatusNotifierTray::icon_file() const { return m_state->icon; }

}  // namespace tamsel::desktop::gtk
