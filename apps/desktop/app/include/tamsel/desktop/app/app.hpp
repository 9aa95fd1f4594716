#pragma once
// The desktop program's controller: one value, driven from the main thread, holding the service
// handles, the last status read from the local service, the browser list, the connect flow, the
// onboarding state and the person's saved choices. The views read it; the page's commands, the
// status refresh and the pairing flow change it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tamsel/control/backend.hpp"
#include "tamsel/desktop/app/app_command.hpp"
#include "tamsel/desktop/app/default_browser.hpp"
#include "tamsel/desktop/app/details.hpp"
#include "tamsel/desktop/app/onboarding.hpp"
#include "tamsel/desktop/app/pairing.hpp"
#include "tamsel/desktop/app/protection.hpp"
#include "tamsel/desktop/app/startup_sync.hpp"
#include "tamsel/platform/clock.hpp"
#include "tamsel/shell/browser_rows.hpp"
#include "tamsel/shell/discovery.hpp"
#include "tamsel/shell/launcher.hpp"
#include "tamsel/shell/other_browser.hpp"
#include "tamsel/shell/settings_store.hpp"
#include "tamsel/shell/startup.hpp"
#include "tamsel/update/handle.hpp"
#include "tamsel/views/intent.hpp"

namespace tamsel::desktop {

// What start-up hands the App besides the control backend.
struct AppServices {
    std::shared_ptr<shell::BrowserSource> browsers;
    std::shared_ptr<shell::Launcher> launcher;
    std::shared_ptr<shell::StartupRegistration> startup;
    std::shared_ptr<shell::DefaultBrowserSource> default_browser;
    // The address the service is bound to; the connect page is opened there.
    std::string connect_address{k_default_connect_host};
    // The add-on's store pages, built in unless a preview scene replaces them.
    shell::StoreLinks store_links = shell::store_links();
    // Platform facts the window's copy depends on: the Mac's wording in place of this system's own
    // (platform::k_this_os), and whether a Safari-kind browser gets a connect card. Neither holds on
    // this platform; preview scenes set them.
    bool is_mac = false;
    bool safari_connect = false;
};

struct StatusSummary {
    std::vector<control::Connection> connections{};
    control::SitesOverview sites{};
    ModelSummary models{};
    bool show_undecided_images = false;
    control::ResolverChoice resolver = control::ResolverChoice::AdguardFamily;
    OnboardingInput onboarding{};
};

enum class OtherFlowPhase : std::uint8_t { Choosing = 0, Connecting = 1, Closed = 2 };

// The product's download page, opened in the person's browser.
inline constexpr std::string_view k_download_page_url = "https://tamsel.example/install";

// How long a notice stays, and how old a scan may be before the window coming to the front rescans.
inline constexpr Instant k_notice_ms = 8'000;
inline constexpr Instant k_stale_scan_ms = 2'000;

// A short message on the status page until `until`.
enum class NoticeKind : std::uint8_t { StillFailing = 0, FolderFailed = 1 };
struct Notice {
    NoticeKind kind = NoticeKind::StillFailing;
    Instant until = 0;
};

class App {
public:
    App(std::shared_ptr<control::ControlBackend> control, std::shared_ptr<platform::Clock> clock,
        std::shared_ptr<shell::SettingsStore> settings_store,
        std::shared_ptr<shell::SafariProbe> browser_policy, AppServices services);

    void with_log_folder(std::filesystem::path folder);
    void with_hold_alarm_delay(std::uint64_t seconds);
    // Hands the handle the saved update mode, then keeps it.
    void with_update_handle(std::shared_ptr<update::UpdateHandle> handle);

    // Preview scenes: a fixed default-browser answer (the id as listed, or none), and fixed texts for
    // the details report.
    void pin_default_browser(std::optional<std::string> id);
    void with_details_texts(std::function<std::string()> local_time, std::string system_text,
                            std::string log_text);
    // Preview scenes list Safari-engine browsers and connections; the next scan and refresh read it.
    void set_include_safari(bool include) { m_include_safari = include; }
    [[nodiscard]] bool include_safari() const { return m_include_safari; }

    void rescan_browsers();
    void resolve_default_browser();
    void sync_startup();
    void refresh_status();

    [[nodiscard]] std::vector<shell::BrowserRow> browser_entries() const;
    [[nodiscard]] ProtectionView protection_state_now() const;
    [[nodiscard]] std::string status_details() const;

    // A message from the page: its intent is run; a message the reader refuses changes nothing.
    void handle_page_message(std::string_view text);
    // Runs one command, from the page, the tray or the window, then settles the connect target.
    void handle_intent(const AppCommand& command);
    void settle_connect_target();

    // The commands.
    void continue_onboarding();
    void back();
    void finish();
    void choose_resolver(control::ResolverChoice choice);
    void choose_undecided_images(bool show);
    void pause(control::PauseChoice choice);
    void resume();
    void retry_download();
    void run_recovery();
    void copy_details();
    void open_log_folder();
    void choose_launch_at_startup(bool enabled);
    void rescan_browsers_command();
    void refresh_browsers_if_stale();
    void open_store_page();
    void turn_on_site(std::string_view key);
    void cancel_site_turn_on(std::string_view key);
    void toggle_sites_expanded() { m_sites_expanded = !m_sites_expanded; }
    void show_tab(views::MainTab tab);
    void connect_browser(std::string_view id);
    void close_connect();
    void show_other_browser();
    void choose_other_engine(shell::BrowserEngine engine);
    void continue_other_browser();
    void close_other_browser();
    void choose_update_mode(shell::UpdateMode mode);
    void install_update();
    void open_download_page();

    // The connect flow.
    void select_browser(std::string_view id);
    void begin_pairing();
    void request_pairing_code();
    [[nodiscard]] std::optional<std::string> pairing_connect_url() const;

    // The presenter's queries.
    [[nodiscard]] bool take_protection_back() { return m_hold_alarm.take_protection_back(); }
    [[nodiscard]] FiredKind take_fired_kind() { return m_hold_alarm.take_fired_kind(); }
    [[nodiscard]] bool onboarding_open() const { return !m_onboarding.completed; }

    // Read by the views.
    [[nodiscard]] const StatusSummary& summary() const { return m_summary; }
    [[nodiscard]] const shell::OnboardingState& onboarding() const { return m_onboarding; }
    [[nodiscard]] const std::optional<ConnectTarget>& target() const { return m_target; }
    [[nodiscard]] const std::vector<shell::DetectedBrowser>& browsers() const { return m_browsers; }
    [[nodiscard]] const std::optional<std::string>& default_browser_id() const {
        return m_default_browser_id;
    }
    [[nodiscard]] LaunchChoice launch() const { return m_launch; }
    [[nodiscard]] StartupShown startup_shown() const { return m_startup_shown; }
    [[nodiscard]] bool startup_problem() const { return m_startup_problem; }
    [[nodiscard]] OnboardingBlocker blocked() const { return m_blocked; }
    [[nodiscard]] const std::optional<Notice>& notice() const { return m_notice; }
    [[nodiscard]] std::optional<Instant> nothing_new_until() const { return m_nothing_new_until; }
    [[nodiscard]] bool auto_replace_damaged_files() const { return m_auto_replace_damaged_files; }
    [[nodiscard]] bool sites_expanded() const { return m_sites_expanded; }
    [[nodiscard]] views::MainTab tab() const { return m_tab; }
    [[nodiscard]] OtherFlowPhase other_flow() const { return m_other_flow; }
    [[nodiscard]] shell::OtherFlowEngine other_engine() const { return m_other_engine; }
    [[nodiscard]] shell::UpdateMode update_mode() const { return m_update_mode; }
    [[nodiscard]] const std::optional<std::string>& card_id() const { return m_card_id; }
    [[nodiscard]] const AppServices& services() const { return m_services; }
    // Absent until start-up attaches the update engine.
    [[nodiscard]] const std::shared_ptr<update::UpdateHandle>& update_handle() const { return m_update; }
    [[nodiscard]] std::optional<Instant> last_refresh() const { return m_last_refresh; }
    [[nodiscard]] Instant last_scan() const { return m_last_scan; }
    // The App's clock.
    [[nodiscard]] Instant now() const { return m_clock->monotonic_ms(); }

private:
    [[nodiscard]] StatusSummary status_summary(const control::ControlStatus& status);
    [[nodiscard]] std::vector<shell::DetectedBrowser> scan() const;
    void save();
    void update_pairing();
    void connect_failed(ConnectError error, std::string_view reason);
    void complete_onboarding_from_models();
    void show_notice(NoticeKind kind);
    // Enables or disables, then reads back: whether the registration now reads as asked.
    bool apply_launch(bool enable);
    [[nodiscard]] bool browsers_view_visible() const;
    void site_turn_on(std::string_view key, bool request);

    std::shared_ptr<control::ControlBackend> m_control;
    std::shared_ptr<platform::Clock> m_clock;
    std::shared_ptr<shell::SettingsStore> m_settings_store;
    std::shared_ptr<shell::SafariProbe> m_browser_policy;
    AppServices m_services;
    std::shared_ptr<update::UpdateHandle> m_update{};

    ShownProtection m_protection{};
    StatusSummary m_summary{};
    std::string m_connections_text{};
    std::set<std::string> m_forgotten{};
    std::optional<Instant> m_last_refresh{};
    std::optional<Notice> m_notice{};
    HoldAlarm m_hold_alarm{};

    std::vector<shell::DetectedBrowser> m_browsers{};
    bool m_include_safari = false;
    Instant m_last_scan = 0;
    std::optional<Instant> m_nothing_new_until{};
    std::optional<std::string> m_default_browser_id{};
    std::optional<LoggedDefault> m_logged_default{};

    std::optional<ConnectTarget> m_target{};
    std::optional<std::string> m_card_id{};
    bool m_card_had_connection = false;
    std::optional<std::string> m_auto_selected_id{};
    bool m_auto_select_done = false;
    OtherFlowPhase m_other_flow = OtherFlowPhase::Closed;
    shell::OtherFlowEngine m_other_engine = shell::OtherFlowEngine::None;

    shell::OnboardingState m_onboarding{};
    bool m_auto_replace_damaged_files = false;
    LaunchChoice m_launch = LaunchChoice::NotChosen;
    shell::UpdateMode m_update_mode = shell::UpdateMode::Automatic;
    StartupShown m_startup_shown = StartupShown::Unavailable;
    bool m_startup_problem = false;
    OnboardingBlocker m_blocked = OnboardingBlocker::None;
    bool m_auto_repair_done = false;
    bool m_sites_expanded = false;
    views::MainTab m_tab = views::MainTab::Status;
    std::optional<std::filesystem::path> m_log_folder{};
    std::function<std::string()> m_local_time;
    std::string m_system_text{platform::system_text()};
    std::string m_log_text{platform::log_file_text()};
};

}  // namespace tamsel::desktop
