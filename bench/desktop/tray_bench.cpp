// The tray's wake-up with nothing new to show against the one model comparison it should cost.
// Ratios of the same run are printed at the end.

#include <benchmark/benchmark.h>

#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/desktop/tray/headless_tray.hpp"
#include "tamsel/desktop/tray/tray.hpp"

namespace {

using namespace tamsel::desktop;

// Two calls give equal models held in separate objects. Comparing them can't stop early at a
// difference, so the baseline pays for a full comparison.
TrayModel paused_model() {
    return tray_items_with_update(status_presentation(tamsel::protocol::ProtectionState::Paused, 3'599,
                                                      std::nullopt, {}, tamsel::i18n::embedded_catalog()));
}

void BM_ModelComparison(benchmark::State& state) {
    const auto kept = paused_model();
    const auto next = paused_model();
    for (auto _ : state) {
        // Handing out the addresses makes the compiler assume that the models may have changed, so
        // it can't compare once and reuse the result for each iteration.
        benchmark::DoNotOptimize(&kept);
        benchmark::DoNotOptimize(&next);
        bool equal = kept == next;
        benchmark::DoNotOptimize(equal);
    }
}

void BM_UpdateTrayUnchanged(benchmark::State& state) {
    const auto& catalog = tamsel::i18n::embedded_catalog();
    HeadlessTray headless;
    auto tray = create_tray(headless, catalog, paused_model(), 1.0).value();
    // Equal to the model the tray was created with, but a separate object.
    const auto next = paused_model();
    for (auto _ : state) {
        benchmark::DoNotOptimize(&next);
        auto done = update_tray(tray, catalog, next);
        benchmark::DoNotOptimize(done);
    }
    // The one call allowed comes from create_tray. Any more would mean that update_tray passed an
    // equal model on, and the time would no longer be that of an unchanged wake-up.
    if (headless.total_calls() != 1) {
        state.SkipWithError("an unchanged model reached the tray");
    }
}

}  // namespace

BENCHMARK(BM_ModelComparison);
BENCHMARK(BM_UpdateTrayUnchanged);

int main(int argc, char** argv) {
    const std::vector<tamsel::bench::Ratio> ratios{
        {"update_tray unchanged / model comparison", "BM_UpdateTrayUnchanged", "BM_ModelComparison", 1.2},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
