// Opening the store: a new file (all 20 migrations) against a file already at the current schema.

#include "ratios.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/store/store.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using tamsel::store::open_store;
using tamsel::store::StoreOptions;

using tamsel::platform::testing::TempFolder;

// In WAL mode SQLite may keep -wal and -shm files beside the database. fs::remove returns false
// for a missing file, so it does not matter which of them exist.
void remove_database(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix);
}

void BM_OpenStoreFresh(benchmark::State& state) {
    TempFolder dir;
    std::string path = dir.file("tamsel.sqlite3");
    for (auto _ : state) {
        {
            auto pool = open_store(path, StoreOptions{});
            if (!pool.has_value()) state.SkipWithError("open failed");
            state.PauseTiming();  // the pool closes and the file goes while the clock stands
        }
        // Runs after the inner scope has closed the pool, so the files are no longer in use and
        // the next iteration starts without a database.
        remove_database(path);
        state.ResumeTiming();
    }
}

void BM_OpenStoreCurrent(benchmark::State& state) {
    TempFolder dir;
    std::string path = dir.file("tamsel.sqlite3");
    // Creates the file and migrates it before timing; the temporary pool closes at the end of this
    // statement.
    if (!open_store(path, StoreOptions{}).has_value()) state.SkipWithError("open failed");
    for (auto _ : state) {
        // The pool is destroyed at the end of each iteration with the clock running, so closing is
        // part of this time.
        auto pool = open_store(path, StoreOptions{});
        if (!pool.has_value()) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(pool);
    }
}

BENCHMARK(BM_OpenStoreFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStoreCurrent)->Unit(benchmark::kMillisecond);

tamsel::store::bench::RatioRegistration open_ratio{
    {"open_store: fresh file / current file", "BM_OpenStoreFresh", "BM_OpenStoreCurrent"}};

}  // namespace
