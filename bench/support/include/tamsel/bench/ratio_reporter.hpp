#pragma once
// The one reporter of the benchmark programs: the console output as usual, and each benchmark's
// real time per iteration kept by name, so that a program can print how its measured benchmarks
// compare with their baselines of the same run. With --benchmark_repetitions the median stands for
// the repetitions.

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tamsel::bench {

struct Ratio {
    std::string label;
    std::string measured;  // benchmark names as the console prints them, e.g. "BM_Render/16"
    std::string baseline;
    double limit = 0;  // the aim, at most this many times the baseline (0: none)
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // Nanoseconds per iteration of the named benchmark, if it ran.
    [[nodiscard]] std::optional<double> nanoseconds(const std::string& name) const;

    // One line per ratio whose two benchmarks both ran.
    void print_ratios(std::span<const Ratio> ratios) const;

private:
    std::map<std::string, double> m_ns;
    std::map<std::string, bool> m_from_median;
};

// Runs the benchmarks selected on the command line with the reporter, then prints `ratios`; sets the
// process up as the programs do first (set_up_process).
int run_with_ratios(int argc, char** argv, std::span<const Ratio> ratios);

}  // namespace tamsel::bench
