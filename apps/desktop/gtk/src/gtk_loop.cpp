// The loop on GLib's main context: a post from any thread wakes the context, and each turn waits
// for the handler's deadline or any source's work.

#include <gtk/gtk.h>

#include <mutex>
#include <optional>
#include <string>

#include "tamsel/desktop/gtk/gtk_layer.hpp"
#include "tamsel/desktop/window/loop_queue.hpp"

namespace tamsel::desktop::gtk {

struct GtkLoop::Shared final : LoopQueue {
    GMainContext* context = g_main_context_default();

    void wake_loop() override { g_main_context_wakeup(context); }
};

namespace {

gboolean deadline_passed(gpointer) { return G_SOURCE_REMOVE; }

}  // namespace

Result<void, std::string> open_display() {
    static const std::optional<std::string> failure = []() -> std::optional<std::string> {
        if (gtk_init_check(nullptr, nullptr) == FALSE) {
            const char* display = g_getenv("DISPLAY");
            const char* wayland = g_getenv("WAYLAND_DISPLAY");
            return "cannot open the display " +
                   std::string(display != nullptr ? display : wayland != nullptr ? wayland : "(none)");
        }
        return std::nullopt;
    }();
    if (failure) return fail(*failure);
    return {};
}

GtkLoop::GtkLoop(std::shared_ptr<platform::Clock> clock) : QueuedLoop(std::move(clock), std::make_shared<Shared>()) {}

GtkLoop::~GtkLoop() = default;

std::optional<LoopEvent> GtkLoop::next_event(LoopInstant deadline) {
    // The queue this loop was made with.
    Shared& shared = static_cast<Shared&>(queue());
    for (;;) {
        {
            std::lock_guard lock(shared.mutex);
            if (!shared.queue.empty()) {
                LoopEvent next = std::move(shared.queue.front());
                shared.queue.pop_front();
                return next;
            }
        }
        const LoopInstant now = clock()->monotonic_ms();
        if (now >= deadline) return std::nullopt;
        // The wait ends with the deadline, a post (which wakes the context), or any source's work:
        // a window's signal, the web view's callbacks, D-Bus traffic.
        GSource* timer = g_timeout_source_new(static_cast<guint>(deadline - now));
        g_source_set_callback(timer, deadline_passed, nullptr, nullptr);
        g_source_attach(timer, shared.context);
        g_main_context_iteration(shared.context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
}

void GtkLoop::send_window_event(WindowId id, WindowEventKind kind) {
    (void)queue().push(LoopEvent{LoopEvent::Window{id, kind}});
}

}  // namespace tamsel::desktop::gtk
