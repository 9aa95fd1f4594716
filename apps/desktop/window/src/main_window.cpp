/*
 * Opens the main window with its web view and sends view models to the page as script. The web
 * view's callbacks do no work of their own: they post events through the loop's proxies, and the
 * loop's handler acts on them later. Rendering goes the other way, from JSON text through
 * render_script_text into the web view. A failed icon only leaves the window without one, while a
 * failed window or web view ends the opening with an error.
 */
#include "tamsel/desktop/window/main_window.hpp"

#include <algorithm>
#include <cmath>

#include "loop_closed.hpp"
#include "tamsel/desktop/assets/page_request.hpp"
#include "tamsel/desktop/window/failure_reports.hpp"
#include "tamsel/icon/render.hpp"

namespace tamsel::desktop {

namespace {

constexpr std::uint32_t k_min_icon = 16;
constexpr std::uint32_t k_max_icon = 64;
constexpr std::uint32_t k_window_icon_base = 16;
constexpr std::uint32_t k_taskbar_icon_base = 32;

constexpr std::string_view k_preview_bar_script =
    R"js(// Development-only bar for `--preview`: steps through the scripted scenes. Not part of the product page.
document.addEventListener('DOMContentLoaded', () => {
  const bar = document.createElement('div');
  bar.setAttribute('role', 'toolbar');
  bar.className = 'preview-bar';
  for (const [label, message] of [['<', 'preview:previous'], ['>', 'preview:next']]) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.setAttribute('aria-label', message);
    button.addEventListener('click', () => window.ipc.postMessage(message));
    bar.appendChild(button);
  }
  document.body.appendChild(bar);
});
)js";

std::optional<ToolkitIcon> toolkit_icon(WindowToolkit& toolkit,
                                        Result<icon::RgbaImage, icon::IconError> rendered,
                                        std::string_view step) {
    auto image = icon_or_report(std::move(rendered), step);
    if (!image) return std::nullopt;
    return icon_accepted_or_report(toolkit.make_icon(std::move(*image)), step);
}

// A returned event means that the loop has closed. The line number tells the posting places in
// this layer apart in the report.
void post_or_report(LoopProxy& proxy, UiEvent event, std::uint32_t line) {
    if (proxy.post(std::move(event))) report_loop_closed(k_web_view_site, line);
}

}  // namespace

// Rounds, then clamps to 16 to 64 before the cast, because casting a negative or huge double to an
// unsigned type is undefined. Base 16 at scale 1.5 gives 24, and base 32 at scale 3 gives 96,
// which becomes 64. NaN would pass through the clamp, so it returns the base first.
std::uint32_t scaled_icon_size(std::uint32_t base, double scale) {
    if (std::isnan(scale)) return base;
    const double scaled = std::round(static_cast<double>(base) * scale);
    return static_cast<std::uint32_t>(std::clamp(scaled, double{k_min_icon}, double{k_max_icon}));
}

bool is_page_url(std::string_view url) { return url.starts_with(k_page_url); }

std::string_view preview_bar_script() { return k_preview_bar_script; }

Result<MainWindow, std::string> open_main_window(
    WindowToolkit& toolkit, std::shared_ptr<LoopProxy> proxy, const std::string& app_name, bool preview,
    const std::optional<std::filesystem::path>& web_data_folder) {
    const double scale = toolkit.primary_monitor_scale();
    WindowAttributes attributes{
        .title = app_name,
        .inner_size = k_window_size,
        .min_inner_size = k_window_min_size,
        .window_icon =
            toolkit_icon(toolkit, icon::render_rgba(true, true, scaled_icon_size(k_window_icon_base, scale)),
                         "window_icon"),
        .taskbar_icon = toolkit_icon(
            toolkit, icon::render_rgba_for_size(false, scaled_icon_size(k_taskbar_icon_base, scale)),
            "taskbar_icon"),
    };
    auto window = TAMSEL_TRY(toolkit.create_window(attributes));

    // The web view stays null until the window exists, because create_web_view needs the window it
    // goes into.
    MainWindow main{std::move(window), nullptr, proxy, proxy};
    WebViewAttributes view{
        .data_folder = web_data_folder,
        .scheme = std::string(k_page_scheme),
        .serve = [](const PageRequest& request) { return serve_page_request(request); },
        .on_message =
            [messages = main.message_proxy](const std::string& origin, const std::string& body) {
                // Only the page itself may speak for the person.
                if (origin != k_page_origin) return;
                post_or_report(*messages, UiEvent{UiEvent::PageMessage{body}}, __LINE__);
            },
        .on_page_load =
            [loads = main.load_proxy](PageLoad phase, const std::string&) {
                // Asks for a render when the load has finished, so a page that loads after the
                // last render still gets the current model.
                if (phase == PageLoad::Finished) post_or_report(*loads, UiEvent{UiEvent::Render{}}, __LINE__);
            },
        .allow_navigation = [](const std::string& url) { return is_page_url(url); },
        .allow_new_window = [](const std::string&) { return false; },
        .url = "http://" + std::string(k_page_scheme) + ".localhost/",
        .init_scripts = {},
    };
    // The bar's buttons post through window.ipc like the page does, so their messages also pass
    // the origin check in on_message.
    if (preview) view.init_scripts.emplace_back(k_preview_bar_script);
    // On failure the window goes with `main`.
    main.web_view = TAMSEL_TRY(toolkit.create_web_view(*main.window, std::move(view)));
    return main;
}

// The state is read again after the restore, so focus is requested only for a window that is
// visible, no longer minimized and not yet focused.
void focus_window(MainWindow& main) {
    Window& window = *main.window;
    if (window.is_minimized()) window.set_minimized(false);
    if (window.is_visible() && !window.is_minimized() && !window.is_focused()) window.request_focus();
}

// The JSON goes in twice as a JavaScript expression, unquoted and unescaped, so it must be
// complete JSON text. A page that is ready renders it, and one that is not finds it in
// window.tamselPending.
std::string render_script_text(std::string_view json) {
    std::string script;
    // The fixed pieces are 42, 35 and 3 characters long, 80 in all, so the string grows without a
    // second allocation. For "null" that is 88.
    script.reserve(2 * json.size() + 80);
    script += "if (window.tamsel) { window.tamsel.render(";
    script += json;
    script += "); } else { window.tamselPending = ";
    script += json;
    script += "; }";
    return script;
}

bool render_script(MainWindow& main, std::string_view json) {
    return report_script_failure(main.web_view->evaluate_script(render_script_text(json)));
}

void set_window_title(MainWindow& main, const std::string& text) { main.window->set_title(text); }

}  // namespace tamsel::desktop
