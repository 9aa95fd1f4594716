// tamsel-service as the end-to-end tests run it: the same program over the stand-in models, the
// loopback model server and the loopback resolver (stand_in_world.hpp).
// The fault tests (faults.cjs) set TAMSEL_TEST_HOST_RUN_MS and TAMSEL_TEST_RELAUNCH_BACKOFF_S.
// Built a second time for the load harness (bench/e2e) with TAMSEL_TIMING_MODELS_DIR set: the image
// and text models are then the timing stand-ins, the real architectures with random weights.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "stand_in_world.hpp"
#include "tamsel/inference/runtime.hpp"
#include "tamsel/service/run_service.hpp"

namespace {

namespace inf = tamsel::inference;

// A test setting of whole digits, or none.
std::optional<std::uint64_t> whole_number(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    const std::string_view digits(text);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

int main() {
    // Before the servers' threads start, so that they never take the service's signals.
    tamsel::service::block_service_signals();
    tamsel::inference::keep_runtime_telemetry_off();
    tamsel::e2e::StandInWorld world;
    if (!world.ready()) return 2;
    tamsel::service::ServiceSources sources = world.sources();
    // The fault tests shorten the host's run time-out and the supervisor's first back-off, so that a
    // stopped host is given up quickly and a crashing one is relaunched at once.
    if (const auto ms = whole_number("TAMSEL_TEST_HOST_RUN_MS"))
        sources.host_timeouts.run = std::chrono::milliseconds(*ms);
    if (const auto base = whole_number("TAMSEL_TEST_RELAUNCH_BACKOFF_S")) {
        sources.restart_policy = [base = *base](std::uint64_t quiet_s) {
            inf::RestartPolicy policy = inf::daemon_restart_policy(quiet_s);
            policy.backoff_base_s = base;
            return policy;
        };
    }
    return tamsel::service::run_service(sources);
}
