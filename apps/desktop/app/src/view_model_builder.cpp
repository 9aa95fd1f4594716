// The whole document from the App: the screen, the cards and lines of the settings, the browser
// cards with the onboarding's lead browser, the connect card and the unlisted-browser flow. The
// status card is built in status_section.cpp.

#include "tamsel/desktop/app/view_model_builder.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "tamsel/core/words.hpp"
#include "tamsel/views/browsers.hpp"
#include "tamsel/views/sites.hpp"

namespace tamsel::desktop {
namespace {

using shell::BrowserEngine;
using shell::ConnectionState;
using views::OnboardingStep;

// One option per id of the list: "<prefix><word><name_suffix>" and "<prefix><word><description_suffix>".
template <class Id, std::size_t N>
std::vector<views::OptionRow<Id>> option_rows(const std::array<Id, N>& ids, std::string_view prefix,
                                              std::string_view name_suffix,
                                              std::string_view description_suffix, Id current) {
    // Rows keep the order of the array. A current value that is missing from the array leaves no
    // row selected, so the lists given by the callers must name each value that can be set.
    std::vector<views::OptionRow<Id>> rows;
    rows.reserve(N);
    for (const Id id : ids) {
        // The prefix "images." and a word w give "images.w.name" and "images.w.description". The
        // words of core::word are thus part of the catalog keys, and renaming one there changes
        // the key looked up here.
        std::string stem(prefix);
        stem += core::word(id);
        rows.push_back(
            {id, stem + std::string(name_suffix), stem + std::string(description_suffix), id == current});
    }
    return rows;
}

// Relies on the order of the enumerators: a state declared after Disconnected counts as connected,
// Disconnected itself does not. A new state has to be placed with this in mind.
bool connected(ConnectionState state) { return state > ConnectionState::Disconnected; }

// The first row of the system's default browser.
const shell::BrowserRow* default_row(const std::vector<shell::BrowserRow>& rows,
                                     const std::optional<std::string>& default_id) {
    // The result points into rows, and callers compare it by address or subtract rows.data() from
    // it. It holds as long as that vector is neither changed nor destroyed, and is null when there
    // is no default or the default is not listed.
    if (!default_id) return nullptr;
    const auto found = std::ranges::find(rows, *default_id, &shell::BrowserRow::id);
    return found == rows.end() ? nullptr : &*found;
}

// Indexed by the number of the OnboardingStep, as are the bodies below. A new step needs an entry
// at the same place in both arrays, and k_step_count has to follow.
constexpr std::array<std::string_view, 6> k_step_titles{
    "onboarding.welcome.title", "onboarding.images.title", "onboarding.resolver.title",
    "onboarding.browser.title", "onboarding.models.title", "onboarding.ready.title"};
constexpr std::array<std::string_view, 6> k_step_bodies{"onboarding.welcome.body",  "onboarding.images.body",
                                                        "onboarding.resolver.body", "onboarding.browser.body",
                                                        "onboarding.models.body",   "onboarding.ready.body"};
constexpr std::uint8_t k_step_count = 6;

// Steps where a Continue may be refused; the others always go on.
bool guarded_step(OnboardingStep step) {
    return step == OnboardingStep::Welcome || step == OnboardingStep::Browser ||
           step == OnboardingStep::Models;
}

// The lead is an index into these same rows, so both have to come from one reading of the browser
// list.
views::OnboardingView onboarding_view(const App& app, const std::vector<shell::BrowserRow>& rows,
                                      std::optional<std::size_t> lead) {
    const OnboardingStep step = app.onboarding().step;
    // The clamp keeps the array access in range: a step number above 5 takes the last texts.
    // Positions count from one, so index 3 shows as 4 of 6.
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(step), k_step_count - 1);
    views::OnboardingView view;
    view.step = step;
    view.position = static_cast<std::uint8_t>(index + 1);
    view.total = k_step_count;
    view.title_key = k_step_titles[index];
    view.body_key = k_step_bodies[index];
    if (step == OnboardingStep::Browser) {
        if (const shell::BrowserRow* row = default_row(rows, app.default_browser_id())) {
            // Compares addresses, not ids, which works because both pointers lead into the same
            // vector.
            const bool is_lead = lead && &rows[*lead] == row;
            // The body names the default browser when it is the lead or is already connected. In
            // the remaining cases, such as a default that is not connected while another browser
            // is, the general body stays.
            if (is_lead || connected(row->state)) {
                view.body_key =
                    is_lead ? "onboarding.browser.body.default" : "onboarding.browser.body.connected";
                view.body_params.emplace("browser", row->name);
            }
        }
    }
    view.can_go_back = step != OnboardingStep::Welcome;
    view.is_last = step == OnboardingStep::Ready;

    const std::vector<OnboardingBlocker> blockers =
        onboarding_blockers(app.onboarding(), app.summary().onboarding);
    // Looks for a blocker that belongs to the step on screen. One that belongs to another step
    // does not hold this one.
    const auto holding = std::ranges::find_if(
        blockers, [&](OnboardingBlocker blocker) { return blocker_step(blocker) == step; });
    // When held is true, holding points at a real blocker; the branch below depends on that before
    // it reads *holding.
    const bool held = guarded_step(step) && holding != blockers.end();
    view.can_continue = !held;
    // A blocker recorded by the App comes first, even if this step is not held now. Without one,
    // just the three blockers named below explain themselves; another blocker disables Continue
    // without a text.
    if (app.blocked() != OnboardingBlocker::None) {
        view.blocked_key = std::string(blocker_copy_key(app.blocked()));
    } else if (held && (*holding == OnboardingBlocker::Browser || *holding == OnboardingBlocker::Protection ||
                        *holding == OnboardingBlocker::Starting)) {
        view.blocked_key = std::string(blocker_copy_key(*holding));
    }
    return view;
}

// Copies the control rows into the types the views use, in the same order. A scope other than Host
// becomes Domain, so a third scope would need its own case here.
views::SitesOverview sites_for_view(const control::SitesOverview& overview) {
    views::SitesOverview out;
    out.records.reserve(overview.records.size());
    for (const control::SiteRow& row : overview.records)
        out.records.push_back(views::SiteRecord{
            .browser = row.browser,
            .site = row.site_key,
            .scope = row.scope == domain::SiteScope::Host ? views::SiteScope::Host : views::SiteScope::Domain,
            .at = row.at,
            .pending = row.pending,
            .conflict = row.conflict,
            .online = row.online,
        });
    out.outdated.reserve(overview.outdated.size());
    for (const control::OutdatedBrowser& browser : overview.outdated)
        out.outdated.push_back(views::OutdatedBrowser{browser.browser});
    return out;
}

std::vector<views::BrowserView> browser_cards(const std::vector<shell::BrowserRow>& rows,
                                              const std::optional<ConnectTarget>& target,
                                              const std::optional<std::string>& default_id) {
    // A view into target->id, not a copy. The target is the caller's and outlives this call.
    std::optional<std::string_view> chosen;
    if (target) chosen = target->id;
    std::vector<views::BrowserView> cards;
    cards.reserve(rows.size());
    // Bound by mutable reference so that the strings can be moved out of each card, which is not
    // used again afterwards.
    for (shell::BrowserCard& card : shell::collect_browser_cards(rows, chosen)) {
        views::BrowserView view{
            .id = std::move(card.id),
            .name = std::move(card.name),
            .state = card.state,
            .state_key = std::string(card.state_key),
            .notices = {card.notice_keys.begin(), card.notice_keys.end()},
            .can_connect = card.can_connect,
            .selected = card.selected,
            .is_default = false,
            .untested = card.is_other,
        };
        // Set after the view is built because card.id has been moved from by then; view.id holds
        // the id to compare. With no default id the flag stays false.
        view.is_default = default_id && view.id == *default_id;
        cards.push_back(std::move(view));
    }
    return cards;
}

// Idle pairing has no phase of its own and shows the instructions, the phase in which
// build_connect_card lets pairing begin.
views::ConnectPhase connect_phase(PairingState state) {
    switch (state) {
        case PairingState::Waiting:
            return views::ConnectPhase::Waiting;
        case PairingState::Expired:
            return views::ConnectPhase::Expired;
        case PairingState::Connected:
            return views::ConnectPhase::Connected;
        case PairingState::Idle:
            break;
    }
    return views::ConnectPhase::Instructions;
}

std::optional<std::string> connect_error_key(views::ConnectError error) {
    switch (error) {
        case views::ConnectError::NoProgram:
            return "connect.error.no_program";
        case views::ConnectError::LaunchFailed:
            return "connect.error.launch";
        case views::ConnectError::NoLocalService:
            return "connect.error.no_daemon";
        case views::ConnectError::None:
            break;
    }
    return std::nullopt;
}

std::optional<views::OtherBrowserView> other_browser(const App& app) {
    // A closed flow has no view, while build_connect_card gives none unless the flow is closed.
    // The two therefore never appear in the document together.
    if (app.other_flow() == OtherFlowPhase::Closed) return std::nullopt;
    views::OtherBrowserInput input;
    input.steps_requested = app.other_flow() == OtherFlowPhase::Connecting;
    // For an engine that is neither Chromium nor Gecko, chosen stays unset.
    if (app.other_engine() == shell::OtherFlowEngine::Chromium) input.chosen = BrowserEngine::Chromium;
    if (app.other_engine() == shell::OtherFlowEngine::Gecko) input.chosen = BrowserEngine::Gecko;
    // The pairing shown in this flow is the App's current target's, the same one the connect card
    // reads. Without a target the input carries no flow state.
    if (const auto& target = app.target())
        input.flow = views::OtherFlowState{.phase = connect_phase(target->pairing.state),
                                           .issued_at = std::nullopt,
                                           .error = target->pairing.error};
    input.address = app.pairing_connect_url();
    input.store_links = app.services().store_links;
    return views::other_browser_view(input);
}

}  // namespace

// The four rows stay in the list during a pause, but their last field is true just while
// protection is not paused.
std::vector<views::PauseOption> pause_options(bool paused) {
    static constexpr std::array<std::pair<views::PauseDuration, std::string_view>, 4> k_options{{
        {views::PauseDuration::FiveMinutes, "tray.pause.5m"},
        {views::PauseDuration::ThirtyMinutes, "tray.pause.30m"},
        {views::PauseDuration::OneHour, "tray.pause.1h"},
        {views::PauseDuration::UntilResumed, "tray.pause.until_resumed"},
    }};
    std::vector<views::PauseOption> options;
    options.reserve(k_options.size());
    for (const auto& [id, key] : k_options) options.push_back({id, std::string(key), !paused});
    return options;
}

// The kind alone decides: while paused, the options are switched off and the last field is true.
// The time left is not given here but on the status card.
views::PauseView build_pause_section(const ProtectionView& state) {
    const bool paused = state.kind == ShownKind::Paused;
    return views::PauseView{paused, "tray.pause", pause_options(paused), "tray.resume", paused};
}

std::vector<views::ImagesOption> undecided_image_options(views::UndecidedImagesChoice current) {
    using views::UndecidedImagesChoice;
    return option_rows(std::array{UndecidedImagesChoice::Show, UndecidedImagesChoice::Hide}, "images.",
                       ".name", ".description", current);
}

std::vector<views::ResolverView> resolver_options(views::ResolverChoice current) {
    using views::ResolverChoice;
    return option_rows(std::array{ResolverChoice::AdguardFamily, ResolverChoice::CleanbrowsingFamily,
                                  ResolverChoice::OpendnsFamilyshield, ResolverChoice::CloudflareFamily,
                                  ResolverChoice::Off},
                       "resolver.", ".name", ".description", current);
}

std::vector<views::UpdateModeOption> update_mode_options(update::UpdateMode current) {
    using update::UpdateMode;
    // The name suffix is empty, so the name key is the prefix and the word alone, and the
    // description key is that same key with ".description" added.
    return option_rows(std::array{UpdateMode::Automatic, UpdateMode::Ask, UpdateMode::Off},
                       "settings.updates.mode.", "", ".description", current);
}

std::vector<views::TabView> tab_views(views::MainTab current) {
    using views::MainTab;
    std::vector<views::TabView> tabs;
    for (const MainTab id : {MainTab::Status, MainTab::Browsers, MainTab::Settings})
        tabs.push_back({id, "nav." + std::string(core::word(id)), id == current});
    return tabs;
}

// One suffix, taken from the system, ends all four keys, so each system needs the whole set in the
// catalog. The values are placed by position: name, description, settings body, problem.
views::StartupCopy startup_copy_keys(platform::Os os) {
    const std::string suffix(platform::copy_suffix(os));
    return {"startup.name" + suffix, "startup.description" + suffix, "settings.startup.body" + suffix,
            "startup.problem" + suffix};
}

views::UpdatesView build_updates_section(const update::UpdateStatus& status, update::UpdateMode mode) {
    using views::UpdateActionIntent;
    views::UpdatesView view{update_mode_options(mode), std::nullopt};
    // The mode goes before the status: with updates off, even one that is Ready shows the warning
    // and offers no action.
    if (mode == update::UpdateMode::Off) {
        view.line = views::UpdateLine{"settings.updates.off_warning", std::nullopt};
        return view;
    }
    switch (status.kind) {
        case update::UpdateStatusKind::Available:
            view.line = views::UpdateLine{
                "settings.updates.available",
                views::UpdateAction{"settings.updates.install", UpdateActionIntent::InstallUpdate}};
            break;
        case update::UpdateStatusKind::Ready:
            // Ready and Available send the same InstallUpdate intent and differ just in their
            // texts, so the receiver has to tell from its own status what is left to do.
            view.line = views::UpdateLine{
                "settings.updates.ready",
                views::UpdateAction{"settings.updates.restart", UpdateActionIntent::InstallUpdate}};
            break;
        case update::UpdateStatusKind::Manual:
            view.line = views::UpdateLine{
                "settings.updates.manual",
                views::UpdateAction{"settings.updates.download_page", UpdateActionIntent::OpenDownloadPage}};
            break;
        case update::UpdateStatusKind::None:
            break;
    }
    return view;
}

// The percent counts just while downloading, where 42 gives the parameter "42"; Ready reports a
// fixed 100 and the other states none. The unreachable flag changes the text of a failure alone,
// and the last field is true for a failure alone.
views::ModelsView build_models_section(ModelsState state, std::uint8_t percent, bool unreachable) {
    using Kind = views::ModelsState;
    switch (state) {
        case ModelsState::NotStarted:
            break;
        case ModelsState::Downloading:
            return {Kind::Downloading,
                    percent,
                    "models.downloading",
                    {{"percent", std::to_string(percent)}},
                    false};
        case ModelsState::Ready:
            return {Kind::Ready, std::uint8_t{100}, "models.ready", {}, false};
        case ModelsState::Failed:
            return {Kind::Failed,
                    std::nullopt,
                    unreachable ? "models.failed_unreachable" : "models.failed",
                    {},
                    true};
    }
    return {Kind::NotStarted, std::nullopt, "models.not_started", {}, false};
}

// Picks the browser to put forward while none has been connected. With Firefox and Chrome both
// NotConnected and Chrome the default, the result is 1; with no default it is empty, since two
// rows give no reason to prefer one. An empty list also gives none.
std::optional<std::size_t> lead_browser(const std::vector<shell::BrowserRow>& rows,
                                        const std::optional<std::string>& default_id) {
    // Tests for NotConnected itself, not for connected(): a browser that is Disconnected also ends
    // the search for a lead.
    if (std::ranges::any_of(rows, [](const auto& row) { return row.state != ConnectionState::NotConnected; }))
        return std::nullopt;
    // The distance from the start of the vector is the row's index, which is valid because
    // default_row returns a pointer into these rows.
    if (const shell::BrowserRow* row = default_row(rows, default_id))
        return static_cast<std::size_t>(row - rows.data());
    if (rows.size() == 1) return 0;
    return std::nullopt;
}

// Gives 1 when the first row stands apart from the rest, else nothing. That row has to be the
// default browser, with at least one more after it, and be the lead or connected.
std::optional<std::uint8_t> browsers_split(const std::vector<shell::BrowserRow>& rows,
                                           const std::optional<std::string>& default_id,
                                           std::optional<std::size_t> lead) {
    // The size is tested first: it keeps rows.front() below valid, and it stops an empty list,
    // where both pointers could be null, from counting as a match.
    if (rows.size() < 2 || default_row(rows, default_id) != rows.data()) return std::nullopt;
    // An empty lead does not equal index 0, so it needs no test of its own.
    if (lead == std::size_t{0} || connected(rows.front().state)) return std::uint8_t{1};
    return std::nullopt;
}

std::optional<views::ConnectView> build_connect_card(const ConnectCardInput& input) {
    // The card needs a chosen browser, and the dereference below relies on this test. It also
    // gives way while the flow for an unlisted browser is open.
    if (!input.target || !input.other_flow_closed) return std::nullopt;
    const ConnectTarget& target = *input.target;
    const bool safari = target.engine == BrowserEngine::Safari;
    if (safari && !input.safari_connect) return std::nullopt;

    const bool gecko = target.engine == BrowserEngine::Gecko;
    // Every engine but Gecko reads the Chromium link here, Safari included, which is why has_store
    // excludes Safari explicitly.
    const std::optional<std::string>& own_store =
        gecko ? input.store_links.firefox : input.store_links.chromium;
    const bool has_store = !safari && own_store.has_value();

    views::ConnectView view;
    view.browser_id = target.id;
    view.browser_name = target.name;
    if (safari) {
        view.steps = {"connect.steps.safari.1", "connect.steps.safari.2"};
    } else if (input.store_links.chromium || input.store_links.firefox) {
        const views::StoreSteps steps = views::store_steps(
            shell::BrowserRow{.id = target.id, .name = target.name, .engine = target.engine});
        view.steps.assign(steps.steps.begin(), steps.steps.end());
        if (steps.note_key) view.note_key = std::string(*steps.note_key);
    }
    if (has_store) view.store_button_key = gecko ? "connect.store.button.firefox" : "connect.store.button";
    view.unavailable = !safari && !has_store;
    view.untested = target.id.starts_with(shell::k_other_id_prefix);

    view.phase = connect_phase(target.pairing.state);
    switch (view.phase) {
        case views::ConnectPhase::Waiting:
            view.phase_key = "connect.waiting";
            break;
        case views::ConnectPhase::Expired:
            // Gecko has its own text whether or not its store link is set. Chromium's text needs
            // the store link, and Safari gets the plain one because has_store is false for it.
            view.phase_key = gecko       ? "connect.expired.firefox"
                             : has_store ? "connect.expired.chromium"
                                         : "connect.expired";
            break;
        case views::ConnectPhase::Connected:
            view.phase_key = "connect.done";
            break;
        case views::ConnectPhase::Instructions:
            break;
    }
    view.error_key = connect_error_key(target.pairing.error);
    // Pairing can start from the instructions and again after a code has expired. While one is
    // waiting, or once connected, it cannot.
    view.can_pair =
        view.phase == views::ConnectPhase::Instructions || view.phase == views::ConnectPhase::Expired;
    return view;
}

// Sorting comes first because std::unique drops just neighbouring equals: Firefox, Chrome, Firefox
// becomes Chrome, Firefox. It also keeps the text on the status card steady when the connections
// arrive in another order.
std::vector<std::string> sorted_browser_names(const std::vector<control::Connection>& connections) {
    std::vector<std::string> names = views::connection_browser_names(connections);
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<std::string> rescan_key(std::optional<Instant> until, Instant now) {
    // The end is exclusive: once now equals until, the message is gone.
    if (until && now < *until) return "browsers.rescan.nothing_new";
    return std::nullopt;
}

// The service did not start (its port taken, its configuration or store unusable): onboarding's
// steps could not succeed, so the window shows the problem with its way to try again instead.
bool service_not_started(const ProtectionView& state) {
    if (!state.fault) return false;
    switch (state.fault->cause) {
        case control::FaultCause::PortUnavailable:
        case control::FaultCause::ConfigInvalid:
        case control::FaultCause::DatabaseOpenFailed:
            return true;
        // Any other fault leaves onboarding on screen, and so will a new cause until it is listed
        // above.
        default:
            return false;
    }
}

// Builds the whole document from a const App. The time, the state and the rows are read once at
// the top, so the sections agree with each other; rows must stay unchanged below, as the lead is
// an index into it.
views::ViewModel build_view_model(const App& app) {
    const Instant now = app.now();
    const ProtectionView state = app.protection_state_now();
    const std::vector<shell::BrowserRow> rows = app.browser_entries();
    const StatusSummary& summary = app.summary();
    views::ViewModel model;

    // The lead and the split belong to the browser step of an unfinished onboarding; at other
    // times both stay empty and no row is put forward.
    const bool browser_step = !app.onboarding().completed && app.onboarding().step == OnboardingStep::Browser;
    const std::optional<std::size_t> lead =
        browser_step ? lead_browser(rows, app.default_browser_id()) : std::nullopt;
    // A service that did not start brings up the main screen even before onboarding is complete.
    if (app.onboarding().completed || service_not_started(state))
        model.screen = views::MainScreen{tab_views(app.tab())};
    else
        model.screen = onboarding_view(app, rows, lead);
    if (browser_step) {
        // Passed on as an id, because the browser cards are built separately and an id does not
        // depend on their order.
        if (lead) model.browsers_lead = rows[*lead].id;
        model.browsers_split = browsers_split(rows, app.default_browser_id(), lead);
    }

    const std::vector<std::string> names = sorted_browser_names(summary.connections);

    std::optional<NoticeKind> notice;
    // As with the rescan message, the end is exclusive, so the notice disappears at the very
    // moment it runs out.
    if (app.notice() && now < app.notice()->until) notice = app.notice()->kind;
    std::optional<std::string> details;
    // The details text is fetched just for the kinds that report a fault; the other kinds leave it
    // empty.
    if (state.kind == ShownKind::OnHold || state.kind == ShownKind::NotProtected)
        details = app.status_details();
    model.status = build_status_section(state, names, notice, std::move(details));
    model.pause = build_pause_section(state);

    model.undecided_images =
        undecided_image_options(summary.show_undecided_images ? views::UndecidedImagesChoice::Show
                                                              : views::UndecidedImagesChoice::Hide);
    // When startup is unavailable the section stays unset, which differs from a section that shows
    // it as off.
    if (app.startup_shown() != StartupShown::Unavailable)
        model.startup = views::StartupView{app.startup_shown() == StartupShown::On, app.startup_problem(),
                                           startup_copy_keys(app.services().is_mac ? platform::Os::Macos
                                                                                   : platform::k_this_os)};
    // Without an update handle there is no updates section at all, not one with an empty line.
    if (const auto& handle = app.update_handle())
        model.updates = build_updates_section(handle->status().status, app.update_mode());

    const views::SitesOverview sites = sites_for_view(summary.sites);
    model.sites = views::sites_section_view(sites, app.sites_expanded());
    // The section counts the groups before it cuts its rows; it is there exactly when some group is.
    if (model.sites) model.sites_note = views::SitesNote{model.sites->total};

    model.resolvers = resolver_options(summary.resolver);
    // An unreachable download changes the models text just while protection is on hold. With the
    // same fault under another kind, a failed download reads "models.failed".
    const bool unreachable = state.kind == ShownKind::OnHold && state.fault &&
                             state.fault->reason == control::FaultReason::DownloadUnreachable;
    model.models = build_models_section(summary.models.state, summary.models.percent, unreachable);
    model.browsers = browser_cards(rows, app.target(), app.default_browser_id());

    model.connect = build_connect_card({.target = app.target(),
                                        .other_flow_closed = app.other_flow() == OtherFlowPhase::Closed,
                                        .safari_connect = app.services().safari_connect,
                                        .store_links = app.services().store_links});
    model.rescan_key = rescan_key(app.nothing_new_until(), now);
    model.other_browser = other_browser(app);
    return model;
}

}  // namespace tamsel::desktop
