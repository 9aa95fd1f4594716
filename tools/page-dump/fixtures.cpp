/*
 * Makes page fixtures from view models filled in by hand, with no App behind them. base() gives a
 * complete main screen in the protected state; the builders for the tabs, the onboarding and the
 * other-browser flow start from it and replace the parts they are about. page_fixtures() makes the
 * last changes for each screen and stores the result under its name. Nothing checks the fields
 * against each other, so code that changes one must keep related ones in step, such as a browser's
 * id in its row, in the connect card and as the lead.
 */
#include "fixtures.hpp"

#include <string_view>
#include <utility>

#include "tamsel/desktop/app/view_model_builder.hpp"
#include "tamsel/views/browsers.hpp"

namespace tamsel::tools {
namespace {

using namespace views;

// Markup that would run if the page ever parsed a name as HTML: it sets the global `pwned`.
constexpr std::string_view k_markup = "<img src=x onerror=\"window.pwned=1\">";

// A text with each kind of character that the writer escapes or passes through raw.
std::string hostile(std::string_view what) {
    // `what` follows the markup, so a text on the page can be traced to the field it was put in.
    std::string text(k_markup);
    text += what;
    // A hex escape takes in every hex digit that follows it, so the character after one must not
    // be 0-9 or a-f. The space after \x01 and the "s" of "separator" end theirs. The closing tag
    // would end an inline script element if it were written there raw.
    text += " \"quoted\" 'single' back\\slash \x01 line\xE2\x80\xA8separator \xF0\x9F\x98\x80 </script>";
    return text;
}

// Each turn adds 9 bytes, so a short text ends at 10,100 to 10,108 bytes. size() counts bytes and
// not characters; the extra 100 leave room for the few multi-byte characters that hostile() puts
// in. A text already that long comes back unchanged.
std::string very_long(std::string_view what) {
    std::string text(what);
    while (text.size() < 10'100) text += " and more";  // over 10,000 characters
    return text;
}

std::vector<TabView> tabs(MainTab selected) {
    std::vector<TabView> out;
    const std::pair<MainTab, const char*> all[] = {{MainTab::Status, "nav.status"},
                                                   {MainTab::Browsers, "nav.browsers"},
                                                   {MainTab::Settings, "nav.settings"}};
    for (const auto& [tab, key] : all) out.push_back({tab, key, tab == selected});
    return out;
}

// An empty optional equals no value, so std::nullopt leaves both options unmarked. onboarding()
// uses that for a choice not made yet.
std::vector<ImagesOption> images(std::optional<UndecidedImagesChoice> chosen) {
    return {{UndecidedImagesChoice::Show, "images.show.name", "images.show.description",
             chosen == UndecidedImagesChoice::Show},
            {UndecidedImagesChoice::Hide, "images.hide.name", "images.hide.description",
             chosen == UndecidedImagesChoice::Hide}};
}

std::vector<ResolverView> resolvers(std::optional<ResolverChoice> chosen) {
    std::vector<ResolverView> out;
    for (const auto choice :
         {ResolverChoice::AdguardFamily, ResolverChoice::CleanbrowsingFamily,
          ResolverChoice::OpendnsFamilyshield, ResolverChoice::CloudflareFamily, ResolverChoice::Off}) {
        // The text keys are built from the enum's own word, so changing such a word also changes
        // which texts are looked up.
        const std::string word(core::word(choice));
        out.push_back(
            {choice, "resolver." + word + ".name", "resolver." + word + ".description", chosen == choice});
    }
    return out;
}

// The last value of each option is the opposite of `resume_enabled`: when paused, the durations
// get false and resume gets true, and the other way round when not paused.
PauseView pause_view(bool paused) {
    PauseView view;
    view.paused = paused;
    view.heading_key = "tray.pause";
    for (const auto duration : {PauseDuration::FiveMinutes, PauseDuration::ThirtyMinutes,
                                PauseDuration::OneHour, PauseDuration::UntilResumed}) {
        view.options.push_back({duration, "tray.pause." + std::string(core::word(duration)), !paused});
    }
    view.resume_key = "tray.resume";
    view.resume_enabled = paused;
    return view;
}

// The copy keys are picked by operating system, so this part of a fixture may differ between the
// systems it is made on.
StartupView startup_view(bool on, bool problem) {
    return {on, problem, desktop::startup_copy_keys(platform::k_this_os)};
}

StatusInfo protected_status() {
    StatusInfo status;
    status.kind = StatusKind::Protected;
    status.tone = Tone::Success;
    status.title_key = "status.protected";
    status.detail_key = "status.protected.detail";
    status.reason_code = std::nullopt;
    return status;
}

// Only the details text varies. The reason code, the detail key and the action all describe the
// same failed download, so a caller that needs another cause has to overwrite them together.
StatusInfo hold_status(std::string details) {
    StatusInfo status;
    status.kind = StatusKind::OnHold;
    status.tone = Tone::Warning;
    status.title_key = "status.hold.title";
    status.lead_key = "status.hold.lead";
    status.detail_key = "status.hold.download_failed";
    status.note_key = "status.hold.pictures_hidden_note";
    status.auto_key = "status.auto.stopped";
    status.reason_code = "download_failed";
    status.primary = StatusAction{"download_again", "status.action.download_again", {}};
    status.details_text = std::move(details);
    status.notice_key = "status.notice.still_failing";
    return status;
}

// `percent` is stored in whatever state it comes with, but only Downloading puts it in the text,
// where a missing value is written as 0. std::to_string widens the 8-bit number to int, so 40
// becomes "40" and not a single character.
ModelsView models_view(ModelsState kind, std::optional<std::uint8_t> percent) {
    ModelsView view;
    view.kind = kind;
    view.percent = percent;
    // There is no default case, so a compiler can warn when a new state is not handled here; such
    // a state would leave `text_key` as it was initialised.
    switch (kind) {
        case ModelsState::NotStarted:
            view.text_key = "models.not_started";
            break;
        case ModelsState::Downloading:
            view.text_key = "models.downloading";
            view.text_params = {{"percent", std::to_string(percent.value_or(0))}};
            break;
        case ModelsState::Ready:
            view.text_key = "models.ready";
            break;
        case ModelsState::Failed:
            view.text_key = "models.failed";
            view.can_retry = true;
            break;
    }
    return view;
}

// The parts every document has, on the main screen's status tab.
ViewModel base(MainTab tab) {
    // The browser list, connect card, sites, updates and other-browser flow are not set here. They
    // keep their initial values unless a builder on top fills them.
    ViewModel m;
    m.screen = MainScreen{tabs(tab)};
    m.status = protected_status();
    m.pause = pause_view(false);
    m.undecided_images = images(UndecidedImagesChoice::Hide);
    m.startup = startup_view(true, false);
    m.resolvers = resolvers(ResolverChoice::AdguardFamily);
    m.models = models_view(ModelsState::Ready, 100);
    return m;
}

BrowserView browser(std::string id, std::string name, ConnectionState state) {
    BrowserView row;
    row.id = std::move(id);
    row.name = std::move(name);
    row.state = state;
    row.state_key = "browser.state." + std::string(core::word(state));
    // An idle connection counts as connected, so it cannot be connected again; NotConnected and
    // Disconnected both can.
    row.can_connect = state != ConnectionState::Connected && state != ConnectionState::ConnectedIdle;
    return row;
}

// Id and name are taken from the row as it is now, so the row must be complete before the call,
// and a later change to it has to be repeated on the card. The card is in the waiting phase and
// has an error key as well, so the page gets both at once.
ConnectView connect_card(const BrowserView& row) {
    ConnectView card;
    card.browser_id = row.id;
    card.browser_name = row.name;
    card.steps = {"connect.store.step.1", "connect.store.step.2", "connect.store.step.3"};
    card.note_key = "connect.store.note.edge";
    card.store_button_key = "connect.store.button";
    card.untested = true;
    card.phase = ConnectPhase::Waiting;
    card.phase_key = "connect.waiting";
    card.error_key = "connect.expired.chromium";
    card.can_pair = true;
    return card;
}

// Four rows: the default browser as the lead, one connected, one untested with a notice, and the
// selected one with its connect card; the first two are the first group.
ViewModel browsers_tab(std::string selected_name, std::string other_name) {
    ViewModel m = base(MainTab::Browsers);
    auto edge = browser("msedge", std::move(selected_name), ConnectionState::NotConnected);
    edge.is_default = true;
    edge.selected = true;
    auto firefox = browser("firefox", "Firefox", ConnectionState::Connected);
    auto vivaldi = browser("vivaldi", std::move(other_name), ConnectionState::Disconnected);
    vivaldi.untested = true;
    vivaldi.notices = {"browser.notice.added_twice"};
    auto idle = browser("chrome", "Google Chrome", ConnectionState::ConnectedIdle);
    m.connect = connect_card(edge);
    m.browsers = {edge, firefox, vivaldi, idle};
    m.browsers_lead = "msedge";
    // The split is a count from the start of the list: 2 puts edge and firefox in the first group,
    // vivaldi and idle in the second. Reordering or inserting rows above therefore changes the
    // groups.
    m.browsers_split = 2;
    m.rescan_key = "browsers.rescan.nothing_new";
    return m;
}

SiteRowView site(std::string host, SiteState state, std::vector<std::string> names,
                 std::optional<SiteWhen> when) {
    SiteRowView row;
    // Has to come before the next line, which moves from `host`; after that the string no longer
    // holds a text to rely on.
    row.id = "host:" + host;
    row.host = std::move(host);
    row.state = state;
    switch (state) {
        case SiteState::Off:
            row.detail_key = "settings.sites.since_in";
            break;
        case SiteState::Waiting:
            row.detail_key = "settings.sites.turning_on_in";
            break;
        case SiteState::Conflict:
            row.detail_key = "settings.sites.conflict_row_in";
            break;
    }
    row.browsers = std::move(names);
    row.when = when;
    return row;
}

// `total` is passed separately from the rows because the two may differ: the "settings" fixture
// has three rows out of 7 and is not expanded, while "settings-expanded" has three out of 3.
ViewModel settings_tab(std::vector<SiteRowView> rows, std::uint64_t total, bool expanded,
                       UpdateActionIntent action) {
    ViewModel m = base(MainTab::Settings);
    m.startup = startup_view(false, true);
    // InstallUpdate gives the line for an available update with its install button. Another action
    // gives the manual line with the download page key, and the button carries the action as
    // passed.
    const bool ready = action == UpdateActionIntent::InstallUpdate;
    m.updates = UpdatesView{
        {{UpdateMode::Automatic, "settings.updates.mode.automatic",
          "settings.updates.mode.automatic.description", false},
         {UpdateMode::Ask, "settings.updates.mode.ask", "settings.updates.mode.ask.description", true},
         {UpdateMode::Off, "settings.updates.mode.off", "settings.updates.mode.off.description", false}},
        UpdateLine{
            ready ? "settings.updates.available" : "settings.updates.manual",
            UpdateAction{ready ? "settings.updates.install" : "settings.updates.download_page", action}}};
    SitesView sites;
    sites.rows = std::move(rows);
    sites.total = total;
    sites.expanded = expanded;
    // These notes are fixed and do not follow the rows, so they name the same browsers and site
    // even when a caller passes changed rows.
    sites.notes = {{"settings.sites.conflict", {{"browser", "Firefox"}, {"site", "example.com"}}}};
    sites.outdated = {{"settings.sites.outdated", {{"browser", "Vivaldi"}}}};
    // Reads the total while `sites` is still whole, as the next line moves it into the model.
    m.sites_note = SitesNote{sites.total};
    m.sites = std::move(sites);
    return m;
}

// 1793808720 is 4 November 2026, 16:12 UTC.
constexpr std::uint64_t k_moment = 1793808720;

// One row for each state, with one, two and three browser names, a date, a time and no moment at
// all. The "hostile-sites" fixture changes the rows by index, so their order matters.
std::vector<SiteRowView> three_sites() {
    return {
        site("example.com", SiteState::Off, {"Firefox"}, SiteWhen{k_moment, WhenKind::Date}),
        site("news.example.org", SiteState::Waiting, {"Firefox", "Vivaldi"},
             SiteWhen{k_moment, WhenKind::Time}),
        site("shop.example.net", SiteState::Conflict, {"Firefox", "Vivaldi", "Google Chrome"}, std::nullopt)};
}

// `position` decides the navigation: 1 has no way back and 6 is the last step. It is passed apart
// from `step`, so the caller must keep the two matching. A change in the number of steps has to
// reach both the total and the test for the last one.
ViewModel onboarding(OnboardingStep step, std::uint8_t position, std::string title, std::string body) {
    ViewModel m = base(MainTab::Status);
    OnboardingView view;
    view.step = step;
    view.position = position;
    view.total = 6;
    view.title_key = std::move(title);
    view.body_key = std::move(body);
    view.can_go_back = position > 1;
    view.can_continue = true;
    view.is_last = position == 6;
    // Replaces the main screen from base(), so the tab passed there does not show in the result.
    // The std::get calls in page_fixtures() rely on this and would throw if the screen held
    // another type.
    m.screen = view;
    // base() has both choices made; here they are cleared again, and they stay open in the
    // fixtures for the later steps too.
    m.undecided_images = images(std::nullopt);
    m.resolvers = resolvers(std::nullopt);
    return m;
}

ViewModel other_choose() {
    ViewModel m = base(MainTab::Browsers);
    m.other_browser =
        OtherBrowserView{OtherStage::Choose, engine_options(BrowserEngine::Chromium), true, std::nullopt};
    return m;
}

// Only the pairing step carries an address, and it is used exactly as passed, so it need not be a
// valid URL. The phase is Expired, with its own text key and an error key beside it.
ViewModel other_steps(std::string address) {
    ViewModel m = base(MainTab::Browsers);
    OtherStepsView steps{
        "other.intro.chromium",
        {{"other.steps.store.chromium", std::nullopt}, {"other.steps.pair", std::move(address)}},
        ConnectPhase::Expired,
        "other.expired",
        "connect.expired",
        true};
    m.other_browser =
        OtherBrowserView{OtherStage::Steps, engine_options(BrowserEngine::Chromium), true, steps};
    return m;
}

}  // namespace

std::vector<PageFixture> page_fixtures() {
    std::vector<PageFixture> out;
    const auto addf = [&](std::string name, ViewModel model) {
        out.push_back({std::move(name), std::move(model)});
    };

    {
        ViewModel m = base(MainTab::Status);
        m.sites_note = SitesNote{1};
        addf("status-protected", m);
    }
    {
        ViewModel m = base(MainTab::Status);
        m.status =
            hold_status("Tamsel 0.1.2\nprotection: on_hold (download_failed)\nmodels: marqo-nsfw-384 failed");
        m.pause = pause_view(true);
        m.sites_note = SitesNote{3};
        addf("status-on-hold", m);
    }
    {
        ViewModel m = base(MainTab::Status);
        // Overwrites the protected status field by field, so what is not named here stays as
        // protected_status() set it; the reason code, for one, remains empty.
        m.status.kind = StatusKind::NotProtected;
        m.status.tone = Tone::Error;
        m.status.title_key = "status.exposed.title";
        m.status.lead_key = "status.exposed.lead";
        m.status.detail_key = "status.exposed.browser_not_responding";
        m.status.detail_params = {{"browser", "Firefox"}};
        m.status.primary = StatusAction{"connect_browser", "status.action.connect", {{"browser", "Firefox"}}};
        m.status.details_text = "Tamsel 0.1.2\nprotection: not_protected";
        addf("status-not-protected", m);
    }
    addf("browsers", browsers_tab("Microsoft Edge", "Vivaldi"));
    {
        ViewModel m = browsers_tab("Microsoft Edge", "Vivaldi");
        // browsers_tab() always fills in the connect card, so it can be used without a test. The
        // rows stay the same, but the lead, the split and the rescan message are removed, which
        // gives the list without groups.
        m.connect->unavailable = true;
        m.connect->can_pair = false;
        m.browsers_split = std::nullopt;
        m.browsers_lead = std::nullopt;
        m.rescan_key = std::nullopt;
        addf("browsers-unavailable", m);
    }
    {
        // base() adds no rows, so this is the Browsers tab with an empty list and no connect card.
        ViewModel m = base(MainTab::Browsers);
        addf("browsers-empty", m);
    }
    addf("settings", settings_tab(three_sites(), 7, false, UpdateActionIntent::InstallUpdate));
    addf("settings-expanded", settings_tab(three_sites(), 3, true, UpdateActionIntent::OpenDownloadPage));
    addf("onboarding-welcome",
         onboarding(OnboardingStep::Welcome, 1, "onboarding.welcome.title", "onboarding.welcome.body"));
    addf("onboarding-images",
         onboarding(OnboardingStep::Images, 2, "onboarding.images.title", "onboarding.images.body"));
    {
        ViewModel m =
            onboarding(OnboardingStep::Resolver, 3, "onboarding.resolver.title", "onboarding.resolver.body");
        std::get<OnboardingView>(m.screen).can_continue = false;
        std::get<OnboardingView>(m.screen).blocked_key = "onboarding.blocked.resolver";
        addf("onboarding-resolver", m);
    }
    {
        ViewModel m = onboarding(OnboardingStep::Browser, 4, "onboarding.browser.title",
                                 "onboarding.browser.body.default");
        std::get<OnboardingView>(m.screen).body_params = {{"browser", "Microsoft Edge"}};
        // Only the rows, the card and the lead are taken over; taking the whole model would bring
        // back the main screen and lose the onboarding step. The split and the rescan message are
        // left unset.
        const ViewModel tab = browsers_tab("Microsoft Edge", "Vivaldi");
        m.browsers = tab.browsers;
        m.connect = tab.connect;
        m.browsers_lead = tab.browsers_lead;
        addf("onboarding-browser", m);
    }
    {
        ViewModel m =
            onboarding(OnboardingStep::Models, 5, "onboarding.models.title", "onboarding.models.body");
        // The status is still the protected one from base(), so this shows failed models without a
        // fault. The next fixture is the reverse: a status on hold while the models are at 40
        // percent.
        m.models = models_view(ModelsState::Failed, std::nullopt);
        addf("onboarding-models", m);
    }
    {
        ViewModel m =
            onboarding(OnboardingStep::Models, 5, "onboarding.models.title", "onboarding.models.body");
        m.status = hold_status("Tamsel 0.1.2\nprotection: on_hold");
        m.models = models_view(ModelsState::Downloading, 40);
        addf("onboarding-models-fault", m);
    }
    addf("onboarding-ready",
         onboarding(OnboardingStep::Ready, 6, "onboarding.ready.title", "onboarding.ready.body"));
    addf("other-choose", other_choose());
    addf("other-steps", other_steps("http://127.0.0.1:31803/v1/extension/connect?code=123456"));

    // The same screens with names, hosts, addresses and details that must show as written.
    {
        // The card gets the changed name through browsers_tab(), which makes it from the row. The
        // id is changed only afterwards, so it must be set in all three places: the row, the lead
        // and the card.
        ViewModel m = browsers_tab(hostile("browser"), very_long(hostile("long browser")));
        m.browsers[0].id = hostile("id");
        m.browsers_lead = m.browsers[0].id;
        m.connect->browser_id = m.browsers[0].id;
        addf("hostile-browsers", m);
    }
    {
        std::vector<SiteRowView> rows = three_sites();
        rows[0].host = hostile("host");
        // site() built the id from the old host, so it is made again to match the new one.
        rows[0].id = "host:" + rows[0].host;
        rows[1].browsers = {hostile("first"), hostile("second")};
        rows[2].host = very_long("long.example.com");
        addf("hostile-sites", settings_tab(std::move(rows), 3, false, UpdateActionIntent::InstallUpdate));
    }
    {
        ViewModel m = base(MainTab::Status);
        m.status = hold_status(very_long(hostile("details")));
        m.status.detail_params = {{"browser", hostile("param")}};
        // The key from hold_status() comes without parameters. This one is used with a `browser`
        // parameter in "status-not-protected", so it is set together with the parameter above.
        m.status.detail_key = "status.exposed.browser_not_responding";
        addf("hostile-details", m);
    }
    addf("hostile-address", other_steps(hostile("address")));
    return out;
}

}  // namespace tamsel::tools
