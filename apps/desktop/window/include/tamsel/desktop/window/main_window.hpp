#pragma once
// The main window: a toolkit window with the embedded web view that shows the page served from the
// program itself. The web view keeps to that page: it refuses to navigate anywhere else or to open
// new windows, and passes on only the messages of documents of the page's own origin. Used on the
// event loop's thread only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/desktop/window/toolkit.hpp"

namespace tamsel::desktop {

// The window and its web view, owned together; dropping it closes both. The two proxies are the
// ones the web view's message and page-load callbacks post through.
struct MainWindow {
    std::unique_ptr<Window> window;
    std::unique_ptr<WebView> web_view;
    std::shared_ptr<LoopProxy> message_proxy;
    std::shared_ptr<LoopProxy> load_proxy;
};

// The web view's data folder, in the configuration folder.
inline constexpr std::string_view k_web_data_folder_name = "webview";

inline constexpr LogicalSize k_window_size{460, 700};
inline constexpr LogicalSize k_window_min_size{380, 480};

// round(base x scale) within 16..64 pixels; the base size when the scale is not a number.
[[nodiscard]] std::uint32_t scaled_icon_size(std::uint32_t base, double scale);

// Whether the web view may show the URL: the page's own origin only.
[[nodiscard]] bool is_page_url(std::string_view url);

// Run in every document of a preview window: two buttons that post "preview:previous" and
// "preview:next".
[[nodiscard]] std::string_view preview_bar_script();

// The window titled `app_name` with its icons and web view; the error is the toolkit's text.
[[nodiscard]] Result<MainWindow, std::string> open_main_window(
    WindowToolkit& toolkit, std::shared_ptr<LoopProxy> proxy, const std::string& app_name, bool preview,
    const std::optional<std::filesystem::path>& web_data_folder);

// Restores a minimised window, then asks for the focus unless it is hidden or already in front.
void focus_window(MainWindow& window);

// The script that hands the view model to the page, or parks it until the page has started.
[[nodiscard]] std::string render_script_text(std::string_view json);

// Runs the render script; false (after ui.update_failed) when it did not run.
bool render_script(MainWindow& window, std::string_view json);

void set_window_title(MainWindow& window, const std::string& text);

}  // namespace tamsel::desktop
