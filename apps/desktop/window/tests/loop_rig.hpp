#pragma once
// The event loop on the headless toolkit, a stepped clock and a recording presenter: one turn at a
// time, with the window, the tray, the toasts and the message box there to look at.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "tamsel/desktop/tray/headless_tray.hpp"
#include "tamsel/desktop/window/event_loop.hpp"
#include "tamsel/desktop/window/headless.hpp"
#include "tamsel/desktop/window/testing/recording_presenter.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"

namespace tamsel::desktop::testing {

class RecordingToasts final : public ToastBackend {
public:
    ToastOutcome show(const ToastRequest& request) override {
        shown.push_back(request);
        return ToastOutcome::shown();
    }
    void withdraw() override { ++withdrawn; }

    std::vector<ToastRequest> shown{};
    int withdrawn = 0;
};

struct RigOptions {
    bool preview = false;
    bool tray = true;  // a notification area exists
    bool window_at_start = true;
    std::optional<std::filesystem::path> instance_folder{};
};

class LoopRig {
public:
    explicit LoopRig(RigOptions options = {}) {
        auto presenter_owned = std::make_unique<RecordingPresenter>();
        presenter = presenter_owned.get();
        presenter->window_at_start = options.window_at_start;
        auto toasts_owned = std::make_unique<RecordingToasts>();
        toasts = toasts_owned.get();
        shell.preview = options.preview;
        shell.catalog = &i18n::embedded_catalog();
        shell.presenter = std::move(presenter_owned);
        shell.proxy = events.proxy();
        shell.instance_folder = options.instance_folder;
        shell.notifier = Notifier{std::move(toasts_owned), shell.catalog};
        shell.app_name = "Tamsel";
        shell.shutdown = [this] { ++shutdowns; };
        shell.ports =
            ShellPorts{toolkit, options.tray ? tray_toolkit : nullptr, message_box, events.clock(), false};
    }

    // One turn of the loop; the exit code once it has ended.
    std::optional<int> turn() {
        return events.run_once(
            [this](const LoopEvent& event, ControlFlow& flow) { run_event_handler(shell, event, flow); });
    }
    // Turns until a wake-up has run and left nothing queued (or the loop ended).
    std::optional<int> settle() {
        for (int i = 0; i < 64; ++i) {
            const auto before = time->monotonic_ms();
            if (auto code = turn()) return code;
            if (time->monotonic_ms() != before && events.pending() == 0) return std::nullopt;
        }
        ADD_FAILURE() << "the loop did not settle";
        return std::nullopt;
    }

    [[nodiscard]] WindowRecord* window() const { return toolkit->open_window(); }
    [[nodiscard]] WebViewRecord* web_view() const { return toolkit->open_web_view(); }
    [[nodiscard]] std::size_t scripts() const { return web_view() ? web_view()->scripts().size() : 0; }

    std::shared_ptr<platform::testing::FakeClock> time = std::make_shared<platform::testing::FakeClock>();
    HeadlessLoop events{time};
    std::shared_ptr<HeadlessToolkit> toolkit = std::make_shared<HeadlessToolkit>();
    std::shared_ptr<HeadlessTray> tray_toolkit = std::make_shared<HeadlessTray>();
    std::shared_ptr<HeadlessMessageBox> message_box = std::make_shared<HeadlessMessageBox>();
    RecordingPresenter* presenter = nullptr;
    RecordingToasts* toasts = nullptr;
    int shutdowns = 0;
    ShellLoop shell;
};

}  // namespace tamsel::desktop::testing
