#pragma once
// The desktop program from its command line to its exit code: the folders and the event records,
// one of the one-shot modes (self-check, connections report, start with the computer, browser
// list), or the normal road (web view check, single instance, reset, control backend, settings,
// status file, App, GUI run) and the stop.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "tamsel/desktop/app/app.hpp"
#include "tamsel/desktop/startup/folders.hpp"
#include "tamsel/desktop/window/presenter.hpp"
#include "tamsel/platform/clock.hpp"
#include "tamsel/platform/folders.hpp"
#include "tamsel/service/run_service.hpp"

namespace tamsel::desktop::startup {

// Exit codes.
inline constexpr int k_exit_ok = 0;
inline constexpr int k_exit_failure = 1;
inline constexpr int k_exit_usage = 2;

// The web view runtime as the system reports it: its version, or why there is none.
struct WebViewRuntime {
    std::optional<std::string> version{};
    std::string error{};
};
using WebViewProbe = std::function<WebViewRuntime()>;

// Here the window's web view is the headless layer, always present.
[[nodiscard]] WebViewRuntime headless_web_view();

// What the GUI run is handed: the App and what the loop needs around it.
struct GuiSession {
    App& app;
    std::optional<std::filesystem::path> config;  // where the raise request arrives
    Identity identity;
    bool preview = false;  // no tray, no toasts
    // What the loop drives: the App's presenter, or under --preview the preview deck, whose first
    // scene's App is `app`.
    Presenter* presenter = nullptr;
    bool messages_to_stderr = true;  // no run folder keeps the event records
    std::optional<std::filesystem::path> data{};  // where the tray's icons and the toast logo go
};
// Runs the event loop until it ends; its result is the exit code.
using GuiRunner = std::function<int(GuiSession&)>;

// The process's surroundings; main passes the real ones, tests replace some.
struct RunPorts {
    platform::EnvironmentLookup environment = platform::process_environment();
    std::optional<std::filesystem::path> program_path{};  // none when it cannot be read
    int program_path_error = 0;                           // then the errno of the failed read
    WebViewProbe web_view = headless_web_view;
    std::shared_ptr<platform::Clock> clock = platform::system_clock();
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    service::ServiceSources sources{};
    GuiRunner gui{};  // none: the event loop on the headless layer
};

[[nodiscard]] int run(std::span<const std::string> args, RunPorts ports);

}  // namespace tamsel::desktop::startup
