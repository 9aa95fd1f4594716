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

#include "tamsel/bench/ratio_reporter.hpp"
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

}  // namespace

int main(int argc, char** argv) {
    const std::vector<tamsel::bench::Ratio> ratios{
        {"catalog_text_with / std::map find", "catalog_text_with", "std_map_find", 4}};
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
