#include "tamsel/desktop/startup/gui.hpp"

#include <cstdio>
#include <utility>

#include "tamsel/desktop/event_loop.hpp"
#include "tamsel/desktop/headless_tray.hpp"
#include "tamsel/desktop/main_window.hpp"
#include "tamsel/desktop/startup/signals.hpp"
#include "tamsel/desktop/toasts.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/platform/folders.hpp"
#include "tamsel/update/handle.hpp"

namespace tamsel::desktop::startup {

namespace {

constexpr std::string_view k_gui_site = "apps/desktop/startup/gui";

// The loop owns what it drives; the session's presenter outlives the run and is lent to it.
class LentPresenter final : public Presenter {
public:
    explicit LentPresenter(Presenter& presenter) : m_presenter(presenter) {}

    void tick() override { m_presenter.tick(); }
    std::string view_model_json() override { return m_presenter.view_model_json(); }
    TrayModel tray_model() override { return m_presenter.tray_model(); }
    void page_message(const std::string& text) override { m_presenter.page_message(text); }
    void window_focused() override { m_presenter.window_focused(); }
    TrayAnswer tray_action(TrayAction action) override { return m_presenter.tray_action(action); }
    bool show_window_at_start() override { return m_presenter.show_window_at_start(); }
    std::optional<std::string> title_label() override { return m_presenter.title_label(); }
    NotificationKind take_notification() override { return m_presenter.take_notification(); }
    bool take_withdraw() override { return m_presenter.take_withdraw(); }
    bool quit_requested() override { return m_presenter.quit_requested(); }

private:
    Presenter& m_presenter;
};

void post_tray(LoopProxy& proxy, TrayAction action, std::uint32_t line) {
    if (!post_ui_event(proxy, UiEvent{UiEvent::Tray{action}})) report_loop_closed(k_gui_site, line);
}

// Tells the loop of the update engine's exit requests while the loop runs.
class ExitRequestWake {
public:
    ExitRequestWake(std::shared_ptr<update::UpdateHandle> handle, std::shared_ptr<LoopProxy> proxy)
        : m_handle(std::move(handle)) {
        if (m_handle) m_handle->on_exit_request([proxy = std::move(proxy)] { (void)proxy->wake(); });
    }
    ~ExitRequestWake() {
        if (m_handle) m_handle->on_exit_request({});
    }
    ExitRequestWake(const ExitRequestWake&) = delete;
    ExitRequestWake& operator=(const ExitRequestWake&) = delete;

private:
    std::shared_ptr<update::UpdateHandle> m_handle;
};

}  // namespace

int run_headless_gui(GuiSession& session, HeadlessGui gui) {
    const i18n::Catalog& catalog = i18n::embedded_catalog();
    HeadlessLoop events(gui.clock);
    std::shared_ptr<LoopProxy> proxy = events.proxy();

    ShellLoop loop;
    loop.preview = session.preview;
    loop.catalog = &catalog;
    loop.presenter = std::make_unique<LentPresenter>(*session.presenter);
    loop.proxy = proxy;
    if (!session.preview) loop.instance_folder = session.config;
    // Without a registered identity the toasts are kept in the event records only.
    loop.notifier = Notifier{std::make_unique<LoggedToasts>(), &catalog};
    loop.app_name = i18n::catalog_text(catalog, "app.name");
    if (session.config) loop.web_data_folder = *session.config / k_web_data_folder_name;
    if (gui.channel) gui.toolkit->attach_channel(gui.channel);
    loop.ports.toolkit = gui.toolkit;
    loop.ports.message_box = std::make_shared<HeadlessMessageBox>();
    loop.ports.clock = gui.clock;
    loop.ports.errors_to_stderr = session.messages_to_stderr;
    if (!session.preview) {
        // Each click on the tray's menu or icon becomes the loop's Tray(action).
        auto tray = std::make_shared<HeadlessTray>(
            [proxy](TrayAction action) { post_tray(*proxy, action, __LINE__); });
        if (gui.channel) {
            loop.ports.tray = std::make_shared<ChannelTray>(
                std::move(tray), gui.channel,
                [proxy](TrayAction action) { post_tray(*proxy, action, __LINE__); });
        } else {
            loop.ports.tray = std::move(tray);
        }
    }

    int code = 0;
    {
        // A stop signal quits as the tray's quit would.
        const StopSignalWatch stops([proxy] { post_tray(*proxy, TrayAction::Quit, __LINE__); });
        // An update's hand-off wakes the loop, whose wake-up then quits for the updater.
        const ExitRequestWake exit_wake(session.preview ? nullptr : session.app.update_handle(), proxy);
        const LoopHandler handler = [&loop](const LoopEvent& event, ControlFlow& flow) {
            run_event_handler(loop, event, flow);
        };
        for (;;) {
            if (const std::optional<int> ended = events.run_once(handler)) {
                code = *ended;
                break;
            }
            if (gui.after_turn) gui.after_turn(events);
        }
    }
    return shell_exit_code(loop, code);
}

int run_event_loop(GuiSession& session) {
    HeadlessGui gui;
    auto channel = open_window_channel(platform::process_environment());
    if (!channel) {
        std::fprintf(stderr, "tamsel-desktop: the window channel cannot be opened: %s\n",
                     channel.error().c_str());
        return 1;
    }
    gui.channel = std::move(channel).value();
    return run_headless_gui(session, std::move(gui));
}

}  // namespace tamsel::desktop::startup
