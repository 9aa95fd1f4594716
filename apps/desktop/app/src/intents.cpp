// The page's intents, the other-browser flow and the connect-target bookkeeping after each command.

#include <type_traits>

#include "tamsel/desktop/app/app.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/shell/connections.hpp"
#include "tamsel/views/page_message.hpp"

namespace tamsel::desktop {

namespace in = views::intents;

AppCommand command_for_intent(views::Intent intent) {
    return std::visit(
        [](auto&& value) -> AppCommand {
            using C = std::decay_t<decltype(value)>;
            return AppCommand(std::in_place_type<C>, std::move(value));
        },
        std::move(intent.value));
}

void App::handle_page_message(std::string_view text) {
    std::optional<views::Intent> intent = views::read_page_message(text);
    if (intent) handle_intent(command_for_intent(std::move(*intent)));
}

void App::handle_intent(const AppCommand& command_to_run) {
    std::visit(
        [this](const auto& command) {
            using C = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<C, in::Continue>)
                continue_onboarding();
            else if constexpr (std::is_same_v<C, in::Back>)
                back();
            else if constexpr (std::is_same_v<C, in::Finish>)
                finish();
            else if constexpr (std::is_same_v<C, in::ChooseResolver>)
                choose_resolver(command.resolver);
            else if constexpr (std::is_same_v<C, in::ChooseUndecidedImages>)
                choose_undecided_images(command.choice == views::UndecidedImagesChoice::Show);
            else if constexpr (std::is_same_v<C, in::ChooseLaunchAtStartup>)
                choose_launch_at_startup(command.enabled);
            else if constexpr (std::is_same_v<C, in::ChooseUpdateMode>)
                choose_update_mode(command.mode);
            else if constexpr (std::is_same_v<C, in::InstallUpdate>)
                install_update();
            else if constexpr (std::is_same_v<C, in::OpenDownloadPage>)
                open_download_page();
            else if constexpr (std::is_same_v<C, in::ShowTab>)
                show_tab(command.tab);
            else if constexpr (std::is_same_v<C, in::TurnOnSite>)
                turn_on_site(command.row);
            else if constexpr (std::is_same_v<C, in::CancelSiteTurnOn>)
                cancel_site_turn_on(command.row);
            else if constexpr (std::is_same_v<C, in::ToggleSitesExpanded>)
                toggle_sites_expanded();
            else if constexpr (std::is_same_v<C, in::RescanBrowsers>)
                rescan_browsers_command();
            else if constexpr (std::is_same_v<C, commands::WindowFocused>)
                refresh_browsers_if_stale();
            else if constexpr (std::is_same_v<C, in::ConnectBrowser>)
                connect_browser(command.browser_id);
            else if constexpr (std::is_same_v<C, in::OpenStorePage>)
                open_store_page();
            else if constexpr (std::is_same_v<C, in::BeginPairing>) {
                if (m_other_flow == OtherFlowPhase::Connecting)
                    request_pairing_code();
                else
                    begin_pairing();
            } else if constexpr (std::is_same_v<C, in::CloseConnect>)
                close_connect();
            else if constexpr (std::is_same_v<C, in::ShowOtherBrowser>)
                show_other_browser();
            else if constexpr (std::is_same_v<C, in::ChooseOtherEngine>)
                choose_other_engine(command.engine);
            else if constexpr (std::is_same_v<C, in::ContinueOtherBrowser>)
                continue_other_browser();
            else if constexpr (std::is_same_v<C, in::CloseOtherBrowser>)
                close_other_browser();
            else if constexpr (std::is_same_v<C, in::Pause>)
                pause(command.duration);
            else if constexpr (std::is_same_v<C, in::Resume>)
                resume();
            else if constexpr (std::is_same_v<C, in::RetryDownload>)
                retry_download();
            else if constexpr (std::is_same_v<C, in::RunRecovery>)
                run_recovery();
            else if constexpr (std::is_same_v<C, in::CopyDetails>)
                copy_details();
            else if constexpr (std::is_same_v<C, in::OpenLogFolder>)
                open_log_folder();
            else if constexpr (std::is_same_v<C, in::PageError>) {
                const std::string_view code = core::word(command.kind);
                observe::emit_ui_error(code, observe::cause_from_display("page", code, command.message));
            } else
                static_assert(!sizeof(C), "every command is run");
        },
        command_to_run);
    settle_connect_target();
}

bool App::browsers_view_visible() const {
    return m_onboarding.completed ? m_tab == views::MainTab::Browsers
                                  : m_onboarding.step == shell::Step::Browser;
}

void App::show_tab(views::MainTab tab) {
    m_tab = tab;
    if (tab == views::MainTab::Browsers)
        rescan_browsers();
    else if (tab == views::MainTab::Settings)
        sync_startup();
}

void App::connect_browser(std::string_view id) {
    m_auto_select_done = true;
    m_auto_selected_id.reset();
    select_browser(id);
}

void App::close_connect() {
    m_auto_select_done = true;
    m_auto_selected_id.reset();
    m_target.reset();
}

void App::show_other_browser() {
    if (!browsers_view_visible()) return;
    m_auto_select_done = true;
    m_auto_selected_id.reset();
    m_target.reset();
    m_card_id.reset();
    if (m_other_flow == OtherFlowPhase::Closed) m_other_engine = shell::OtherFlowEngine::None;
    m_other_flow = OtherFlowPhase::Choosing;
}

void App::choose_other_engine(shell::BrowserEngine engine) {
    if (m_other_flow != OtherFlowPhase::Choosing) return;
    m_other_engine = engine == shell::BrowserEngine::Gecko ? shell::OtherFlowEngine::Gecko
                                                           : shell::OtherFlowEngine::Chromium;
}

void App::continue_other_browser() {
    if (m_other_flow != OtherFlowPhase::Choosing) return;
    const std::optional<shell::DetectedBrowser> entry = shell::other_browser_entry(m_other_engine);
    if (!entry) return;
    m_other_flow = OtherFlowPhase::Connecting;
    m_target = ConnectTarget{.id = entry->id, .name = entry->name, .engine = entry->engine};
    observe::emit_app_connect_step(shell::browser_tag(entry->id), "selected");
    request_pairing_code();
}

void App::close_other_browser() {
    m_other_flow = OtherFlowPhase::Closed;
    m_target.reset();
    m_card_id.reset();
    m_auto_selected_id.reset();
    m_auto_select_done = true;
}

void App::choose_update_mode(shell::UpdateMode mode) {
    m_update_mode = mode;
    save();
    if (m_update) m_update->set_mode(mode);
}

void App::install_update() {
    // Without an update engine there is nothing to install.
    if (m_update) m_update->request_install();
}

void App::open_download_page() {
    const shell::DetectedBrowser* browser = nullptr;
    for (const auto& candidate : m_browsers)
        if (m_default_browser_id && candidate.id == *m_default_browser_id) browser = &candidate;
    if (browser == nullptr && !m_browsers.empty()) browser = &m_browsers.front();
    if (browser && browser->program &&
        m_services.launcher->open_in_browser(*browser->program, k_download_page_url))
        return;
    observe::emit_app_step_failed(
        "open_download_page",
        observe::cause_from_display("launcher", "open_in_browser_failed",
                                    browser ? "the browser did not start" : "no browser"));
}

void App::settle_connect_target() {
    if (m_other_flow != OtherFlowPhase::Closed) {
        if (browsers_view_visible()) {
            m_auto_select_done = true;
            return;
        }
        m_other_flow = OtherFlowPhase::Closed;
        m_target.reset();
        m_card_id.reset();
    }
    if (m_onboarding.completed || m_onboarding.step != shell::Step::Browser) {
        m_auto_select_done = false;
        if (m_auto_selected_id) {
            if (m_target && m_target->id == *m_auto_selected_id) {
                m_target.reset();
                m_card_id.reset();
            }
            m_auto_selected_id.reset();
        }
        return;
    }
    if (m_auto_select_done) return;
    if (m_target) {
        m_auto_select_done = true;
        return;
    }
    const std::vector<shell::BrowserRow> rows = browser_entries();
    for (const auto& row : rows)
        if (row.state != shell::ConnectionState::NotConnected) return;
    const shell::BrowserRow* pick = nullptr;
    for (const auto& row : rows)
        if (row.selected && pick == nullptr) pick = &row;
    if (pick == nullptr && rows.size() == 1) pick = &rows.front();
    if (pick == nullptr) return;
    m_auto_select_done = true;
    const std::string id = pick->id;
    select_browser(id);
    m_auto_selected_id = id;
}

}  // namespace tamsel::desktop
