/*
 * Stands in for the desktop's tray watcher and notification service on the session bus, and gives
 * tests a client call plus readers for D-Bus replies. The fakes sit on a private connection served
 * by their own thread and main loop; the bus callbacks record what arrives in a mutex-guarded
 * shared state, and the accessors copy it out to the test thread. Construction blocks until the
 * wanted names are owned, one is lost or the wait runs out. Destruction stops the loop and joins
 * the thread before it closes the connection. The client call uses the process's shared bus
 * connection instead, so its messages really cross the bus.
 */
#include "tamsel/desktop/gtk/testing/bus_fakes.hpp"

#include <chrono>
#include <condition_variable>

namespace tamsel::desktop::gtk::testing {

namespace {

// GDBus checks incoming calls and property reads against this description before it runs a
// handler. The "(&s)" unpacking in on_watcher_call relies on that, so a changed signature here
// needs the same change there.
constexpr const char* k_watcher_xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// The argument types of Notify must stay in step with the format string in on_notifications_call,
// and the out types with the tuples it returns. Since GDBus refuses methods not listed here, that
// handler can treat whatever is left after its three named branches as Notify.
constexpr const char* k_notifications_xml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

constexpr const char* k_notifications_path = "/org/freedesktop/Notifications";

}  // namespace

// State used by both the test thread and the loop thread. The mutex guards the counters, the
// failed flag and the recorded lists; each change that a waiter could look for is followed by a
// notify on the condition variable. The three GLib pointers are set before the thread starts and
// are then read without the lock.
struct BusFakes::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int names_owned = 0;
    int names_wanted = 0;
    bool failed = false;
    std::vector<Item> items;
    std::vector<SentNotification> notified;
    std::vector<std::uint32_t> closed;
    std::uint32_t next_id = 1;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
};

namespace {

// Records an item registration and announces it with a signal; a host registration needs no record
// and only gets the empty reply at the end. Both methods have no out arguments, so a null value is
// a complete answer.
void on_watcher_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* shared = static_cast<BusFakes::Shared*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        BusFakes::Item item;
        // The item names itself by object path (on the caller's connection) or by bus name.
        if (service != nullptr && service[0] == '/') {
            item = {sender, service};
        } else {
            // For example, "/Menu/Item" sent by :1.7 is kept as service ":1.7" with path
            // "/Menu/Item", while "org.example.Item" is kept as that service with the default path
            // "/StatusNotifierItem".
            item = {service != nullptr ? service : sender, "/StatusNotifierItem"};
        }
        {
            // The lock covers just the append, so it is free again before the waiters are woken
            // and the signal is sent.
            std::lock_guard lock(shared->mutex);
            shared->items.push_back(item);
        }
        shared->changed.notify_all();
        // Listeners get service and path joined without a separator, as in ":1.7/Menu/Item". This
        // is the same form that on_watcher_property lists, so the two must change together.
        g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemRegistered",
                                      g_variant_new("(s)", (item.service + item.path).c_str()), nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                              GError**, gpointer data) {
    auto* shared = static_cast<BusFakes::Shared*>(data);
    // A host is reported even though none has registered, so an item that looks for one before
    // showing itself finds it.
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    // Held until the function returns, because the loop thread's list could otherwise be read
    // while another thread touches it. With no items the result is an empty "as" array, which is
    // valid since the builder was given its type up front.
    std::lock_guard lock(shared->mutex);
    for (const auto& item : shared->items) g_variant_builder_add(&builder, "s", (item.service + item.path).c_str());
    return g_variant_builder_end(&builder);
}

// Answers the four notification methods. Every branch must complete the invocation exactly once,
// as the caller waits for that reply and the invocation is used up by it.
void on_notifications_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* shared = static_cast<BusFakes::Shared*>(data);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
        // The null entry ends the array for the "^as" format. Advertising "actions" matters to
        // clients that send action buttons only to servers that support them.
        const gchar* capabilities[] = {"actions", "body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        return;
    }
    if (g_strcmp0(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tamsel", "1", "1.2"));
        return;
    }
    if (g_strcmp0(method, "CloseNotification") == 0) {
        guint32 id = 0;
        g_variant_get(parameters, "(u)", &id);
        {
            std::lock_guard lock(shared->mutex);
            // The id is not checked against the sent notifications, so a close of an unknown id is
            // recorded and signalled too.
            shared->closed.push_back(id);
        }
        shared->changed.notify_all();
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Sent after the method reply, so the caller sees its call succeed before the closed
        // signal. Reason 3 is the notification specification's code for a close asked for through
        // CloseNotification.
        g_dbus_connection_emit_signal(connection, nullptr, k_notifications_path, "org.freedesktop.Notifications",
                                      "NotificationClosed", g_variant_new("(uu)", id, 3u), nullptr);
        return;
    }
    // Notify
    SentNotification sent;
    const gchar *app_name = nullptr, *app_icon = nullptr, *summary = nullptr, *body = nullptr;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 timeout = 0;
    // The "&s" strings point into the parameters and must be copied before the invocation is
    // completed below. The "as" iterator and the "@a{sv}" hints are owned here and are released
    // further down.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app_name, &sent.replaces, &app_icon, &summary, &body, &actions,
                  &hints, &timeout);
    sent.app_name = app_name;
    sent.app_icon = app_icon;
    sent.summary = summary;
    sent.body = body;
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) sent.actions.emplace_back(action);
    g_variant_iter_free(actions);
    guchar urgency = 0;
    // The lookup fails both when the hint is absent and when it is not a byte; the field then
    // keeps its default.
    if (g_variant_lookup(hints, "urgency", "y", &urgency)) sent.urgency = urgency;
    const gchar* entry = nullptr;
    // The string found is borrowed from the hints, so it has to be copied before they are
    // unreferenced.
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) sent.desktop_entry = entry;
    g_variant_unref(hints);
    {
        std::lock_guard lock(shared->mutex);
        // A replacement keeps its id and does not use up a new one: calls with replaces 0, 0, 1
        // and 0 get the ids 1, 2, 1 and 3. The id is chosen under the same lock as the append, and
        // each call adds an entry, replacements included.
        sent.id = sent.replaces != 0 ? sent.replaces : shared->next_id++;
        shared->notified.push_back(sent);
    }
    shared->changed.notify_all();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", sent.id));
}

// Runs on the loop thread once for each name the bus grants. The constructor compares this count
// with names_wanted.
void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* shared = static_cast<BusFakes::Shared*>(data);
    {
        std::lock_guard lock(shared->mutex);
        ++shared->names_owned;
    }
    shared->changed.notify_all();
}

// GDBus calls this when a name cannot be had as well as when it is taken away later. The flag is
// never reset, and it ends the constructor's wait at once instead of letting it run to the
// timeout.
void on_name_lost(GDBusConnection*, const gchar*, gpointer data) {
    auto* shared = static_cast<BusFakes::Shared*>(data);
    {
        std::lock_guard lock(shared->mutex);
        shared->failed = true;
    }
    shared->changed.notify_all();
}

// Exports the first interface of the description at the path. Handlers run in the main context
// that is the calling thread's default at this moment, so this must be called after run() has
// pushed its own. No free function is given for the shared pointer, which therefore has to outlive
// the registration.
guint register_object(GDBusConnection* connection, const char* xml, const char* path,
                      const GDBusInterfaceVTable* vtable, BusFakes::Shared* shared) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    const guint id =
        g_dbus_connection_register_object(connection, path, node->interfaces[0], vtable, shared, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    return id;
}

// Finishes a BusCall. The data is a heap-allocated shared_ptr, which keeps the State alive even if
// the BusCall was destroyed while its call was pending; it is deleted here, once. Either the reply
// or the error text is filled in before done is set.
void on_call_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* held = static_cast<std::shared_ptr<BusCall::State>*>(data);
    GError* error = nullptr;
    (*held)->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (error != nullptr) {
        (*held)->error = error->message;
        g_error_free(error);
    }
    (*held)->done = true;
    delete held;
}

}  // namespace

// Connects, starts the loop thread and waits for the names. On a connection failure it returns
// early with the reason in m_error and no thread, loop or context, which is why the destructor
// tests each of them.
BusFakes::BusFakes(Options options) : m_options(options), m_shared(std::make_shared<Shared>()) {
    m_shared->names_wanted = (options.watcher ? 1 : 0) + (options.notifications ? 1 : 0);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        m_error = error != nullptr ? error->message : "no session bus";
        if (error != nullptr) g_error_free(error);
        return;
    }
    // A private connection, not the one g_bus_get_sync shares across the process, so the fakes
    // have a unique name of their own and can be closed without cutting off other users. The
    // message bus flag makes GDBus do the Hello exchange that gives it that name.
    m_shared->connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (m_shared->connection == nullptr) {
        m_error = error != nullptr ? error->message : "cannot connect";
        if (error != nullptr) g_error_free(error);
        return;
    }
    // With a context of its own, the fake goes on answering while the test thread is blocked or
    // running its own loop.
    m_shared->context = g_main_context_new();
    m_shared->loop = g_main_loop_new(m_shared->context, FALSE);
    m_thread = std::thread([this] { run(); });
    std::unique_lock lock(m_shared->mutex);
    // The wait ends early on failure, and wait_for returns the condition's last value, so the flag
    // must be tested again to tell success from a lost name. With both fakes on, two names have to
    // be granted within the 20 seconds.
    m_ready = m_shared->changed.wait_for(lock, std::chrono::seconds(20), [&] {
        return m_shared->failed || m_shared->names_owned == m_shared->names_wanted;
    }) && !m_shared->failed;
    if (!m_ready) m_error = "the fakes could not own their names on the bus";
}

void BusFakes::run() {
    // Must come before the registrations and name requests, since GDBus delivers their callbacks
    // to the context that is the thread default when they are made. It is popped on this same
    // thread at the end.
    g_main_context_push_thread_default(m_shared->context);
    static const GDBusInterfaceVTable watcher{on_watcher_call, on_watcher_property, nullptr, {}};
    static const GDBusInterfaceVTable notifications{on_notifications_call, nullptr, nullptr, {}};
    std::vector<guint> objects;
    std::vector<guint> names;
    if (m_options.watcher) {
        objects.push_back(register_object(m_shared->connection, k_watcher_xml, "/StatusNotifierWatcher", &watcher,
                                          m_shared.get()));
        names.push_back(g_bus_own_name_on_connection(m_shared->connection, "org.kde.StatusNotifierWatcher",
                                                     G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired, on_name_lost,
                                                     m_shared.get(), nullptr));
    }
    if (m_options.notifications) {
        objects.push_back(register_object(m_shared->connection, k_notifications_xml, k_notifications_path,
                                          &notifications, m_shared.get()));
        names.push_back(g_bus_own_name_on_connection(m_shared->connection, "org.freedesktop.Notifications",
                                                     G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired, on_name_lost,
                                                     m_shared.get(), nullptr));
    }
    if (names.empty()) on_name_acquired(nullptr, nullptr, m_shared.get());
    // Blocks until the destructor quits the loop. The name callbacks queued by the requests above
    // are dispatched from here too.
    g_main_loop_run(m_shared->loop);
    // Names are given up before the objects go, so new calls are not directed at a name whose
    // object has vanished. The flush then writes out whatever is still queued while the connection
    // is open.
    for (const guint name : names) g_bus_unown_name(name);
    for (const guint object : objects) g_dbus_connection_unregister_object(m_shared->connection, object);
    g_dbus_connection_flush_sync(m_shared->connection, nullptr, nullptr);
    g_main_context_pop_thread_default(m_shared->context);
}

// Teardown order matters: the loop thread uses the connection, loop and context until run()
// returns, so they are closed and released only after the join.
BusFakes::~BusFakes() {
    if (m_thread.joinable()) {
        // The loop thread owns the context, so the quit is queued there and runs between
        // callbacks, not in the middle of one. G_SOURCE_REMOVE makes it run once.
        g_main_context_invoke(
            m_shared->context,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_shared->loop);
        m_thread.join();
    }
    if (m_shared->connection != nullptr) {
        g_dbus_connection_close_sync(m_shared->connection, nullptr, nullptr);
        g_object_unref(m_shared->connection);
    }
    if (m_shared->loop != nullptr) g_main_loop_unref(m_shared->loop);
    if (m_shared->context != nullptr) g_main_context_unref(m_shared->context);
}

// Like the two accessors below, returns a copy made under the lock, so the caller can walk through
// it while the loop thread goes on appending.
std::vector<BusFakes::Item> BusFakes::items() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->items;
}

std::vector<SentNotification> BusFakes::notified() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->notified;
}

std::vector<std::uint32_t> BusFakes::closed() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->closed;
}

// Plays the user clicking a notification, broadcasting the "default" action key. It needs a
// connection that was made successfully; the id is sent as given, without a check that such a
// notification exists.
void BusFakes::invoke_default_action(std::uint32_t id) {
    g_dbus_connection_emit_signal(m_shared->connection, nullptr, k_notifications_path,
                                  "org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", id, "default"),
                                  nullptr);
}

// Starts the call and returns without waiting. The completion arrives in the main context that is
// this thread's default, so the caller has to iterate that context before done can become true.
// Without a bus, the state is already done, with an error, when the constructor returns.
BusCall::BusCall(const std::string& service, const std::string& path, const std::string& interface,
                 const std::string& method, GVariant* parameters)
    : m_state(std::make_shared<State>()) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        m_state->error = error != nullptr ? error->message : "no session bus";
        if (error != nullptr) g_error_free(error);
        m_state->done = true;
        // The normal path hands a floating value over to the call, which consumes it. Here nobody
        // does, so it is sunk and released to keep the same contract for the caller.
        if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
        return;
    }
    // No reply type is demanded, so a reader must know the signature it expects. The call gives up
    // after 20 seconds and then reports an error through on_call_done.
    g_dbus_connection_call(bus, service.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, on_call_done,
                           new std::shared_ptr<State>(m_state));
    g_object_unref(bus);
}

BusCall::~BusCall() {
    if (m_state->reply != nullptr) g_variant_unref(m_state->reply);
}

namespace {

// Flattens a menu tree depth first, each parent before its children. If root 0 holds 1 and 2, and
// 2 holds 3, the rows are 1, 2, 3; nesting itself is not kept.
void collect_rows(GVariant* node, std::vector<MenuRow>& rows) {
    gint32 id = 0;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
    MenuRow row;
    row.id = id;
    const gchar* label = nullptr;
    // A property that is absent or of another type leaves the row's default in place. The label is
    // borrowed from the properties and copied here.
    if (g_variant_lookup(properties, "label", "&s", &label)) row.label = label;
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &enabled)) row.enabled = enabled != FALSE;
    // Id 0 is the menu's root and not a visible entry, so it gives no row, but its children are
    // still visited.
    if (id != 0) rows.push_back(row);
    GVariantIter iter;
    g_variant_iter_init(&iter, children);
    GVariant* child = nullptr;
    while ((child = g_variant_iter_next_value(&iter)) != nullptr) {
        // Each child is boxed in a variant inside the "av" array and must be unwrapped to reach
        // the "(ia{sv}av)" node. Both the box and its content are new references, released once
        // the recursion has copied what it needs.
        GVariant* inner = g_variant_get_variant(child);
        collect_rows(inner, rows);
        g_variant_unref(inner);
        g_variant_unref(child);
    }
    g_variant_unref(properties);
    g_variant_unref(children);
}

}  // namespace

// Takes the reply to a menu's GetLayout call, a revision and the root node; the revision is
// dropped. A null reply, as after a failed call, gives no rows. The reply still belongs to the
// caller.
std::vector<MenuRow> menu_rows(GVariant* layout_reply) {
    std::vector<MenuRow> rows;
    if (layout_reply == nullptr) return rows;
    guint32 revision = 0;
    GVariant* layout = nullptr;
    g_variant_get(layout_reply, "(u@(ia{sv}av))", &revision, &layout);
    collect_rows(layout, rows);
    g_variant_unref(layout);
    return rows;
}

// Reads one entry from a GetAll reply, whose only child is the property dictionary. A null reply,
// a missing name and a value that is not a string all give nullopt, while an empty string is
// returned as a present value.
std::optional<std::string> string_property(GVariant* get_all_reply, const char* name) {
    if (get_all_reply == nullptr) return std::nullopt;
    GVariant* all = g_variant_get_child_value(get_all_reply, 0);
    const gchar* value = nullptr;
    std::optional<std::string> found;
    // The text is borrowed from the dictionary, so it is copied into the result before the unref
    // below.
    if (g_variant_lookup(all, name, "&s", &value)) found = value;
    g_variant_unref(all);
    return found;
}

}  // namespace tamsel::desktop::gtk::testing
