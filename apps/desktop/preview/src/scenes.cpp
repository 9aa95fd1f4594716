#include "tamsel/desktop/preview/scenes.hpp"

#include <algorithm>
#include <limits>

#include "scene_table.hpp"
#include "tamsel/control/fake.hpp"
#include "tamsel/desktop/app/details.hpp"
#include "tamsel/desktop/preview/fixtures.hpp"
#include "tamsel/observe/panic.hpp"
#include "tamsel/shell/launcher.hpp"
#include "tamsel/shell/settings_store.hpp"
#include "tamsel/shell/startup.hpp"
#include "tamsel/update/handle.hpp"

namespace tamsel::desktop::preview {

// The order here is the order of the deck, and the tests pin several places in it. The size is
// part of the type: one id too many does not compile, while one too few compiles and leaves an
// empty id at the end. An id with the Mac suffix needs no script of its own, only one under the id
// without the suffix.
const std::array<std::string_view, 82> k_scene_ids{
    // Onboarding.
    "onboarding-welcome",
    "onboarding-images",
    "onboarding-images-show",
    "onboarding-resolver",
    "onboarding-resolver-off",
    "onboarding-browser-waiting",
    "onboarding-browser-connected",
    "onboarding-browser-default",
    "onboarding-browser-default-gecko",
    "onboarding-browser-default-connected",
    "onboarding-browser-no-default",
    "onboarding-browser-single",
    "onboarding-browser-none",
    "onboarding-browser-connecting",
    "onboarding-browser-failed",
    "onboarding-browser-timed-out",
    "onboarding-models-downloading",
    "onboarding-models-failed",
    "onboarding-models-not-protected",
    "onboarding-models-starting",
    "onboarding-ready",
    "onboarding-ready-startup-off",
    // Status.
    "status-protected",
    "status-paused-timed",
    "status-paused-until-resumed",
    "status-getting-ready",
    "status-hold-setup-not-finished",
    "status-hold-download-failed",
    "status-hold-download-failed-stopped",
    "status-hold-download-unreachable",
    "status-hold-download-unreachable-stopped",
    "status-hold-files-damaged",
    "status-hold-runtime-unusable",
    "status-hold-component-stopped",
    "status-hold-connection-busy",
    "status-hold-data-unavailable",
    "status-hold-resolver-unreachable",
    "status-hold-still-failing",
    "status-not-protected-no-browser",
    "status-not-protected-browser-silent",
    // Browsers.
    "browsers",
    "browsers-default",
    "browsers-none",
    "browsers-connect-chromium",
    "browsers-connect-chromium-unavailable",
    "browsers-connect-firefox",
    "browsers-added-twice",
    "browsers-connect-waiting",
    "onboarding-browser-default-fork",
    "browsers-fork-connect",
    "browsers-fork-connected",
    "onboarding-browser-other-choose",
    "browsers-other-choose",
    "browsers-other-steps",
    "browsers-other-steps-gecko",
    "browsers-other-expired",
    "browsers-other-connected",
    "browsers-other-failed",
    "browsers-safari",
    // Settings.
    "settings",
    "settings-updates",
    "settings-updates-ask",
    "settings-updates-ready",
    "settings-updates-manual",
    "settings-updates-off",
    "settings-images-show",
    "settings-sites-several",
    "settings-sites-one-browser",
    "settings-sites-pending",
    "settings-sites-conflict",
    "settings-sites-too-old",
    "settings-sites-many",
    "status-sites-count",
    "settings-startup-off",
    "settings-startup-problem",
    "settings-startup-approval",
    // The same screens on a Mac.
    "onboarding-ready-mac",
    "onboarding-ready-startup-off-mac",
    "settings-mac",
    "settings-startup-off-mac",
    "settings-startup-problem-mac",
    "settings-startup-approval-mac",
};

namespace {

// How far into their pause the paused scenes stand.
constexpr std::uint64_t k_paused_scene_secs = 90;
// Matches both status-paused-timed and status-paused-until-resumed; a new id that begins this way
// is moved 90 seconds on as well.
constexpr std::string_view k_paused_prefix = "status-paused";
// The one scene whose App holds no store pages.
constexpr std::string_view k_no_store_scene = "browsers-connect-chromium-unavailable";
// The App's own status refresh limit.
constexpr Instant k_refresh_interval_ms = 500;

// The update scenes' fixed update status, by full id; the other scenes keep the App's handle.
std::optional<update::UpdateStatus> scripted_update(std::string_view id) {
    // These two share one status, so what sets them apart has to come from their scripts.
    if (id == "settings-updates" || id == "settings-updates-off") return update::UpdateStatus::none();
    if (id == "settings-updates-ask") return update::UpdateStatus::available(preview_update_version());
    if (id == "settings-updates-ready") return update::UpdateStatus::ready(preview_update_version());
    if (id == "settings-updates-manual") return update::UpdateStatus::manual();
    return std::nullopt;
}

// The pointer refers to the element behind scene_scripts(), not to a copy. Null means that no
// script has exactly this id; of two scripts with the same id the first is used.
const SceneScript* script_for(std::string_view id) {
    const std::span<const SceneScript> scripts = scene_scripts();
    const auto found = std::ranges::find(scripts, id, &SceneScript::id);
    return found == scripts.end() ? nullptr : &*found;
}

// Without a default label, a compiler that checks switches over enums can point out a new
// enumerator that is not handled here.
std::shared_ptr<shell::StartupRegistration> startup_registration(StartupScript script) {
    switch (script) {
        case StartupScript::Failing: {
            auto recording = std::make_shared<shell::RecordingStartup>();
            recording->set_change_fails(true);
            return recording;
        }
        // The outstanding approval is the service's own starting answer, so this scene does not
        // need a failing command to reach it.
        case StartupScript::NeedsApproval:
            return std::make_shared<shell::ServiceStartup>(std::make_shared<shell::ScriptedLoginItemService>(
                shell::LoginItemStatus{.kind = shell::LoginItemStatusKind::RequiresApproval}));
        case StartupScript::Recording:
            break;
    }
    return std::make_shared<shell::RecordingStartup>();
}

// An unset optional leaves the fake's own value, but a set and empty list is still passed on:
// connections holding an empty vector calls set_connections with no rows, which is not the same as
// leaving connections out.
void load_backend(control::FakeControl& fake, const SceneScript& script) {
    if (script.models) fake.set_models(*script.models);
    if (script.connections) fake.set_connections(*script.connections);
    if (script.status) fake.set_status(*script.status);
    if (script.server) fake.set_server(script.server->up, script.server->port);
    if (script.sites) fake.set_site_history(script.sites->sites, script.sites->notices);
}

// A set discovered list wins outright: extra_discovered is then ignored, and an empty list means
// no browsers at all.
std::vector<shell::DetectedBrowser> discovered_browsers(const SceneScript& script) {
    if (script.discovered) return *script.discovered;
    const auto standard = standard_discovered_browsers();
    std::vector<shell::DetectedBrowser> browsers(standard.begin(), standard.end());
    browsers.insert(browsers.end(), script.extra_discovered.begin(), script.extra_discovered.end());
    return browsers;
}

// The simulated backend for the script's word, the demonstration backend without one, none for a
// word the simulation does not know.
std::optional<std::shared_ptr<control::ControlBackend>> control_backend(
    const SceneScript& script, std::shared_ptr<control::FakeControl> demonstration) {
    // The simulated backend replaces the demonstration one together with everything load_backend
    // put into it, so a script's models, connections or sites reach the App only when it names no
    // simulation.
    if (!script.simulation) return demonstration;
    auto simulated = control::simulation_state_from_name(*script.simulation);
    if (!simulated) return std::nullopt;
    return std::shared_ptr<control::ControlBackend>(control::build_simulated_control(simulated->status));
}

// The bare suffix would count too and leave an empty script id after the cut. preview_scene passes
// only ids it has found in the table, and none of those is the bare suffix.
bool ends_with_mac(std::string_view id) {
    return id.size() >= k_mac_suffix.size() && id.ends_with(k_mac_suffix);
}

}  // namespace

// The clock counts whole milliseconds, so a remainder below one is dropped: 90 seconds become
// 90,000 ms, and 1,999,999 ns become 1 ms. The sum is checked in full before the clock is touched.
void advance(ManualClock& clock, control::SimulatedDelay by) {
    constexpr std::uint64_t k_ms_per_sec = 1000;
    constexpr std::uint32_t k_ns_per_ms = 1'000'000;
    constexpr auto k_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const auto now = static_cast<std::uint64_t>(clock.monotonic_ms());
    std::uint64_t ms = 0;
    // Each builtin stores its result in ms and returns true if it did not fit, and || stops at the
    // first failure. The last test keeps the clock's new reading, and the cast to a signed count
    // below, within int64. It relies on the clock never reading below zero.
    const bool overflow = __builtin_mul_overflow(by.secs, k_ms_per_sec, &ms) ||
                          __builtin_add_overflow(ms, std::uint64_t{by.nanos / k_ns_per_ms}, &ms) ||
                          ms > k_max - now;
    if (overflow) observe::panic("overflow when adding durations");
    clock.advance(std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
}

// Keeps the table's order and leaves out the Safari scene alone, so the 82 ids become 81. The
// result holds views, so the text behind the table must outlive it.
std::vector<std::string_view> collect_scene_ids(std::span<const std::string_view> table,
                                                bool include_safari) {
    std::vector<std::string_view> ids;
    ids.reserve(table.size());
    for (const std::string_view id : table)
        if (include_safari || id != k_safari_scene) ids.push_back(id);
    return ids;
}

// Returns nothing in three cases: the id is not admitted, no script belongs to it, or its script
// names an unknown simulation.
std::optional<PreviewScene> preview_scene(std::string_view id, bool include_safari) {
    // Admission: the table's own text is what the scene keeps.
    const std::vector<std::string_view> admitted = collect_scene_ids(k_scene_ids, include_safari);
    // The match is exact, so "Settings" and "settings " both end here.
    const auto listed = std::ranges::find(admitted, id);
    if (listed == admitted.end()) return std::nullopt;
    const std::string_view scene_id = *listed;

    const bool is_mac = ends_with_mac(scene_id);
    // "settings-mac" looks up the script of "settings". The two scenes then run the same commands,
    // and is_mac in the services is what tells them apart.
    const SceneScript* script =
        script_for(is_mac ? scene_id.substr(0, scene_id.size() - k_mac_suffix.size()) : scene_id);
    if (script == nullptr) return std::nullopt;

    auto demonstration = std::make_shared<control::FakeControl>();
    load_backend(*demonstration, *script);
    std::optional<std::shared_ptr<control::ControlBackend>> backend = control_backend(*script, demonstration);
    if (!backend) return std::nullopt;

    // Shared with the App, so that moving it after the commands also moves the time the App sees.
    auto clock = std::make_shared<ManualClock>();
    // Only the onboarding state comes from the script. Other settings start the same in every
    // scene, and a script changes them through its commands.
    auto settings = std::make_shared<shell::MemorySettingsStore>(shell::AppSettings{
        .onboarding = script->onboarding,
        .repair = {.auto_replace_damaged_files = false},
        .startup = {},
        .updates = {.mode = shell::UpdateMode::Automatic},
    });
    // The cast in the launcher choice gives both branches one common pointer type. The store link
    // test compares the full scene id, not the script's.
    AppServices services{
        .browsers = std::make_shared<shell::FixedBrowserSource>(discovered_browsers(*script)),
        .launcher = script->launcher_fails
                        ? std::shared_ptr<shell::Launcher>(shell::RecordingLauncher::failing())
                        : std::make_shared<shell::RecordingLauncher>(),
        .startup = startup_registration(script->startup),
        .default_browser = std::make_shared<shell::FixedDefaultBrowser>(),
        .store_links = scene_id == k_no_store_scene ? shell::StoreLinks{} : shell::store_links(),
        .is_mac = is_mac,
    };
    auto app = std::make_unique<App>(std::move(*backend), clock, std::move(settings),
                                     std::make_shared<shell::NoSafari>(), std::move(services));
    // The scan and the status read are repeated after the flag changes so that both are taken
    // under the new value. The order matters, and nothing is repeated when the App already agrees.
    if (include_safari != app->include_safari()) {
        app->set_include_safari(include_safari);
        app->rescan_browsers();
        app->refresh_status();
    }

    // A fixed time text keeps the details from changing with the hour at which the scene is built.
    app->with_details_texts([] { return std::string(k_preview_local_time); }, platform::system_text(),
                            std::string(platform::log_file_text()));

    // The handle goes in before the commands, and its snapshot takes the mode the App has at this
    // point. The lookup uses the full id, so a Mac twin of an update scene would need its own
    // entry in scripted_update.
    if (std::optional<update::UpdateStatus> status = scripted_update(scene_id))
        app->with_update_handle(std::make_shared<update::PreviewUpdateHandle>(
            update::UpdateSnapshot{.status = std::move(*status), .mode = app->update_mode()}));

    std::optional<std::string> default_browser;
    if (script->default_browser) default_browser = std::string(*script->default_browser);
    // Called even when the script names no browser, and ahead of the commands, so that they
    // already run against the pinned answer.
    app->pin_default_browser(std::move(default_browser));

    // Runs before the clock moves, so a pause or a connect attempt begun here counts from the
    // clock's start and the advance below eats into it.
    for (const AppCommand& command : script->commands) app->handle_intent(command);

    if (script->clock_advance_secs) {
        advance(*clock, control::SimulatedDelay{.secs = *script->clock_advance_secs});
        // As the App's own tick would: a clock that reads earlier than the last check refreshes nothing.
        const std::optional<Instant> checked = app->last_refresh();
        // An advance leaves the App's last status as it was, so it is read again once 500 ms have
        // passed: at 499 ms nothing happens, at 500 ms it refreshes. An App that has never checked
        // refreshes at once.
        if (!checked || app->now() - *checked >= k_refresh_interval_ms) app->refresh_status();
    }
    // A 30 minute pause, 1800 seconds, then shows 1710 left.
    if (scene_id.starts_with(k_paused_prefix))
        advance(*clock, control::SimulatedDelay{.secs = k_paused_scene_secs});

    return PreviewScene{.id = scene_id, .app = std::move(app)};
}

// An id that builds nothing is skipped without a word, so the result can be shorter than the
// table. Safari is never admitted here.
std::vector<PreviewScene> collect_preview_scenes(std::span<const std::string_view> table) {
    std::vector<PreviewScene> scenes;
    scenes.reserve(table.size());
    for (const std::string_view id : table)
        if (std::optional<PreviewScene> scene = preview_scene(id, false)) scenes.push_back(std::move(*scene));
    return scenes;
}

// All scenes are built even when one is requested, since the deck steps through the rest. The
// index counts built scenes, not table places: "settings" stands at 59 in the table but at 58
// here, because the Safari scene before it is left out. An unknown request opens the first scene.
PreviewScenes preview_scenes_from(std::optional<std::string_view> requested) {
    PreviewScenes result{.scenes = collect_preview_scenes(k_scene_ids), .index = 0};
    if (!requested) return result;
    const auto found = std::ranges::find(result.scenes, *requested, &PreviewScene::id);
    if (found != result.scenes.end()) result.index = static_cast<std::size_t>(found - result.scenes.begin());
    return result;
}

}  // namespace tamsel::desktop::preview
