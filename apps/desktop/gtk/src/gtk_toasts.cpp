// Toasts as desktop notifications through libnotify (org.freedesktop.Notifications on the session
// bus): one notification of ours, updated in place for each new toast and closed on withdrawal and
// when the program ends (its action could open nothing any more). The icon is the installed theme
// icon, and the desktop-entry hint names the installed entry, so that the desktop shows and groups
// it as the program's.

#include <libnotify/notify.h>

#include "tamsel/desktop/gtk/gtk_layer.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::desktop::gtk {

namespace {

constexpr const char* k_default_action = "default";

std::string take_message(GError* error, std::string_view fallback) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
    if (error != nullptr) g_error_free(error);
    return text;
}

}  // namespace

struct DesktopNotifications::State {
    NotificationLook look;
    std::function<void()> on_activate;
    NotifyNotification* shown = nullptr;  // the last notification shown, until it is withdrawn
};

namespace {

void on_default_action(NotifyNotification*, char*, gpointer data) {
    const auto* state = static_cast<DesktopNotifications::State*>(data);
    if (state->on_activate) state->on_activate();
}

}  // namespace

Result<void, std::string> register_notification_identity(const std::string& display_name) {
    if (notify_is_initted() != FALSE) {
        notify_set_app_name(display_name.c_str());
        return {};
    }
    if (notify_init(display_name.c_str()) == FALSE) return fail(std::string("libnotify could not start"));
    return {};
}

DesktopNotifications::DesktopNotifications(NotificationLook look, std::function<void()> on_activate)
    : m_state(std::make_shared<State>()) {
    m_state->look = std::move(look);
    m_state->on_activate = std::move(on_activate);
}

DesktopNotifications::~DesktopNotifications() { withdraw(); }

ToastOutcome DesktopNotifications::show(const ToastRequest& request) {
    const std::string& icon = m_state->look.icon_name;
    // Any toast of ours takes the place of the one on screen.
    if (m_state->shown == nullptr) {
        m_state->shown = notify_notification_new(request.title.c_str(), request.body.c_str(),
                                                 icon.empty() ? nullptr : icon.c_str());
    } else {
        notify_notification_update(m_state->shown, request.title.c_str(), request.body.c_str(),
                                   icon.empty() ? nullptr : icon.c_str());
    }
    NotifyNotification* notification = m_state->shown;
    if (!m_state->look.desktop_entry.empty())
        notify_notification_set_hint(notification, "desktop-entry",
                                     g_variant_new_string(m_state->look.desktop_entry.c_str()));
    notify_notification_set_urgency(notification, request.exposed ? NOTIFY_URGENCY_CRITICAL : NOTIFY_URGENCY_NORMAL);
    notify_notification_set_hint(notification, "suppress-sound", g_variant_new_boolean(TRUE));
    notify_notification_set_hint(notification, "x-tamsel-tag", g_variant_new_string(std::string(k_toast_tag).c_str()));
    notify_notification_clear_actions(notification);
    notify_notification_add_action(notification, k_default_action, m_state->look.action_label.c_str(),
                                   on_default_action, m_state.get(), nullptr);
    GError* error = nullptr;
    if (notify_notification_show(notification, &error) == FALSE) {
        g_object_unref(m_state->shown);
        m_state->shown = nullptr;
        observe::emit_notify_failed("show", observe::cause_from_display(
                                                "toast", "show_failed", take_message(error, "not shown")));
        return ToastOutcome::failed();
    }
    return ToastOutcome::shown();
}

void DesktopNotifications::withdraw() {
    if (m_state->shown == nullptr) return;
    GError* error = nullptr;
    if (notify_notification_close(m_state->shown, &error) == FALSE) {
        observe::emit_notify_failed("withdraw", observe::cause_from_display("toast", "withdraw_failed",
                                                                            take_message(error, "not withdrawn")));
    }
    g_object_unref(m_state->shown);
    m_state->shown = nullptr;
}

}  // namespace tamsel::desktop::gtk
