/*
 * Puts a GTK window behind the Window interface and turns its close and focus signals into events
 * tagged with the window's id. Windows and web views share one State: the signal handlers send
 * through its events function, which must be set before the first signal arrives. The window
 * records itself there as the current one when made and takes itself out when destroyed. The
 * pointers in State own nothing.
 */
#pragma once
// The GTK window and the toolkit's state that its windows and web views share: the web view is put
// into a window of this kind, and the toolkit's probes reach the last window and view made.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "tamsel/desktop/gtk/gtk_layer.hpp"

namespace tamsel::desktop::gtk {

class GtkMainWindow;
class GtkPageView;

struct GtkToolkit::State {
    std::function<void(WindowId, WindowEventKind)> events;
    WindowId next_id = 1;
    GtkMainWindow* window = nullptr;  // the last one made, while it is open
    GtkPageView* view = nullptr;
};

class GtkMainWindow final : public Window {
public:
    GtkMainWindow(std::shared_ptr<GtkToolkit::State> toolkit, WindowId id, GtkWidget* widget)
        : m_toolkit(std::move(toolkit)), m_id(id), m_widget(widget) {
        // The handlers receive this object's raw address, so it must stay where it is until the
        // destructor disconnects them.
        g_signal_connect(m_widget, "delete-event", G_CALLBACK(on_delete), this);
        g_signal_connect(m_widget, "focus-in-event", G_CALLBACK(on_focus_in), this);
        g_signal_connect(m_widget, "focus-out-event", G_CALLBACK(on_focus_out), this);
        m_toolkit->window = this;
    }
    ~GtkMainWindow() override {
        // A newer window may have taken the slot already; its pointer is then left alone.
        if (m_toolkit->window == this) m_toolkit->window = nullptr;
        // Disconnecting comes first, so that destroying the widget cannot signal into a
        // half-destroyed object.
        g_signal_handlers_disconnect_by_data(m_widget, this);
        gtk_widget_destroy(m_widget);
    }
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;

    [[nodiscard]] WindowId id() const override { return m_id; }
    void set_title(const std::string& title) override { gtk_window_set_title(gtk_window(), title.c_str()); }
    [[nodiscard]] bool is_visible() const override { return gtk_widget_get_visible(m_widget) != FALSE; }
    [[nodiscard]] bool is_minimized() const override {
        // There is no GdkWindow until the widget is realized; until then the window counts as not
        // minimized.
        GdkWindow* window = gtk_widget_get_window(m_widget);
        return window != nullptr && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    }
    [[nodiscard]] bool is_focused() const override { return gtk_window_is_active(gtk_window()) != FALSE; }
    void set_minimized(bool minimized) override {
        if (minimized)
            gtk_window_iconify(gtk_window());
        else
            gtk_window_deiconify(gtk_window());
    }
    void request_focus() override { gtk_window_present(gtk_window()); }

    [[nodiscard]] GtkWindow* gtk_window() const { return GTK_WINDOW(m_widget); }

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
        auto* window = static_cast<GtkMainWindow*>(self);
        window->m_toolkit->events(window->m_id, WindowEventKind::CloseRequested);
        // TRUE also stops GTK's default answer to delete-event, which would destroy the widget
        // while m_widget still points to it.
        return TRUE;  // the loop's handler closes the window
    }
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
        auto* window = static_cast<GtkMainWindow*>(self);
        window->m_toolkit->events(window->m_id, WindowEventKind::Focused);
        // FALSE lets GTK's own focus handling run as well.
        return FALSE;
    }
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
        auto* window = static_cast<GtkMainWindow*>(self);
        window->m_toolkit->events(window->m_id, WindowEventKind::Unfocused);
        return FALSE;
    }

    std::shared_ptr<GtkToolkit::State> m_toolkit;
    WindowId m_id;
    GtkWidget* m_widget;
};

}  // namespace tamsel::desktop::gtk
