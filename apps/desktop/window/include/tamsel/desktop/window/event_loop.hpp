#pragma once
// The desktop program's event loop: after start-up the main thread runs it until the person quits.
// One handler receives every event; it owns the tray, the main window with its web view, the toasts
// and the presenter. It wakes at most 500 ms after the last event it handled, and that wake-up is
// the only periodic work. Other threads reach it only by posting a UiEvent through its proxy.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/desktop/toasts/toasts.hpp"
#include "tamsel/desktop/tray/tray.hpp"
#include "tamsel/desktop/window/main_window.hpp"
#include "tamsel/desktop/window/presenter.hpp"
#include "tamsel/desktop/window/toolkit.hpp"
#include "tamsel/i18n/catalog.hpp"

namespace tamsel::desktop {

inline constexpr LoopInstant k_wake_interval_ms = 500;

// The toolkit's services that the handler builds with.
struct ShellPorts {
    std::shared_ptr<WindowToolkit> toolkit;
    std::shared_ptr<TrayToolkit> tray;  // none: no notification area
    std::shared_ptr<MessageBox> message_box;
    std::shared_ptr<platform::Clock> clock;
    bool errors_to_stderr = true;  // start-up errors go to standard error too (no run folder keeps them)
};

// The state that the handler closes over.
struct ShellLoop {
    bool preview = false;  // no tray, no toasts; closing the window ends the program
    const i18n::Catalog* catalog = nullptr;
    std::unique_ptr<Presenter> presenter;
    std::optional<Tray> tray{};
    std::shared_ptr<LoopProxy> proxy;
    std::optional<std::filesystem::path> instance_folder{};  // of the raise request; none in preview
    Notifier notifier{};
    std::optional<MainWindow> window{};
    std::string last_view_model{};  // the last view model pushed to the page; empty without a window
    std::string app_name{};
    std::optional<std::filesystem::path> web_data_folder{};
    bool start_failed = false;       // the window could not be made: the program exits with 1
    std::function<void()> shutdown;  // run once when the loop ends
    ShellPorts ports{};
};

// Every event of the loop; sets `flow` to wait 500 ms from now, or to exit.
void run_event_handler(ShellLoop& loop, const LoopEvent& event, ControlFlow& flow);

// Queues the event for the loop; once the loop has ended, the event comes back.
[[nodiscard]] Result<void, UiEvent> post_ui_event(LoopProxy& proxy, UiEvent event);

// A post that came back because the loop has ended: observe.swallowed "loop_closed", the first five
// times and every hundredth time for each place that posts.
void report_loop_closed(std::string_view site, std::uint32_t line);

enum class WindowMenuCommand : std::uint8_t { Quit = 0, CloseWindow = 1, Other = 2 };
// The command of an application-menu id ("app-menu:quit", "app-menu:close-window"), else Other.
[[nodiscard]] WindowMenuCommand window_menu_command(std::string_view menu_id);

// The loop event of an application-menu id: quit, close the window, or none for another id.
[[nodiscard]] std::optional<UiEvent> window_menu_event(std::string_view menu_id);

// The program's exit code once the loop has ended with `loop_code`.
[[nodiscard]] int shell_exit_code(const ShellLoop& loop, int loop_code);

}  // namespace tamsel::desktop
