// Building every preview scene at start-up against building as many plain Apps over a new
// demonstration backend and the same four browsers: what the scripts and their commands add.
// Ratios of the same run are printed at the end.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/control/fake.hpp"
#include "tamsel/desktop/app/app.hpp"
#include "tamsel/desktop/preview/fixtures.hpp"
#include "tamsel/desktop/preview/scenes.hpp"
#include "tamsel/platform/fixed_clock.hpp"

namespace {

using namespace tamsel;
using namespace tamsel::desktop;

// Times two ways of filling a vector once per iteration: one builds plain Apps through plain_app,
// the other asks the preview library for its scenes. Both vectors die inside the iteration, so
// tearing the objects down is part of both times. The count below ties the two together: it is the
// loop length of the baseline and the number of scenes the other must return, so it has to change
// whenever the scene list grows or shrinks.
constexpr std::size_t k_admitted_scenes = 81;

std::unique_ptr<App> plain_app() {
    const auto standard = preview::standard_discovered_browsers();
    AppServices services{
        .browsers = std::make_shared<shell::FixedBrowserSource>(
            std::vector<shell::DetectedBrowser>(standard.begin(), standard.end())),
        .launcher = std::make_shared<shell::RecordingLauncher>(),
        .startup = std::make_shared<shell::RecordingStartup>(),
        .default_browser = std::make_shared<shell::FixedDefaultBrowser>(),
    };
    return std::make_unique<App>(std::make_shared<control::FakeControl>(),
                                 std::make_shared<platform::FixedClock>(),
                                 std::make_shared<shell::MemorySettingsStore>(),
                                 std::make_shared<shell::NoSafari>(), std::move(services));
}

void BM_PlainApps(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::unique_ptr<App>> apps;
        apps.reserve(k_admitted_scenes);
        for (std::size_t i = 0; i < k_admitted_scenes; ++i) apps.push_back(plain_app());
        benchmark::DoNotOptimize(apps.data());
    }
}

void BM_AllScenes(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<preview::PreviewScene> scenes = preview::collect_preview_scenes(preview::k_scene_ids);
        // Any other count would make the two sides do unequal work, so it is reported as an error.
        if (scenes.size() != k_admitted_scenes) state.SkipWithError("a scene did not build");
        benchmark::DoNotOptimize(scenes.data());
    }
}

}  // namespace

BENCHMARK(BM_PlainApps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllScenes)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // The two names are those BENCHMARK registers from the function identifiers, so renaming a
    // function means changing its string here.
    const std::vector<tamsel::bench::Ratio> ratios{
        {"all preview scenes / as many plain Apps", "BM_AllScenes", "BM_PlainApps", 2.0},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
