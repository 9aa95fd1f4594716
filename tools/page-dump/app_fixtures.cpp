/*
 * Makes page fixtures by driving an App over a fake backend, so the view models come from the
 * builder and are not filled in by hand. Each block owns a new AppState, prepares the fake, calls
 * make() and refresh_status(), and sends the intents a user's clicks would cause. add() then
 * builds the view model and stores it under a name with "app-" in front. One App can give several
 * fixtures, each showing the state at the moment of its add().
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.hpp"
#include "support/connections.hpp"
#include "tamsel/control/fake.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/desktop/app/testing/app_harness.hpp"
#include "tamsel/desktop/app/view_model_builder.hpp"
#include "tamsel/update/handle.hpp"

namespace tamsel::tools {
namespace {

using control::ControlStatus;
using control::Fault;
using control::FaultCause;
using control::FaultReason;
using control::Recovery;
using desktop::App;
using desktop::Harness;
using shell::Step;

control::Connection connection(std::string name, std::optional<std::string> id) {
    // Made before `name` is moved from below. "Firefox" gives "install-Firefox", the id that the
    // rows of sites_off() carry too.
    std::string installation = "install-" + name;
    return shell::testing::connection({.browser_id = std::move(id),
                                       .browser_name = std::move(name),
                                       .age = 3,
                                       .installation = std::move(installation)});
}

// One App over the demonstration backend, as the builder's own tests make it.
struct AppState {
    // Members are destroyed in reverse order: the App goes first, then this hold on the fake, then
    // the harness the App was made from.
    Harness harness;
    std::shared_ptr<control::FakeControl> fake = std::make_shared<control::FakeControl>();
    std::optional<App> app;

    explicit AppState(shell::OnboardingState onboarding) : harness(onboarding) {}
    // `app` is empty until this has run, so a block may use `state.app` only afterwards. A second
    // call would replace the App and lose what its intents had changed.
    App& make() {
        app.emplace(harness.make(fake));
        app->with_update_handle(std::make_shared<update::PreviewUpdateHandle>(
            update::UpdateSnapshot{update::UpdateStatus::available("0.2.0"), update::UpdateMode::Ask}));
        return *app;
    }
};

// A choice counts as made only once its own step is passed. With the steps declared in screen
// order, at(Step::Resolver) has the images choice made and the resolver choice still open.
shell::OnboardingState at(Step step) {
    return {.step = step,
            .undecided_images_chosen = step > Step::Images,
            .resolver_chosen = step > Step::Resolver};
}

// Both variants are copied from `first`, not from each other, so the conflict row is not pending
// as well.
void sites_off(control::FakeControl& fake) {
    const control::SiteRow first{.installation_id = "install-Firefox",
                                 .browser = "Firefox",
                                 .site_key = "example.com",
                                 .browser_id = "firefox",
                                 .at = 1793808720};
    control::SiteRow pending = first;
    pending.site_key = "xn--bcher-kva.example";
    pending.pending = true;
    control::SiteRow conflict = first;
    conflict.site_key = "example.org";
    conflict.conflict = true;
    fake.set_site_history({first, pending, conflict}, {});
}

}  // namespace

// The window drawn from App states: the main tabs in a fault, the onboarding steps, a connection
// attempt, the sites that are off, and the unlisted-browser flow.
std::vector<PageFixture> app_fixtures() {
    std::vector<PageFixture> out;
    const auto add = [&](std::string name, const App& app) {
        out.push_back({"app-" + std::move(name), desktop::build_view_model(app)});
    };
    {
        AppState state(desktop::k_done);
        state.fake->set_connections({connection("Firefox", "firefox")});
        state.make().refresh_status();
        add("status", *state.app);
    }
    {
        AppState state(desktop::k_done);
        state.fake->set_status(ControlStatus::on_hold(
            Fault{FaultReason::DownloadFailed, FaultCause::DownloadFailed, Recovery::automatic(40, 2)}));
        state.fake->set_connections({connection("Firefox", "firefox")});
        state.make().refresh_status();
        add("status-on-hold", *state.app);
        // Goes on with the same App and fake, where nothing has cleared the hold, so this tab is
        // also drawn during the fault.
        state.app->handle_intent(views::intents::ShowTab{views::MainTab::Browsers});
        state.app->handle_intent(views::intents::ConnectBrowser{"chrome"});
        add("browsers-connect", *state.app);
    }
    {
        AppState state(desktop::k_done);
        sites_off(*state.fake);
        state.make().refresh_status();
        state.app->handle_intent(views::intents::ShowTab{views::MainTab::Settings});
        add("settings", *state.app);
    }
    // Each step gets a new AppState, so nothing carries over from the step before.
    for (const Step step :
         {Step::Welcome, Step::Images, Step::Resolver, Step::Browser, Step::Models, Step::Ready}) {
        AppState state(at(step));
        state.make().refresh_status();
        add("onboarding-" + std::string(core::word(step)), *state.app);
    }
    {
        AppState state(desktop::k_done);
        state.make().refresh_status();
        state.app->handle_intent(views::intents::ShowTab{views::MainTab::Browsers});
        state.app->handle_intent(views::intents::ShowOtherBrowser{});
        add("other-choose", *state.app);
        // The fixture above was stored before an engine was picked; the next one shows the flow
        // after Gecko is chosen and continued.
        state.app->handle_intent(views::intents::ChooseOtherEngine{shell::BrowserEngine::Gecko});
        state.app->handle_intent(views::intents::ContinueOtherBrowser{});
        add("other-steps", *state.app);
    }
    {
        // A browser whose name, as discovery and its add-on report it, is markup.
        AppState state(desktop::k_done);
        // Added before make(), which builds the App from the harness. The id has to equal the one
        // sent with ConnectBrowser below.
        state.harness.browsers.push_back(
            {.id = "other-markup",
             .name = "<img src=x onerror=\"window.pwned=1\"> \"Browser\" \\ \u2028 \U0001F600",
             .program = "/usr/bin/markup",
             .engine = shell::BrowserEngine::Chromium});
        // The installation id is built from the name, so it contains the markup too.
        state.fake->set_connections(
            {connection("<b onmouseover=\"window.pwned=1\">Add-on</b>", std::nullopt)});
        state.make().refresh_status();
        state.app->handle_intent(views::intents::ShowTab{views::MainTab::Browsers});
        state.app->handle_intent(views::intents::ConnectBrowser{"other-markup"});
        add("hostile-browser", *state.app);
    }
    return out;
}

}  // namespace tamsel::tools
