// The window's scheme handler against a plain map holding the same bytes, per asset; and one idle
// wake-up of the event loop (recording presenter, open window, tray) against a bare deadline wait
// on a condition variable. Ratios of the same run are printed at the end.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/desktop/assets/page_assets.hpp"
#include "tamsel/desktop/assets/page_request.hpp"
#include "tamsel/desktop/tray/headless_tray.hpp"
#include "tamsel/desktop/window/event_loop.hpp"
#include "tamsel/desktop/window/headless.hpp"
#include "tamsel/desktop/window/testing/recording_presenter.hpp"
#include "tamsel/i18n/catalog.hpp"

namespace {

using namespace tamsel::desktop;

// The index into this list is the benchmark argument and also the number in the ratio names. Main
// follows the list's size but the DenseRange calls don't: a thirteenth path would ask for
// "BM_PlainMap/12", which runs only once both ranges end at 12.
constexpr std::array<const char*, 12> k_paths{
    "index.html",
    "tokens.css",
    "fonts.css",
    "styles.css",
    "app.js",
    "i18n.js",
    "render.js",
    "locales.json",
    "mark-full.svg",
    "mark-compact.svg",
    "fonts/PlusJakartaSans-Regular.ttf",
    "fonts/PlusJakartaSans-Bold.ttf",
};

void BM_ServePageRequest(benchmark::State& state) {
    // The request path carries a leading slash, while the asset names and the map's keys do not.
    const PageRequest request{std::string("/") + k_paths[static_cast<std::size_t>(state.range(0))]};
    (void)serve_page_request(request);  // the generated assets are built on first use
    for (auto _ : state) {
        PageResponse response = serve_page_request(request);
        benchmark::DoNotOptimize(response);
    }
    state.SetLabel(k_paths[static_cast<std::size_t>(state.range(0))]);
}

void BM_PlainMap(benchmark::State& state) {
    std::map<std::string, std::string, std::less<>> bytes;
    // The result of page_asset is used without a test, so each entry of k_paths must name an
    // existing asset.
    for (const char* path : k_paths) bytes.emplace(path, std::string(page_asset(path)->body.view()));
    const std::string key = k_paths[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        // One lookup and one copy of the body, the least work that yields a response owning its
        // bytes.
        std::string body = bytes.find(key)->second;
        benchmark::DoNotOptimize(body);
    }
    state.SetLabel(key);
}

void BM_BareDeadlineWait(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable wake;
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        // Fixed once before the inner loop, so a spurious wake-up goes back to waiting for the
        // same deadline and doesn't lengthen the iteration. Nothing notifies the condition
        // variable, so only the timeout ends the wait.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(k_wake_interval_ms);
        while (wake.wait_until(lock, deadline) != std::cv_status::timeout) {
        }
    }
}

void BM_IdleWakeUp(benchmark::State& state) {
    HeadlessLoop events(tamsel::platform::system_clock());
    ShellLoop shell;
    auto presenter = std::make_unique<RecordingPresenter>();
    // Taken before the pointer is moved into the shell, which owns the presenter from then on; it
    // is valid only as long as the shell keeps that presenter.
    RecordingPresenter* recorded = presenter.get();
    recorded->view_model = R"({"screen":"status","state":"protected"})";
    shell.catalog = &tamsel::i18n::embedded_catalog();
    shell.presenter = std::move(presenter);
    shell.proxy = events.proxy();
    shell.app_name = "Tamsel";
    shell.ports = ShellPorts{std::make_shared<HeadlessToolkit>(), std::make_shared<HeadlessTray>(),
                             std::make_shared<HeadlessMessageBox>(), events.clock(), false};
    const LoopHandler handler = [&](const LoopEvent& event, ControlFlow& flow) {
        run_event_handler(shell, event, flow);
    };
    (void)events.run_once(handler);  // the start posts Tray(Open)
    (void)events.run_once(handler);  // which opens the window
    // Without an open window the loop below would time a lighter wake-up than the one meant.
    if (!shell.window) state.SkipWithError("the window did not open");
    for (auto _ : state) {
        (void)events.run_once(handler);
        // Keeps the record from growing from one wake-up to the next.
        recorded->calls.clear();
    }
}

}  // namespace

// Both ends of the range count, so 0 to 11 covers the twelve paths.
BENCHMARK(BM_ServePageRequest)->DenseRange(0, 11);
BENCHMARK(BM_PlainMap)->DenseRange(0, 11);
// Each iteration sleeps for a whole wake interval, hence the few iterations. Real time is needed
// because a sleeping thread uses next to no CPU time.
BENCHMARK(BM_BareDeadlineWait)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleWakeUp)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    std::vector<tamsel::bench::Ratio> ratios;
    for (std::size_t i = 0; i < k_paths.size(); ++i) {
        // For i = 4 this sets "BM_ServePageRequest/4" against "BM_PlainMap/4", both serving
        // app.js.
        ratios.push_back({std::string("serve_page_request / plain map: ") + k_paths[i],
                          "BM_ServePageRequest/" + std::to_string(i), "BM_PlainMap/" + std::to_string(i),
                          1.5});
    }
    ratios.push_back({"idle wake-up / bare deadline wait", "BM_IdleWakeUp/iterations:4/real_time",
                      "BM_BareDeadlineWait/iterations:4/real_time", 1.5});
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
