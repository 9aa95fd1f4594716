// The status operation through the control handle (which picks its target under a lock and holds a
// shared reference for the call) against the same FakeControl asked directly, with one and with four
// calling threads, measured in the same run. Prints the ratios at the end: the handle's cost over a
// direct call, and how a call through the handle slows when four threads call at once.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/control/fake.hpp"
#include "tamsel/control/handle.hpp"

namespace {

namespace control = tamsel::control;

class NeverStarts final : public control::ServiceStarter {
public:
    tamsel::Result<control::RunningService, control::Fault> start() override {
        return tamsel::fail(control::stopped_service_fault());
    }
};

const std::shared_ptr<control::FakeControl>& fake() {
    static const auto shared = std::make_shared<control::FakeControl>();
    return shared;
}

control::ControlHandle& handle() {
    static control::ControlHandle shared(std::make_shared<NeverStarts>(),
                                         control::RunningService{fake(), [] {}});
    return shared;
}

void fake_status(benchmark::State& state) {
    control::FakeControl& backend = *fake();
    for (auto _ : state) {
        control::ControlStatus status = backend.status();
        benchmark::DoNotOptimize(status);
    }
}

void handle_status(benchmark::State& state) {
    control::ControlHandle& through = handle();
    for (auto _ : state) {
        control::ControlStatus status = through.status();
        benchmark::DoNotOptimize(status);
    }
}

BENCHMARK(fake_status)->Name("fake_status")->UseRealTime()->Threads(1)->Threads(4);
BENCHMARK(handle_status)->Name("handle_status")->UseRealTime()->Threads(1)->Threads(4);

}  // namespace

int main(int argc, char** argv) {
    const std::vector<tamsel::bench::Ratio> ratios{
        {"handle status / FakeControl status, 1 thread", "handle_status/real_time/threads:1",
         "fake_status/real_time/threads:1", 2},
        {"handle status, 4 threads / 1 thread (per call)", "handle_status/real_time/threads:4",
         "handle_status/real_time/threads:1", 3},
        {"FakeControl status, 4 threads / 1 thread (per call, for comparison)",
         "fake_status/real_time/threads:4", "fake_status/real_time/threads:1", 0},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
