// The benchmark programs' start: the programs' process set-up, said in the output.

#include "tamsel/bench/process_setup.hpp"

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/platform/testing/resident_memory.hpp"

namespace tamsel::bench {
namespace {

void BM_Nothing(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(BM_Nothing)->Iterations(1);

using platform::testing::resident_bytes;
using platform::testing::touched_block;

// A benchmark program run in a child: what it printed, and whether a large block freed after the
// run left the resident size as the programs' heap set-up makes it.
struct ProgramRun {
    std::string output;
    bool large_block_returned = false;
};

ProgramRun run_benchmark_program() {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::dup2(pipe_ends[1], STDERR_FILENO);
        ::close(pipe_ends[0]);
        // Left to itself, glibc would keep blocks of this size on its heap once one was freed.
        std::free(touched_block(std::size_t{24} << 20));
        char name[] = "bench";
        char filter[] = "--benchmark_filter=BM_Nothing";
        char* argv[] = {name, filter, nullptr};
        if (run_with_ratios(2, argv, {}) != 0) ::_exit(2);
        void* block = touched_block(std::size_t{16} << 20);
        const std::uint64_t held = resident_bytes();
        std::free(block);
        const std::uint64_t after = resident_bytes();
        std::fflush(nullptr);
        ::_exit(held > after && held - after >= (std::uint64_t{15} << 20) ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    ProgramRun run;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return run;
    run.large_block_returned = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

TEST(ProcessSetup, ABenchmarkProgramRunsUnderTheProgramsSetUpAndSaysSo) {
    const ProgramRun run = run_benchmark_program();
    EXPECT_NE(run.output.find("BM_Nothing"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(std::string("process set-up: ") + k_process_setup_note), std::string::npos)
        << run.output;
    EXPECT_TRUE(run.large_block_returned) << "the freed 16 MiB stayed resident";
}

}  // namespace
}  // namespace tamsel::bench
