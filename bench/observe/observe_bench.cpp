// Cost of raising an event: filtered out (level gate; cached interest `never`) and enabled through
// assembly on the calling thread, against formatting the same message with fmt::format in the
// same run (aim: at most 2 times at one thread). Allocations are counted per thread by the test kit's
// counting operator new.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/observe/collector.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/platform/testing/allocation_count.hpp"

namespace tamsel::observe {
namespace {

class DiscardingConsumer final : public RecordConsumer {
public:
    void consume(Record&& record) override { benchmark::DoNotOptimize(record.msg.data()); }
};

// Admits only one target, so that every other callsite caches `never`.
class OneTargetFilter final : public EventFilter {
public:
    bool admits(std::string_view target, Level) const override { return target == "db"; }
    LevelFilter max_level() const override { return LevelFilter::trace; }
};

void install(std::shared_ptr<const EventFilter> filter) {
    install_collector(CollectorConfig{.run = "bench",
                                      .pid = 1,
                                      .filter = std::move(filter),
                                      .consumer = std::make_shared<DiscardingConsumer>()});
}

void report_allocations(benchmark::State& state, std::uint64_t before) {
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(platform::testing::allocations_on_this_thread() - before),
                           benchmark::Counter::kAvgIterations);
}

// The 4-field event used throughout: pairing request: {method} {route} -> {status} in {ms} ms
void emit_sample(std::uint64_t i) { emit_http_pairing_request("POST", "/v1/extension/pair", 200, i & 63); }

void BM_FilteredOut_LevelGate(benchmark::State& state) {
    if (state.thread_index() == 0) install(std::make_shared<LevelOnlyFilter>(LevelFilter::warn));
    std::uint64_t i = 0;
    const std::uint64_t before = platform::testing::allocations_on_this_thread();
    for (auto _ : state) emit_sample(++i);
    report_allocations(state, before);
}

void BM_FilteredOut_InterestNever(benchmark::State& state) {
    if (state.thread_index() == 0) install(std::make_shared<OneTargetFilter>());
    std::uint64_t i = 0;
    emit_sample(i);  // registers the callsite
    const std::uint64_t before = platform::testing::allocations_on_this_thread();
    for (auto _ : state) emit_sample(++i);
    report_allocations(state, before);
}

void BM_EnabledEmit(benchmark::State& state) {
    if (state.thread_index() == 0) install(std::make_shared<LevelOnlyFilter>(LevelFilter::trace));
    std::uint64_t i = 0;
    const std::uint64_t before = platform::testing::allocations_on_this_thread();
    for (auto _ : state) emit_sample(++i);
    report_allocations(state, before);
}

void BM_FmtFormatBaseline(benchmark::State& state) {
    std::uint64_t i = 0;
    const std::uint64_t before = platform::testing::allocations_on_this_thread();
    for (auto _ : state) {
        std::string msg =
            fmt::format("pairing request: {} {} -> {} in {} ms", "POST", "/v1/extension/pair", 200, ++i & 63);
        benchmark::DoNotOptimize(msg.data());
    }
    report_allocations(state, before);
}

BENCHMARK(BM_FilteredOut_LevelGate)->Threads(1)->Threads(4)->Threads(16);
BENCHMARK(BM_FilteredOut_InterestNever)->Threads(1)->Threads(4)->Threads(16);
BENCHMARK(BM_EnabledEmit)->Threads(1)->Threads(4)->Threads(16);
BENCHMARK(BM_FmtFormatBaseline)->Threads(1)->Threads(4)->Threads(16);

}  // namespace
}  // namespace tamsel::observe

int main(int argc, char** argv) {
    const std::vector<tamsel::bench::Ratio> ratios{
        {"enabled emit / fmt::format of its message, 1 thread", "BM_EnabledEmit/threads:1",
         "BM_FmtFormatBaseline/threads:1", 2.0},
        {"enabled emit / fmt::format of its message, 4 threads", "BM_EnabledEmit/threads:4",
         "BM_FmtFormatBaseline/threads:4", 0},
        {"enabled emit / fmt::format of its message, 16 threads", "BM_EnabledEmit/threads:16",
         "BM_FmtFormatBaseline/threads:16", 0},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
