// The decision body with instant model ports over a real store file: the first classify of an image
// (decode, hash, marks, overrides, the cascade, the record and the ticket) against decoding and
// hashing the same image alone, and a repeat of an image already decided (reuse), at 1 and 16
// threads. The repeat reports its 95th-percentile latency; the first classify its ratio to the
// baseline, measured in the same run.
//
//   bench_api_decision [Google Benchmark flags]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "decision_fixture.hpp"
#include "tamsel/bench/ratio_reporter.hpp"

namespace {

using namespace tamsel;
using api::testing::DecisionFixture;

constexpr std::uint32_t k_side = 384;
constexpr std::size_t k_distinct = 2048;

std::string image_with(std::uint32_t variant) {
    return api::testing::grey_png(k_side, k_side, [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t v = (x * 7 + y * 13 + (x / 32) * (y / 32) * 11) & 0xff;
        return static_cast<std::uint8_t>(x == 0 && y == 0 ? variant & 0xff
                                                          : (y == 0 && x == 1 ? (variant >> 8) & 0xff : v));
    });
}

const std::vector<std::string>& images() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (std::uint32_t i = 0; i < k_distinct; ++i) out.push_back(image_with(i));
        return out;
    }();
    return all;
}

DecisionFixture& fixture() {
    static DecisionFixture f;
    return f;
}

void BM_DecodeAndSha256(benchmark::State& state) {
    const std::string& image = images()[0];
    for (auto _ : state) {
        auto decoded = imaging::decode_image(
            std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()),
            api::decision_decode_limits());
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(protocol::protocol_sha256_hex(image));
    }
}
BENCHMARK(BM_DecodeAndSha256)->UseRealTime();

std::atomic<std::size_t> g_next_first{1};

void BM_ClassifyFirst(benchmark::State& state) {
    DecisionFixture& f = fixture();
    for (auto _ : state) {
        const std::string& image = images()[g_next_first.fetch_add(1) % k_distinct];
        auto outcome = api::decide(
            *f.service, api::testing::classify_request(image, "https://cdn.example.net/first.png"));
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_ClassifyFirst)->Iterations(256)->UseRealTime()->Threads(1);
BENCHMARK(BM_ClassifyFirst)->Iterations(48)->UseRealTime()->Threads(16);

void BM_ClassifyRepeat(benchmark::State& state) {
    DecisionFixture& f = fixture();
    const api::ClassifyRequest request =
        api::testing::classify_request(images()[0], "https://cdn.example.net/repeat.png");
    if (state.thread_index() == 0) (void)api::decide(*f.service, request);
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto outcome = api::decide(*f.service, request);
        benchmark::DoNotOptimize(outcome);
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty())
        state.counters["p95_ms"] =
            benchmark::Counter(latencies[latencies.size() * 95 / 100], benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_ClassifyRepeat)->UseRealTime()->Threads(1);
BENCHMARK(BM_ClassifyRepeat)->UseRealTime()->Threads(16);

}  // namespace

int main(int argc, char** argv) {
    const bench::Ratio ratios[] = {
        {"first classify (1 thread) vs decode + SHA-256",
         "BM_ClassifyFirst/iterations:256/real_time/threads:1", "BM_DecodeAndSha256/real_time", 1.5},
    };
    return bench::run_with_ratios(argc, argv, ratios);
}
