/*
 * Keeps one time per benchmark name while the console output goes on as usual, then divides pairs
 * of them. run_with_ratios ties it together: set-up first, then the run through the reporter, then
 * the ratios.
 */
#include "tamsel/bench/ratio_reporter.hpp"

#include <fmt/format.h>

#include "tamsel/bench/process_setup.hpp"

namespace tamsel::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        const std::string name = run.run_name.str();
        // The adjusted time is in the run's own unit. For 2.5 ms this is 2.5 * 1e9 / 1e3 =
        // 2,500,000 ns, so benchmarks with different units can be compared.
        const double ns = run.GetAdjustedRealTime() *
                          benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                          benchmark::GetTimeUnitMultiplier(run.time_unit);
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
            m_ns[name] = ns;
            m_from_median[name] = true;
        } else if (run.run_type == Run::RT_Iteration && !m_from_median[name]) {
            // Without a median the latest repetition stands; once a median is stored, single runs
            // no longer replace it.
            m_ns[name] = ns;
        }
    }
}

std::optional<double> RatioReporter::nanoseconds(const std::string& name) const {
    const auto found = m_ns.find(name);
    if (found == m_ns.end()) return std::nullopt;
    return found->second;
}

void RatioReporter::print_ratios(std::span<const Ratio> ratios) const {
    if (ratios.empty()) return;
    fmt::print("\nRatios (measured / baseline, same run):\n");
    for (const Ratio& ratio : ratios) {
        const auto measured = nanoseconds(ratio.measured);
        const auto baseline = nanoseconds(ratio.baseline);
        // A benchmark left out by the filter has no time, so its ratio is skipped.
        if (!measured || !baseline || *baseline <= 0) continue;
        const std::string aim = ratio.limit > 0 ? fmt::format("  (aim: at most {}x)", ratio.limit) : "";
        fmt::print("  {:<44} {:>8.3f}x{}\n", ratio.label, *measured / *baseline, aim);
    }
}

int run_with_ratios(int argc, char** argv, std::span<const Ratio> ratios) {
    set_up_process();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios(ratios);
    benchmark::Shutdown();
    return 0;
}

}  // namespace tamsel::bench
