/*
 * Applies the programs' heap settings once per process and reports them in the benchmark context
 * or on standard error.
 */
#include "tamsel/bench/process_setup.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>

#include "tamsel/platform/process.hpp"

namespace tamsel::bench {

const char* const k_process_setup_note =
    "the programs' own: platform::configure_process_heap (the heap's 4 MiB mmap and trim thresholds)";

void set_up_process(SetUpNote note) {
    static std::once_flag once;
    // Only the first call runs the block, so its note decides where the line goes.
    std::call_once(once, [note] {
        platform::configure_process_heap();
        if (note == SetUpNote::benchmark_context)
            benchmark::AddCustomContext("process set-up", k_process_setup_note);
        else
            std::fprintf(stderr, "process set-up: %s\n", k_process_setup_note);
    });
}

}  // namespace tamsel::bench
