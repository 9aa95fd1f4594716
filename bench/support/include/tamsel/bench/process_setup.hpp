#pragma once
// Benchmarks run product code under the process set-up that the programs give it (the heap's
// thresholds), so that what they measure is what the programs run; each says so in its output.

namespace tamsel::bench {

enum class SetUpNote { benchmark_context, standard_error };

// The programs' own set-up (platform::configure_process_heap), first thing in a benchmark's main;
// said in the context block that Google Benchmark prints, or on standard error for a program that
// measures without it. Later calls do nothing.
void set_up_process(SetUpNote note = SetUpNote::benchmark_context);

// "the programs' own: platform::configure_process_heap (...)".
extern const char* const k_process_setup_note;

}  // namespace tamsel::bench
