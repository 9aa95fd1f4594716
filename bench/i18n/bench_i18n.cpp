// Filling a text with two placeholders from the built-in catalog (catalog_text_with) against a bare
// std::map lookup of the same key in a map of the same texts, measured in the same run. Prints the
// time of each and the ratio at the end (the medians when run with --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/i18n/catalog.hpp"

namespace {

namespace i18n = tamsel::i18n;

constexpr std::string_view k_key = "onboarding.progress";

void text_with(benchmark::State& state) {
    const i18n::Catalog& catalog = i18n::embedded_catalog();
    const i18n::Param params[] = {{"current", "2"}, {"total", "5"}};
    for (auto _ : state) {
        std::string text = i18n::catalog_text_with(catalog, k_key, params);
        benchmark::DoNotOptimize(text);
    }
}

void map_lookup(benchmark::State& state) {
    const i18n::Catalog& catalog = i18n::embedded_catalog();
    const std::map<std::string, std::string> texts(catalog.begin(), catalog.end());
    const std::string key(k_key);
    for (auto _ : state) {
        auto found = texts.find(key);
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(text_with)->Name("catalog_text_with");
BENCHMARK(map_lookup)->Name("std_map_find");

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_ns[name] = run.GetAdjustedRealTime();
                m_median.insert(name);
            } else if (run.run_type == Run::RT_Iteration && m_median.count(name) == 0) {
                m_ns[name] = run.GetAdjustedRealTime();
            }
        }
    }

    void print_summary() const {
        const auto filled = m_ns.find("catalog_text_with");
        const auto bare = m_ns.find("std_map_find");
        if (filled == m_ns.end() || bare == m_ns.end()) return;
        std::printf("\ncatalog_text_with %.1f ns, std::map find %.1f ns: %.2fx (at most 4x wanted)\n",
                    filled->second, bare->second, filled->second / bare->second);
    }

private:
    std::map<std::string, double> m_ns;
    std::set<std::string> m_median;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary();
    benchmark::Shutdown();
    return 0;
}
