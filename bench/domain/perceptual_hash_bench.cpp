// Perceptual hash at the sizes the service meets: a NudeNet-sized input, a common page image and
// the 40-megapixel decode cap. The baseline is one plain pass summing every luma byte of the same
// buffer, the least any hash of the image must do; the ratio says how close the hash comes to it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/domain/media.hpp"

namespace {

std::vector<std::uint8_t> noise(std::size_t count) {
    std::vector<std::uint8_t> pixels(count);
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (auto& pixel : pixels) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        pixel = static_cast<std::uint8_t>(state >> 56);
    }
    return pixels;
}

void BM_PerceptualHash(benchmark::State& state) {
    const auto width = static_cast<std::size_t>(state.range(0));
    const auto height = static_cast<std::size_t>(state.range(1));
    const auto pixels = noise(width * height);
    for (auto _ : state) {
        auto hash = tamsel::domain::perceptual_hash(width, height, pixels);
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}

void BM_SumLumaBaseline(benchmark::State& state) {
    const auto width = static_cast<std::size_t>(state.range(0));
    const auto height = static_cast<std::size_t>(state.range(1));
    const auto pixels = noise(width * height);
    for (auto _ : state) {
        std::uint64_t sum = std::accumulate(pixels.begin(), pixels.end(), std::uint64_t{0});
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({320, 320})->Args({1024, 768})->Args({8000, 5000})->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_PerceptualHash)->Apply(sizes);
BENCHMARK(BM_SumLumaBaseline)->Apply(sizes);
int main(int argc, char** argv) { return tamsel::bench::run_with_ratios(argc, argv, {}); }
