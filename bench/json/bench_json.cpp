// Typed reading of classify metadata documents against nlohmann::json::parse of the same bytes,
// measured in the same run. Prints MB/s of each and the ratio at the end (the medians when run
// with --benchmark_repetitions).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "classify_documents.hpp"
#include "tamsel/bench/process_setup.hpp"

namespace {

using tamsel::bench::ClassifyMetadata;

// Both documents are built on the first call, whichever is asked for, and the references stay
// valid until the program ends. 0 means typical and any other value large.
const std::string& document(int which) {
    static const std::string typical = tamsel::bench::typical_classify_document();
    static const std::string large = tamsel::bench::large_classify_document();
    return which == 0 ? typical : large;
}

void typed(benchmark::State& state) {
    const std::string& text = document(static_cast<int>(state.range(0)));
    // Tried once before the loop, because a reader that rejects the document early would otherwise
    // look fast.
    if (!tamsel::json::read_document<ClassifyMetadata>(text)) {
        state.SkipWithError("the document does not read");
        return;
    }
    for (auto _ : state) {
        auto doc = tamsel::json::read_document<ClassifyMetadata>(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void nlohmann_parse(benchmark::State& state) {
    const std::string& text = document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The part before the slash is the reader and the part after it the document; print_summary looks
// results up by exactly these names. The argument selects the document and must agree with the
// name.
BENCHMARK(typed)->Name("typed/typical")->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(nlohmann_parse)->Name("nlohmann/typical")->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(typed)->Name("typed/large")->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(nlohmann_parse)->Name("nlohmann/large")->Arg(1)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the runs; otherwise the one run.
        for (const Run& run : runs) {
            // A failed run leaves no entry, and the summary then drops that document's row.
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // The adjusted time is in the benchmark's own unit, so the factor 1e-6 is right
                // only while all four are registered in microseconds: 250 becomes 0.00025 s.
                m_seconds[name] = run.GetAdjustedRealTime() * 1e-6;
                m_median.insert(name);
            } else if (run.run_type == Run::RT_Iteration && m_median.count(name) == 0) {
                m_seconds[name] = run.GetAdjustedRealTime() * 1e-6;
            }
        }
    }

    // Needs both readers' times for a row. A document of 2,000 bytes read in 4 us gives 500 MB/s;
    // if nlohmann takes 10 us, the ratio is 2.50x, so above 1 means the typed reader is faster.
    void print_summary() const {
        std::printf("\n%-8s %10s %14s %14s %8s\n", "document", "bytes", "typed MB/s", "nlohmann MB/s", "ratio");
        for (int which = 0; which < 2; ++which) {
            const char* name = which == 0 ? "typical" : "large";
            const auto t = m_seconds.find(fmt::format("typed/{}", name));
            const auto n = m_seconds.find(fmt::format("nlohmann/{}", name));
            if (t == m_seconds.end() || n == m_seconds.end()) continue;
            const double bytes = static_cast<double>(document(which).size());
            std::printf("%-8s %10.0f %14.1f %14.1f %7.2fx\n", name, bytes, bytes / t->second / 1e6,
                        bytes / n->second / 1e6, n->second / t->second);
        }
    }

private:
    // Seconds per iteration, by benchmark name without its argument.
    std::map<std::string, double> m_seconds;
    std::set<std::string> m_median;
};

}  // namespace

int main(int argc, char** argv) {
    tamsel::bench::set_up_process();
    benchmark::Initialize(&argc, argv);
    // A mistyped option ends the program before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary();
    benchmark::Shutdown();
    return 0;
}
