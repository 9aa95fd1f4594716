#pragma once
// The preview's stand-in for the service: a protection-state word becomes a simulated status, and a
// FakeControl is loaded to look like a service in that state (matching models and a matching browser
// connection). The simulation backend answers that state and can turn protected after a delay.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/control/fake.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::control {

// A span of time as seconds and nanoseconds (below 1,000,000,000).
struct SimulatedDelay {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;

    bool operator==(const SimulatedDelay&) const = default;
};

struct SimulatedState {
    ControlStatus status{};
    std::optional<SimulatedDelay> ready_after{};  // protected once this has passed

    bool operator==(const SimulatedState&) const = default;
};

// The simulation words in their listing order.
[[nodiscard]] std::span<const std::string_view> simulation_state_names();

// A word that names no simulated state.
struct UnknownSimulationState {
    std::string word{};

    bool operator==(const UnknownSimulationState&) const = default;
};

// "unknown protection state `{word}`"
[[nodiscard]] std::string to_string(const UnknownSimulationState& error);
// "; known states: " and the words, joined by ", ": what a caller that lists the choices appends.
[[nodiscard]] std::string known_simulation_states_text();

// Exact, case-sensitive.
[[nodiscard]] Result<SimulatedState, UnknownSimulationState> simulation_state_from_name(
    std::string_view word);

// The simulated backend's model rows: one per name, all in the same state at the same percent, each
// present.
[[nodiscard]] std::vector<ModelState> simulated_model_rows(ModelPhase state, std::uint8_t percent,
                                                           std::span<const std::string_view> names);

// A FakeControl that looks like a service in that status.
[[nodiscard]] std::unique_ptr<FakeControl> build_simulated_control(const ControlStatus& status);

// Answers as FakeControl, except: the simulated status until the ready time (if any) and protected
// from then on; loading models does nothing; no port; the recovery actions are recorded and answer
// that they failed.
class SimulationBackend final : public FakeControl {
public:
    // The ready time is the clock's now plus `ready_after`.
    SimulationBackend(const SimulatedState& state, std::shared_ptr<platform::Clock> clock);

    ControlStatus status() override;
    void load_models() override;
    bool restart_protection() override;
    bool repair_models() override;
    bool retry_start() override;
    std::optional<std::uint16_t> listening_port() override;

private:
    struct Moment {
        std::int64_t secs = 0;
        std::uint32_t nanos = 0;
        auto operator<=>(const Moment&) const = default;
    };
    static Moment moment_at(std::int64_t unix_ms);

    std::shared_ptr<platform::Clock> m_clock;
    std::optional<Moment> m_ready_at;
};

[[nodiscard]] std::shared_ptr<SimulationBackend> build_simulation_backend(
    const SimulatedState& state, std::shared_ptr<platform::Clock> clock);

}  // namespace tamsel::control
