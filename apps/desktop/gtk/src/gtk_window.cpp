// The GTK window: the toolkit's windows with their icons, the program's name for them, and what a
// test reads of the open one.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

#include "gtk_main_window.hpp"
#include "tamsel/desktop/gtk/gtk_layer.hpp"

namespace tamsel::desktop::gtk {

namespace {

// The bytes are copied, so the pixbuf lives on without the image; the caller owns it. Rows must be
// packed, side * 4 bytes each, which is the length make_icon checks for: a side of 32 means 128
// bytes a row and 4096 in all.
GdkPixbuf* pixbuf_of(const icon::RgbaImage& image) {
    auto* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
    const int side = static_cast<int>(image.size);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace

// Call it before windows are shown: GTK takes these names when a window is realized, and desktops
// use them to match a window to its desktop entry.
void set_application_id(std::string_view app_id) {
    // A string view need not end in a zero, which the C functions need.
    const std::string id(app_id);
    g_set_prgname(id.c_str());
    gdk_set_program_class(id.c_str());
    // The installed theme's icon at every size, where a window has no icons of its own.
    gtk_window_set_default_icon_name(id.c_str());
}

// Each window made by create_window shares this state, through which the methods below find the
// open one.
GtkToolkit::GtkToolkit(std::function<void(WindowId, WindowEventKind)> events)
    : m_state(std::make_shared<State>()) {
    m_state->events = std::move(events);
}

GtkToolkit::~GtkToolkit() = default;

// The primary monitor comes first, then the one at the origin where the desktop names no primary,
// and 1.0 without either. GDK's factor here is a whole number, so a fractional scale does not
// show.
double GtkToolkit::primary_monitor_scale() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor_at_point(display, 0, 0);
    if (monitor == nullptr) return 1.0;
    return static_cast<double>(gdk_monitor_get_scale_factor(monitor));
}

Result<ToolkitIcon, std::string> GtkToolkit::make_icon(icon::RgbaImage image) {
    if (image.size == 0 || image.pixels.size() != std::size_t{image.size} * image.size * 4)
        return fail("the icon's " + std::to_string(image.pixels.size()) + " bytes are not " +
                    std::to_string(image.size) + " by " + std::to_string(image.size) + " pixels");
    return ToolkitIcon{std::move(image)};
}

Result<std::unique_ptr<Window>, std::string> GtkToolkit::create_window(const WindowAttributes& attributes) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (widget == nullptr) return fail(std::string("GTK could not make a window"));
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, attributes.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(attributes.inner_size.width),
                                static_cast<int>(attributes.inner_size.height));
    // The mask names the minimum size, so GTK reads just these two fields.
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(attributes.min_inner_size.width);
    hints.min_height = static_cast<int>(attributes.min_inner_size.height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    // The window manager picks the size it likes best from the list: the small icon for the title
    // bar, the larger one for the task switcher.
    GList* icons = nullptr;
    for (const auto* icon : {&attributes.window_icon, &attributes.taskbar_icon}) {
        if (*icon) icons = g_list_append(icons, pixbuf_of((*icon)->image));
    }
    if (icons != nullptr) {
        gtk_window_set_icon_list(window, icons);
        // GTK has taken its own references, so the list and ours go here.
        g_list_free_full(icons, g_object_unref);
    }
    const WindowId id = m_state->next_id++;
    return std::unique_ptr<Window>(std::make_unique<GtkMainWindow>(m_state, id, widget));
}

bool GtkToolkit::close_open_window() {
    if (m_state->window == nullptr) return false;
    // This asks as the close button does, so the window's own close handling runs and may come
    // later; true says that a window was asked, not that it is gone.
    gtk_window_close(m_state->window->gtk_window());
    return true;
}

std::optional<LogicalSize> GtkToolkit::open_window_size() const {
    if (m_state->window == nullptr) return std::nullopt;
    int width = 0;
    int height = 0;
    // GTK counts in logical pixels, before the scale factor, so no conversion is needed.
    gtk_window_get_size(m_state->window->gtk_window(), &width, &height);
    return LogicalSize{static_cast<double>(width), static_cast<double>(height)};
}

std::optional<std::string> GtkToolkit::open_window_title() const {
    if (m_state->window == nullptr) return std::nullopt;
    const char* title = gtk_window_get_title(m_state->window->gtk_window());
    return std::string(title != nullptr ? title : "");
}

}  // namespace tamsel::desktop::gtk
