/*
 * Turns each event the toolkit delivers into calls on the presenter, the tray and the main window,
 * and sets the control flow that tells the loop how long to wait or that it should end. Start,
 * wake-up and reopen never open the window themselves: they post a tray event through the proxy,
 * which comes back as a user event and asks the presenter for its answer. All state lives in the
 * ShellLoop passed along. Its last view model belongs to the open window, so it is cleared
 * whenever that window is dropped, and the next window starts without an old one.
 */
#include "tamsel/desktop/window/event_loop.hpp"

#include <chrono>

#include "loop_closed.hpp"
#include "tamsel/desktop/window/failure_reports.hpp"
#include "tamsel/desktop/window/raise_request.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/observe/filter.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::desktop {

namespace {

// The handler's own posts (open, quit) go through the loop's proxy.
void post_tray(ShellLoop& loop, TrayAction action, std::uint32_t line) {
    // The line is the caller's, so a report of a closed loop points to the place that wanted to
    // post, not to this helper.
    if (!post_ui_event(*loop.proxy, UiEvent{UiEvent::Tray{action}})) report_loop_closed(k_loop_site, line);
}

// Asked anew on each call, so a changed DPI is noticed at the next wake-up. A monitor at 144 DPI
// gives 1.5.
double monitor_scale(const ShellLoop& loop) { return loop.ports.toolkit->primary_monitor_scale(); }

// Renders even when the model equals the last one, unlike render_if_changed: a window just opened
// has been given nothing yet. The script's result can be dropped because render_script reports its
// own failure.
void store_and_render(ShellLoop& loop) {
    loop.last_view_model = loop.presenter->view_model_json();
    (void)render_script(*loop.window, loop.last_view_model);
}

void render_if_changed(ShellLoop& loop) {
    std::string model = loop.presenter->view_model_json();
    // Compares the JSON text, so wake-ups with an unchanged state run no script in the page.
    if (model == loop.last_view_model) return;
    loop.last_view_model = std::move(model);
    (void)render_script(*loop.window, loop.last_view_model);
}

// Overwrites the wait that run_event_handler put into the flow. The exit code is 0 here even after
// a failed start; shell_exit_code turns that into 1.
void quit(ShellLoop& loop, ControlFlow& flow) {
    loop.window.reset();
    loop.last_view_model.clear();
    loop.tray.reset();
    flow.value = ControlFlow::Exit{0};
}

void close_window(ShellLoop& loop, ControlFlow& flow) {
    loop.window.reset();
    loop.last_view_model.clear();
    // A preview has no tray to come back from, so closing its window ends the loop. Otherwise the
    // loop goes on without a window, and a later open builds a new one.
    if (loop.preview) flow.value = ControlFlow::Exit{0};
}

void on_start(ShellLoop& loop) {
    if (!loop.preview && loop.ports.tray) {
        auto created =
            create_tray(*loop.ports.tray, *loop.catalog, loop.presenter->tray_model(), monitor_scale(loop));
        if (created) {
            loop.tray = std::move(created).value();
        } else {
            // A tray that cannot be made does not stop the program: loop.tray stays empty, and the
            // check below then opens the window.
            observe::emit_app_tray_failed(
                "create", observe::cause_from_display("tray", "create", std::move(created).error()));
        }
    }
    // The presenter is asked only when a tray exists. Without one the window opens whatever the
    // presenter would say, since nothing else would be on screen.
    const bool stay_in_tray = !loop.preview && loop.tray && !loop.presenter->show_window_at_start();
    if (!stay_in_tray) post_tray(loop, TrayAction::Open, __LINE__);
}

// The tray brought to what the presenter shows now; nothing changes when the model is the same.
void refresh_tray(ShellLoop& loop) {
    if (!loop.tray) return;
    // Borrows the tray created at the start; a failed update is reported and the tray is kept, so
    // the next refresh tries again.
    if (auto updated = update_tray(*loop.tray, *loop.catalog, loop.presenter->tray_model()); !updated) {
        observe::emit_app_tray_failed("update",
                                      observe::cause_from_display("tray", "update", std::move(updated).error()));
    }
}

// The tick comes first so that the questions after it see the state it leaves behind. Notification
// and withdrawal are read-once answers, so each must be acted on here or it is lost.
void on_wake_up(ShellLoop& loop) {
    Presenter& presenter = *loop.presenter;
    presenter.tick();
    // Reading the request also deletes it, so one request leads to one open and not to one at each
    // wake-up.
    if (loop.instance_folder && consume_raise_request(*loop.instance_folder)) {
        observe::emit_app_second_copy("showing_window");
        post_tray(loop, TrayAction::Open, __LINE__);
    }
    if (const NotificationKind kind = presenter.take_notification(); kind != NotificationKind::None) {
        notify_status(loop.notifier, kind == NotificationKind::NotProtected);
    }
    if (presenter.take_withdraw()) withdraw_toast(loop.notifier);
    // Posted, not carried out: the rest of this wake-up still runs with the tray and window in
    // place, and the quit arrives as a later event.
    if (presenter.quit_requested()) post_tray(loop, TrayAction::Quit, __LINE__);
    if (loop.tray) {
        refresh_tray(loop);
        if (auto rescaled = rescale_tray(*loop.tray, monitor_scale(loop)); !rescaled) {
            observe::emit_app_tray_failed(
                "scale", observe::cause_from_display("tray", "scale", std::move(rescaled).error()));
        }
    }
    if (loop.window) render_if_changed(loop);
}

void on_window_event(ShellLoop& loop, const LoopEvent::Window& event, ControlFlow& flow) {
    // An event can still arrive for a window that has since been closed or replaced; the id keeps
    // it from touching the current one.
    if (!loop.window || event.id != loop.window->window->id()) return;
    switch (event.kind) {
        case WindowEventKind::CloseRequested:
            close_window(loop, flow);
            break;
        case WindowEventKind::Focused:
            loop.presenter->window_focused();
            if (loop.window) render_if_changed(loop);
            break;
        default:
            break;
    }
}

void on_tray(ShellLoop& loop, TrayAction action, ControlFlow& flow) {
    // The presenter's answer decides what happens, not the action itself: an open shows the window
    // only if the answer is ShowWindow.
    const TrayAnswer answer = loop.presenter->tray_action(action);
    if (answer == TrayAnswer::Quit) {
        quit(loop, flow);
        return;
    }
    // A pause or a resume shows at once, not at the next wake-up.
    refresh_tray(loop);
    if (answer == TrayAnswer::ShowWindow) {
        if (loop.window) {
            focus_window(*loop.window);
        } else {
            auto opened = open_main_window(*loop.ports.toolkit, loop.proxy, loop.app_name, loop.preview,
                                           loop.web_data_folder);
            if (!opened) {
                loop.start_failed = true;
                // Window and tray are taken down before the report, because the error dialog holds
                // this thread until the person closes it.
                quit(loop, flow);
                report_web_view_failure(
                    observe::cause_from_display("web_view", "create_failed", std::move(opened).error()),
                    *loop.catalog, *loop.ports.message_box, loop.ports.errors_to_stderr);
                return;
            }
            loop.window = std::move(opened).value();
        }
    }
    // Reached after every answer but Quit, so a new window gets its first model here and an open
    // one shows the effect of the action.
    if (loop.window) store_and_render(loop);
}

void on_page_message(ShellLoop& loop, const std::string& text) {
    loop.presenter->page_message(text);
    refresh_tray(loop);
    if (!loop.window) return;
    store_and_render(loop);
    // Without a label the title is left as it is, not set back to the plain name.
    if (auto label = loop.presenter->title_label())
        set_window_title(*loop.window, loop.app_name + " - " + *label);
}

void on_user_event(ShellLoop& loop, const UiEvent& event, ControlFlow& flow) {
    if (const auto* tray = std::get_if<UiEvent::Tray>(&event.value)) {
        on_tray(loop, tray->action, flow);
    } else if (const auto* message = std::get_if<UiEvent::PageMessage>(&event.value)) {
        on_page_message(loop, message->text);
    } else if (std::holds_alternative<UiEvent::Render>(event.value)) {
        if (loop.window) store_and_render(loop);
    } else {
        // CloseWindow is the one variant left; a new kind of user event would end up here unless
        // it gets its own branch above.
        close_window(loop, flow);
    }
}

}  // namespace

void report_loop_closed(std::string_view site, std::uint32_t line) {
    if (observe::swallowed_should_log(site, line)) observe::emit_observe_swallowed(site, line, "loop_closed");
}


// The error carries the event itself, handed back by a loop that has ended, so the caller can
// still use it.
Result<void, UiEvent> post_ui_event(LoopProxy& proxy, UiEvent event) {
    if (auto back = proxy.post(std::move(event))) return fail(std::move(*back));
    return {};
}

void run_event_handler(ShellLoop& loop, const LoopEvent& event, ControlFlow& flow) {
    // Set before the event is handled, so a handler that leaves the flow alone keeps the loop
    // waking, while quit and close_window can replace it with an exit. At 5000 ms on the clock the
    // deadline is 5000 plus the wake interval.
    flow.value = ControlFlow::WaitUntil{loop.ports.clock->monotonic_ms() + k_wake_interval_ms};
    std::visit(
        [&](const auto& which) {
            using Event = std::decay_t<decltype(which)>;
            if constexpr (std::is_same_v<Event, LoopEvent::Started>) {
                on_start(loop);
            } else if constexpr (std::is_same_v<Event, LoopEvent::WakeUp>) {
                on_wake_up(loop);
            } else if constexpr (std::is_same_v<Event, LoopEvent::Window>) {
                on_window_event(loop, which, flow);
            } else if constexpr (std::is_same_v<Event, LoopEvent::User>) {
                on_user_event(loop, which.event, flow);
            } else if constexpr (std::is_same_v<Event, LoopEvent::Ended>) {
                // The callback is taken out before it is called, so it runs at most once even if
                // the loop reports its end again.
                if (auto shutdown = std::exchange(loop.shutdown, nullptr)) shutdown();
            } else if constexpr (std::is_same_v<Event, LoopEvent::Reopen>) {
                observe::emit_app_second_copy("reopen");
                post_tray(loop, TrayAction::Open, __LINE__);
            }
        },
        event.value);
}

WindowMenuCommand window_menu_command(std::string_view menu_id) {
    if (menu_id == "app-menu:quit") return WindowMenuCommand::Quit;
    if (menu_id == "app-menu:close-window") return WindowMenuCommand::CloseWindow;
    return WindowMenuCommand::Other;
}

// Quit travels as a tray action, so the menu and the tray take the same way through the presenter.
// No event means the menu item is not one the loop handles.
std::optional<UiEvent> window_menu_event(std::string_view menu_id) {
    switch (window_menu_command(menu_id)) {
        case WindowMenuCommand::Quit:
            return UiEvent{UiEvent::Tray{TrayAction::Quit}};
        case WindowMenuCommand::CloseWindow:
            return UiEvent{UiEvent::CloseWindow{}};
        default:
            return std::nullopt;
    }
}

// A failed start wins over the loop's own code, which quit has set to 0.
int shell_exit_code(const ShellLoop& loop, int loop_code) { return loop.start_failed ? 1 : loop_code; }

}  // namespace tamsel::desktop
