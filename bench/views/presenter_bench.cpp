// One idle wake-up of the App's presenter (a tick that finds the last refresh too recent, the tray
// model and the view model's JSON) for the largest window the App shows, against writing the same
// document already built, in the same run. Prints the ratio at the end.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/control/fake.hpp"
#include "tamsel/desktop/app/testing/app_harness.hpp"
#include "tamsel/desktop/app/view_model_builder.hpp"
#include "tamsel/desktop/presenter/app_presenter.hpp"
#include "tamsel/views/view_model.hpp"

namespace {

using namespace tamsel;
using namespace tamsel::desktop;

// Six browsers, three of them connected, 23 sites turned off, a hold with its details, a ready
// update and an open connect card on the browsers tab.
struct LargestApp {
    Harness harness{k_done};
    std::shared_ptr<control::FakeControl> fake = std::make_shared<control::FakeControl>();
    // Optional because the presenter can only be made once the constructor has filled the harness
    // and the fake. Declared last, it is destroyed first, while both are still alive.
    std::optional<AppPresenter> presenter;

    LargestApp() {
        harness.browsers.clear();
        // Even numbers are Gecko and odd ones Chromium, so browser-0, browser-2 and browser-4 are
        // Gecko. The connections below use the same parity for their family and must keep
        // matching.
        for (int i = 0; i < 6; ++i)
            harness.browsers.push_back(shell::DetectedBrowser{
                .id = fmt::format("browser-{}", i),
                .name = fmt::format("Browser {}", i),
                .program = "/usr/bin/browser",
                .engine = i % 2 ? shell::BrowserEngine::Chromium : shell::BrowserEngine::Gecko});
        std::vector<control::Connection> connections;
        // Connects browser-0 to browser-2 through `browser_id`, which leaves browser-3 to
        // browser-5 detected but unconnected.
        for (int i = 0; i < 3; ++i)
            connections.push_back(control::Connection{
                .installation_id = fmt::format("install-{}", i),
                .browser_name = fmt::format("Browser {}", i),
                .extension_version = "1.4.0",
                .browser_id = fmt::format("browser-{}", i),
                .heartbeat_age_secs = 5,
                .enforcing = true,
                .browser_family = i % 2 ? domain::BrowserFamily::Chromium : domain::BrowserFamily::Firefox});
        fake->set_connections(std::move(connections));
        std::vector<control::SiteRow> sites;
        // Spreads the sites over the three connections by `i % 3`: install-0 and install-1 get 8
        // each, install-2 gets 7. Sites 0, 5, 10, 15 and 20 are pending, so both kinds of row
        // occur.
        for (int i = 0; i < 23; ++i)
            sites.push_back(control::SiteRow{.installation_id = fmt::format("install-{}", i % 3),
                                             .browser = fmt::format("Browser {}", i % 3),
                                             .site_key = fmt::format("site-{}.example.com", i),
                                             .at = 1'700'000'000u + static_cast<unsigned>(i),
                                             .pending = i % 5 == 0,
                                             .online = true});
        fake->set_site_history(std::move(sites), {});
        fake->set_status(control::ControlStatus::on_hold(
            control::Fault{control::FaultReason::DownloadFailed, control::FaultCause::DownloadFailed,
                           control::Recovery::automatic(30, 2)}));
        // Comes after the browsers, connections, sites and status are in place, so the App starts
        // out with all of them.
        presenter.emplace(harness.make(fake));
        App& app = presenter->app();
        app.with_update_handle(std::make_shared<update::PreviewUpdateHandle>(
            update::UpdateSnapshot{update::UpdateStatus::ready("0.2.0"), update::UpdateMode::Automatic}));
        app.handle_intent(views::intents::ShowTab{views::MainTab::Browsers});
        // Has to name a detected browser without a connection; browser-4 is one, as only 0 to 2
        // are connected.
        app.handle_intent(views::intents::ConnectBrowser{"browser-4"});
        app.handle_intent(views::intents::ToggleSitesExpanded{});
    }
};

void BM_PresenterIdleWakeUp(benchmark::State& state) {
    LargestApp largest;
    AppPresenter& presenter = *largest.presenter;
    // Building `largest` stays outside the timed loop. The tray model and the string are made and
    // destroyed in each pass, so their allocation and release count.
    for (auto _ : state) {
        presenter.tick();
        TrayModel tray = presenter.tray_model();
        std::string json = presenter.view_model_json();
        benchmark::DoNotOptimize(tray);
        benchmark::DoNotOptimize(json);
    }
    // Runs after the timed loop, so this extra encoding is not measured. A document under 4,000
    // bytes marks the run as failed instead of letting a shrunken fixture pass as a fast result.
    if (presenter.view_model_json().size() < 4'000)
        state.SkipWithError("the document is not the largest one");
}

void BM_EncodeBuiltDocument(benchmark::State& state) {
    LargestApp largest;
    // Built once before the loop, so that only the writing is timed.
    const views::ViewModel model = build_view_model(largest.presenter->app());
    for (auto _ : state) {
        // Exposes the model's address to the optimizer, which discourages it from reusing one
        // encoding across passes.
        benchmark::DoNotOptimize(&model);
        std::string json = views::write_view_model(model);
        benchmark::DoNotOptimize(json);
    }
}

}  // namespace

BENCHMARK(BM_PresenterIdleWakeUp);
BENCHMARK(BM_EncodeBuiltDocument);

int main(int argc, char** argv) {
    // The two names must equal the functions registered above, since `BENCHMARK` registers each
    // under its own name; renaming one means changing it here too.
    const std::vector<tamsel::bench::Ratio> ratios{
        {"presenter idle wake-up / encoding the built document", "BM_PresenterIdleWakeUp",
         "BM_EncodeBuiltDocument", 3.0},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
