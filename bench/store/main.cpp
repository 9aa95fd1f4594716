// Runs the store's benchmarks and then prints each measured ratio against its baseline from the same
// run (absolute times depend on the machine; the ratios are what to compare).

#include "ratios.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <map>
#include <string>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        fmt::print("\nRatios (measured / baseline, same run):\n");
        for (const auto& ratio : tamsel::store::bench::ratios()) {
            auto measured = m_times.find(ratio.measured);
            auto baseline = m_times.find(ratio.baseline);
            if (measured == m_times.end() || baseline == m_times.end() || baseline->second <= 0) continue;
            fmt::print("  {:<44} {:>8.2f}x  ({} vs {})\n", ratio.label, measured->second / baseline->second,
                       ratio.measured, ratio.baseline);
        }
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
