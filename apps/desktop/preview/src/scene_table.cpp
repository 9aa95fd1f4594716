/*
 * Describes each preview scene as a row of data: where onboarding stands, which models, add-ons,
 * browsers and sites exist, and which commands then lead the App to the state on show. Small
 * helpers build the parts that rows repeat, `build_scripts` sets the rows out in one table, and
 * `scene_scripts` builds that table once and hands out a view of it. Nothing is run here. The
 * order inside a command list matters, because a later command can depend on the tab or panel an
 * earlier one opened.
 */
#include "scene_table.hpp"

#include <algorithm>
#include <string>

#include "tamsel/desktop/preview/fixtures.hpp"

namespace tamsel::desktop::preview {

namespace {

using control::BrowserFamily;
using control::ModelPhase;
using shell::BrowserEngine;
using shell::Step;
namespace in = views::intents;

// The stored onboarding states: a step with the choices made so far, or onboarding done.
constexpr shell::OnboardingState at(Step step, bool images = false, bool resolver = false) {
    // `completed` is not set here, only in `k_main`. The flags record choices already made:
    // `at(Step::Resolver, true)` stands at the resolver step with the images choice behind it and
    // the resolver choice still open.
    return {.step = step, .undecided_images_chosen = images, .resolver_chosen = resolver};
}
// The starting state of every row whose id does not begin with "onboarding". It differs from
// `at(Step::Ready, true, true)`, the last onboarding screen, by setting `completed`.
constexpr shell::OnboardingState k_main{
    .step = Step::Ready, .undecided_images_chosen = true, .resolver_chosen = true, .completed = true};

// One row per phase, in the order given. The rows differ in phase alone, so `{Loaded,
// Downloading}` gives two rows that are both called "model" and both at 40 percent.
std::vector<control::ModelState> models(std::initializer_list<ModelPhase> states) {
    std::vector<control::ModelState> rows;
    for (const ModelPhase state : states) rows.push_back(preview_model_entry(state));
    return rows;
}

// The short name matters: it lowers to "chrome", the id under which Google Chrome is discovered,
// so the connection and the discovered browser share a key.
control::Connection chrome() { return sample_browser("Chrome", BrowserFamily::Chromium, true); }
control::Connection firefox() { return sample_browser("Firefox", BrowserFamily::Firefox, true); }
// The flag is a parameter because the scenes need both cases: "browsers" shows this add-on not
// enforcing beside two that are, while "browsers-default" shows it enforcing.
control::Connection brave(bool enforcing) {
    return sample_browser("Brave", BrowserFamily::Chromium, enforcing);
}

// Replaces the browser key only and leaves the installation id as `sample_browser` made it. "Cub
// Browser" would otherwise have the key "cub browser", which does not match the discovered id
// "other-cub-5e6f7a8b".
control::Connection keyed(control::Connection connection, std::string key) {
    connection.browser_id = std::move(key);
    return connection;
}

// Shared by the unlisted-browser rows in which the service is up. "browsers-other-failed" writes
// its own script, down and with port 0, and is otherwise the same row as
// "browsers-other-steps-gecko".
const ServerScript k_other_flow_server{.up = true, .port = k_preview_service_port};

// Counts from 1 to match the names H1 to H8, so `host(1)` is "example.com". Both 0 and 9 make `at`
// throw `std::out_of_range`, as 0 - 1 wraps to the largest index.
std::string_view host(std::size_t k) { return k_sample_hosts.at(k - 1); }

// Overrides the three flags `sample_site` fixes. They are bare booleans in the order pending,
// conflict, online: `true, false, false` is a change waiting for a browser that is offline, and
// `false, true, true` a conflict in one that is online.
control::SiteRow site_with(control::SiteRow row, bool pending, bool conflict, bool online) {
    row.pending = pending;
    row.conflict = conflict;
    row.online = online;
    return row;
}

// Host 2 appears under both browsers, 1000 seconds apart, with the older entry written first.
// `sites` therefore moves the Google Chrome entry ahead of the Firefox one.
std::vector<control::SiteRow> several_sites() {
    return {
        sample_site("Firefox", host(1), k_2026_11_03_12_00),
        sample_site("Firefox", host(2), k_2026_11_01_12_00),
        sample_site("Google Chrome", host(2), k_2026_11_01_12_16_40),
        sample_site("Google Chrome", host(3), k_2026_10_28_12_00),
    };
}

// Makes 23 rows, a list long enough to differ plainly from the other site scenes. The sample hosts
// come first, alternating between the two browsers, followed by 15 generated hosts that all belong
// to Firefox.
std::vector<control::SiteRow> many_sites() {
    constexpr std::uint64_t k_day = 86'400;
    std::vector<control::SiteRow> rows;
    // Each host is a day older than the one before: k = 1 is 28 October and k = 8 is 21 October.
    // Odd k goes to Firefox, even k to Google Chrome.
    for (std::size_t k = 1; k <= k_sample_hosts.size(); ++k)
        rows.push_back(sample_site(k % 2 == 1 ? "Firefox" : "Google Chrome", host(k),
                                   k_2026_10_28_12_00 - (k - 1) * k_day));
    // Continues from 8 October, "more0.example.com", back to 24 September, "more14.example.com".
    // Starting below the last sample host keeps the whole list newest first and its times
    // distinct.
    for (std::uint64_t n = 0; n < 15; ++n)
        rows.push_back(sample_site("Firefox", "more" + std::to_string(n) + "." + std::string(host(1)),
                                   k_2026_10_08_12_00 - n * k_day));
    return rows;
}

// Newest first; sites of one time keep their order.
SiteScript sites(std::vector<control::SiteRow> rows, std::vector<control::OutdatedBrowser> notices = {}) {
    // Sorting here lets the rows be written in whatever order reads best. `stable_sort` is what
    // keeps entries of equal time in their written order; a plain sort could swap them.
    std::ranges::stable_sort(rows, std::ranges::greater{}, &control::SiteRow::at);
    return SiteScript{.sites = std::move(rows), .notices = std::move(notices)};
}

// Puts the tab switch in front, so the commands passed in follow it. The list is taken by value
// and changed in place, leaving the caller's own list alone unless it was moved in.
std::vector<AppCommand> on_tab(views::MainTab tab, std::vector<AppCommand> commands = {}) {
    commands.insert(commands.begin(), in::ShowTab{tab});
    return commands;
}
std::vector<AppCommand> browsers_tab(std::vector<AppCommand> commands = {}) {
    return on_tab(views::MainTab::Browsers, std::move(commands));
}
// Unlike `on_tab`, this puts the tab switch last, after the choices: `{ChooseUpdateMode}` becomes
// `{ChooseUpdateMode, ShowTab}`. A row that needs the tab open first writes its list by hand, as
// "settings-startup-approval" does.
std::vector<AppCommand> then_settings_tab(std::vector<AppCommand> commands = {}) {
    commands.push_back(in::ShowTab{views::MainTab::Settings});
    return commands;
}

// Gives four commands: the Browsers tab, the unlisted-browser panel, the engine, then continue.
// Each builds on the one before, so they must stay in this order.
std::vector<AppCommand> other_flow(BrowserEngine engine) {
    return browsers_tab({in::ShowOtherBrowser{}, in::ChooseOtherEngine{engine}, in::ContinueOtherBrowser{}});
}

// For rows whose state comes from a simulation word, not from scripted models, connections or a
// status. Those fields stay at their defaults, and commands are needed only when the scene goes
// beyond the simulated state, as "status-hold-still-failing" does by running the recovery.
SceneScript simulated(std::string_view id, std::string_view word, std::vector<AppCommand> commands = {}) {
    return {.id = id, .onboarding = k_main, .simulation = word, .commands = std::move(commands)};
}

// The rows are copied out of an initializer list, so `SceneScript` has to stay copyable; a
// move-only field would not compile here.
std::vector<SceneScript> build_scripts() {
    // Both earlier choices count as made from this step on, so the browser and models scenes
    // differ only in what their rows add.
    const shell::OnboardingState browser_step = at(Step::Browser, true, true);
    const shell::OnboardingState models_step = at(Step::Models, true, true);
    // A single missing model, for the onboarding rows up to the browser step. The models step rows
    // list their own phases.
    const auto none_yet = models({ModelPhase::Missing});
    // The id is repeated as literal text in the `ConnectBrowser` command and the `keyed` call of
    // the rows that add this browser. All of them have to change together, or the command and the
    // connection name a browser that the scene does not discover.
    const shell::DetectedBrowser cub =
        sample_discovered_browser("other-cub-5e6f7a8b", "Cub Browser", BrowserEngine::Gecko);
    const shell::DetectedBrowser aurora =
        sample_discovered_browser("other-aurora-1a2b3c4d", "Aurora Browser", BrowserEngine::Chromium);
    // A hold that offers no recovery. Only "onboarding-models-not-protected" uses it; the Status
    // scenes reach their holds through simulation words.
    const control::ControlStatus runtime_unusable =
        control::ControlStatus::on_hold(control::Fault{.reason = control::FaultReason::RuntimeUnusable,
                                                       .cause = control::FaultCause::RuntimeLoadFailed,
                                                       .recovery = control::Recovery::none()});

    // Designated initializers must follow the order in which `SceneScript` declares its fields,
    // and a field left out keeps its default. A row without `discovered` finds the four standard
    // browsers, so the scenes with none spell out an empty vector. Some neighbours differ by one
    // field: "onboarding-browser-timed-out" is "onboarding-browser-connecting" with the clock
    // moved on 301 seconds. Others, such as "settings-updates-ready" and
    // "settings-updates-manual", differ by id alone. Ids ending in "-mac" have no row, since they
    // run the script of the id without the suffix.
    return {
        // Onboarding.
        {.id = "onboarding-welcome", .onboarding = at(Step::Welcome), .models = none_yet},
        {.id = "onboarding-images", .onboarding = at(Step::Images), .models = none_yet},
        {.id = "onboarding-images-show",
         .onboarding = at(Step::Images),
         .models = none_yet,
         .commands = {in::ChooseUndecidedImages{views::UndecidedImagesChoice::Show}}},
        {.id = "onboarding-resolver", .onboarding = at(Step::Resolver, true), .models = none_yet},
        {.id = "onboarding-resolver-off",
         .onboarding = at(Step::Resolver, true),
         .models = none_yet,
         .commands = {in::ChooseResolver{views::ResolverChoice::Off}}},
        {.id = "onboarding-browser-waiting", .onboarding = browser_step, .models = none_yet},
        {.id = "onboarding-browser-connected",
         .onboarding = browser_step,
         .models = none_yet,
         .connections = {{chrome()}}},
        {.id = "onboarding-browser-default",
         .onboarding = browser_step,
         .models = none_yet,
         .default_browser = "chrome"},
        {.id = "onboarding-browser-default-gecko",
         .onboarding = browser_step,
         .models = none_yet,
         .default_browser = "firefox"},
        {.id = "onboarding-browser-default-connected",
         .onboarding = browser_step,
         .models = none_yet,
         .connections = {{chrome()}},
         .default_browser = "chrome"},
        {.id = "onboarding-browser-no-default", .onboarding = browser_step, .models = none_yet},
        {.id = "onboarding-browser-single",
         .onboarding = browser_step,
         .models = none_yet,
         .discovered = {{sample_discovered_browser("brave", "Brave", BrowserEngine::Chromium)}}},
        {.id = "onboarding-browser-none",
         .onboarding = browser_step,
         .models = none_yet,
         .discovered = std::vector<shell::DetectedBrowser>{}},
        {.id = "onboarding-browser-connecting",
         .onboarding = browser_step,
         .models = none_yet,
         .default_browser = "firefox",
         .commands = {in::BeginPairing{}}},
        {.id = "onboarding-browser-failed",
         .onboarding = browser_step,
         .models = none_yet,
         .default_browser = "chrome",
         .commands = {in::BeginPairing{}},
         .launcher_fails = true},
        {.id = "onboarding-browser-timed-out",
         .onboarding = browser_step,
         .models = none_yet,
         .default_browser = "firefox",
         .commands = {in::BeginPairing{}},
         .clock_advance_secs = 301},
        {.id = "onboarding-models-downloading",
         .onboarding = models_step,
         .models = models({ModelPhase::Loaded, ModelPhase::Downloading}),
         .connections = {{chrome()}}},
        {.id = "onboarding-models-failed",
         .onboarding = models_step,
         .models = models({ModelPhase::Failed}),
         .connections = {{chrome()}}},
        {.id = "onboarding-models-not-protected",
         .onboarding = models_step,
         .models = models({ModelPhase::Installed}),
         .connections = {{chrome()}},
         .status = runtime_unusable},
        {.id = "onboarding-models-starting",
         .onboarding = models_step,
         .models = models({ModelPhase::Installed}),
         .connections = {{chrome()}},
         .status = control::ControlStatus::getting_ready()},
        {.id = "onboarding-ready", .onboarding = at(Step::Ready, true, true), .connections = {{chrome()}}},
        {.id = "onboarding-ready-startup-off",
         .onboarding = at(Step::Ready, true, true),
         .connections = {{chrome()}},
         .commands = {in::ChooseLaunchAtStartup{false}}},

        // Status.
        {.id = "status-protected", .onboarding = k_main, .connections = {{chrome()}}},
        {.id = "status-paused-timed",
         .onboarding = k_main,
         .connections = {{chrome()}},
         .commands = {in::Pause{views::PauseDuration::ThirtyMinutes}}},
        {.id = "status-paused-until-resumed",
         .onboarding = k_main,
         .connections = {{chrome()}},
         .commands = {in::Pause{views::PauseDuration::UntilResumed}}},
        simulated("status-getting-ready", "getting_ready"),
        simulated("status-hold-setup-not-finished", "setup_not_finished"),
        simulated("status-hold-download-failed", "download_failed"),
        simulated("status-hold-download-failed-stopped", "download_failed_stopped"),
        simulated("status-hold-download-unreachable", "download_unreachable"),
        simulated("status-hold-download-unreachable-stopped", "download_unreachable_stopped"),
        simulated("status-hold-files-damaged", "files_damaged"),
        simulated("status-hold-runtime-unusable", "runtime_unusable"),
        simulated("status-hold-component-stopped", "component_stopped"),
        simulated("status-hold-connection-busy", "connection_busy"),
        simulated("status-hold-data-unavailable", "data_unavailable"),
        simulated("status-hold-resolver-unreachable", "resolver_unreachable"),
        simulated("status-hold-still-failing", "other", {in::RunRecovery{}}),
        simulated("status-not-protected-no-browser", "no_browser"),
        simulated("status-not-protected-browser-silent", "browser_not_responding"),

        // Browsers.
        {.id = "browsers",
         .onboarding = k_main,
         .connections = {{chrome(), firefox(), brave(false)}},
         .commands = browsers_tab()},
        {.id = "browsers-default",
         .onboarding = k_main,
         .connections = {{firefox(), brave(true)}},
         .default_browser = "msedge",
         .commands = browsers_tab()},
        {.id = "browsers-none",
         .onboarding = k_main,
         .discovered = std::vector<shell::DetectedBrowser>{},
         .commands = browsers_tab()},
        {.id = "browsers-connect-chromium",
         .onboarding = k_main,
         .commands = browsers_tab({in::ConnectBrowser{"msedge"}})},
        {.id = "browsers-connect-chromium-unavailable",
         .onboarding = k_main,
         .commands = browsers_tab({in::ConnectBrowser{"msedge"}})},
        {.id = "browsers-connect-firefox",
         .onboarding = k_main,
         .commands = browsers_tab({in::ConnectBrowser{"firefox"}})},
        {.id = "browsers-added-twice",
         .onboarding = k_main,
         .connections = {{[] {
                              // Only the installation id changes, so both connections keep the
                              // browser key "chrome": one browser holding two separate
                              // installations of the add-on.
                              control::Connection by_hand = chrome();
                              by_hand.installation_id = "chrome-by-hand";
                              return by_hand;
                          }(),
                          chrome()}},
         .commands = browsers_tab()},
        {.id = "browsers-connect-waiting",
         .onboarding = k_main,
         .commands = browsers_tab({in::ConnectBrowser{"brave"}, in::BeginPairing{}})},
        {.id = "onboarding-browser-default-fork",
         .onboarding = browser_step,
         .models = none_yet,
         .extra_discovered = {aurora},
         .default_browser = "other-aurora-1a2b3c4d",
         .commands = {in::ConnectBrowser{"other-aurora-1a2b3c4d"}}},
        {.id = "browsers-fork-connect",
         .onboarding = k_main,
         .connections = {{firefox()}},
         .extra_discovered = {cub},
         .commands = browsers_tab({in::ConnectBrowser{"other-cub-5e6f7a8b"}})},
        {.id = "browsers-fork-connected",
         .onboarding = k_main,
         .connections = {{keyed(sample_browser("Cub Browser", BrowserFamily::Firefox, true),
                                "other-cub-5e6f7a8b")}},
         .extra_discovered = {cub},
         .commands = browsers_tab()},
        {.id = "onboarding-browser-other-choose",
         .onboarding = browser_step,
         .models = none_yet,
         .commands = {in::ShowOtherBrowser{}, in::ChooseOtherEngine{BrowserEngine::Chromium}}},
        {.id = "browsers-other-choose",
         .onboarding = k_main,
         .commands = browsers_tab({in::ShowOtherBrowser{}})},
        {.id = "browsers-other-steps",
         .onboarding = k_main,
         .server = k_other_flow_server,
         .commands = other_flow(BrowserEngine::Chromium)},
        {.id = "browsers-other-steps-gecko",
         .onboarding = k_main,
         .server = k_other_flow_server,
         .commands = other_flow(BrowserEngine::Gecko)},
        {.id = "browsers-other-expired",
         .onboarding = k_main,
         .server = k_other_flow_server,
         .commands = other_flow(BrowserEngine::Chromium),
         .clock_advance_secs = 301},
        {.id = "browsers-other-connected",
         .onboarding = k_main,
         .connections = {{keyed(sample_browser("Google Chrome", BrowserFamily::Chromium, true),
                                "other-chromium")}},
         .server = k_other_flow_server,
         .commands = other_flow(BrowserEngine::Chromium),
         .clock_advance_secs = 3},
        {.id = "browsers-other-failed",
         .onboarding = k_main,
         .server = ServerScript{.up = false, .port = 0},
         .commands = other_flow(BrowserEngine::Gecko)},
        {.id = "browsers-safari",
         .onboarding = k_main,
         .connections = {{sample_browser("Safari", BrowserFamily::Safari, true)}},
         .commands = browsers_tab()},

        // Settings.
        {.id = "settings", .onboarding = k_main, .commands = then_settings_tab()},
        {.id = "settings-updates", .onboarding = k_main, .commands = then_settings_tab()},
        {.id = "settings-updates-ask",
         .onboarding = k_main,
         .commands = then_settings_tab({in::ChooseUpdateMode{shell::UpdateMode::Ask}})},
        {.id = "settings-updates-ready", .onboarding = k_main, .commands = then_settings_tab()},
        {.id = "settings-updates-manual", .onboarding = k_main, .commands = then_settings_tab()},
        {.id = "settings-updates-off",
         .onboarding = k_main,
         .commands = then_settings_tab({in::ChooseUpdateMode{shell::UpdateMode::Off}})},
        {.id = "settings-images-show",
         .onboarding = k_main,
         .commands = then_settings_tab({in::ChooseUndecidedImages{views::UndecidedImagesChoice::Show}})},
        {.id = "settings-sites-several",
         .onboarding = k_main,
         .sites = sites(several_sites()),
         .commands = then_settings_tab()},
        {.id = "settings-sites-one-browser",
         .onboarding = k_main,
         .sites = sites({
             sample_site("Firefox", host(1), k_2026_11_03_12_00),
             sample_site("Firefox", host(2), k_2026_11_01_12_00),
             sample_site("Firefox", host(3), k_2026_10_28_12_00),
         }),
         .commands = then_settings_tab()},
        {.id = "settings-sites-pending",
         .onboarding = k_main,
         .sites = sites({
             site_with(sample_site("Firefox", host(1), k_2026_11_03_12_00), true, false, false),
             sample_site("Google Chrome", host(2), k_2026_11_01_12_00),
         }),
         .commands = then_settings_tab()},
        {.id = "settings-sites-conflict",
         .onboarding = k_main,
         .sites = sites({
             site_with(sample_site("Firefox", host(1), k_2026_11_04_16_12), false, true, true),
             sample_site("Google Chrome", host(2), k_2026_11_01_12_00),
         }),
         .commands = then_settings_tab()},
        {.id = "settings-sites-too-old",
         .onboarding = k_main,
         .sites = sites({sample_site("Google Chrome", host(2), k_2026_11_01_12_00)},
                        {control::OutdatedBrowser{.browser = "Firefox"}}),
         .commands = then_settings_tab()},
        {.id = "settings-sites-many",
         .onboarding = k_main,
         .sites = sites(many_sites()),
         .commands = then_settings_tab()},
        {.id = "status-sites-count", .onboarding = k_main, .sites = sites(several_sites())},
        {.id = "settings-startup-off",
         .onboarding = k_main,
         .commands = then_settings_tab({in::ChooseLaunchAtStartup{false}})},
        {.id = "settings-startup-problem",
         .onboarding = k_main,
         .commands = then_settings_tab(),
         .startup = StartupScript::Failing},
        {.id = "settings-startup-approval",
         .onboarding = k_main,
         .commands = {in::ShowTab{views::MainTab::Settings}, in::ChooseLaunchAtStartup{true}},
         .startup = StartupScript::NeedsApproval},
    };
}

}  // namespace

// The table is built on the first call, and the language makes that initialisation run once even
// if threads race for it. The span points into the static vector, so it stays valid between calls
// and callers need not copy the rows.
std::span<const SceneScript> scene_scripts() {
    static const std::vector<SceneScript> scripts = build_scripts();
    return scripts;
}

}  // namespace tamsel::desktop::preview
