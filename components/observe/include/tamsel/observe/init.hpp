#pragma once
// Starting and ending event logging in a process. init_observe decides the layout, derives the run
// id, opens the sinks, starts the writer, installs the collector with the TAMSEL_LOG filter and the
// panic hook, and returns the guard; releasing the last reference to the guard finishes the run
// (bounded flush, writer stopped and joined, run.json completed).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "tamsel/core/result.hpp"
#include "tamsel/observe/collector.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/observe/levels.hpp"
#include "tamsel/observe/run_folder.hpp"
#include "tamsel/observe/sink.hpp"
#include "tamsel/observe/writer.hpp"

namespace tamsel::observe {

// Fixed by the build: on in builds with assertions, off in release builds.
bool development_switch();

// Whether this process logs in the development mode: the development switch, or `--dev-log` given
// to the first init_observe; the switch alone before init_observe has run.
bool development_run();

// The run id of this process's logging session, once init_observe has set it.
std::optional<std::string> current_run_id();

struct ObserveConfig {
    std::filesystem::path root;         // the desktop program passes its configuration folder
    std::optional<std::string> filter;  // TAMSEL_LOG, absent when unset or not valid Unicode
    std::shared_ptr<platform::Clock> clock;  // the process clock; the system clock when absent
    std::string version;
    bool marker = false;    // a development-stage marker was found beside the program
    bool terminal = false;  // also write to standard error (development layout only)
    bool dev_log = false;   // --dev-log: the development mode whatever the build
    ProcessKind process = ProcessKind::desktop;
};

enum class InitCode : std::uint8_t {
    writer_thread = 1,      // the writer thread could not be started
    already_installed = 2,  // another subscriber or library logger is installed
};
std::string_view to_string(InitCode code);

struct InitError {
    InitCode code = InitCode::writer_thread;
    std::string message;

    bool operator==(const InitError&) const = default;
};

class ObserveGuard {
public:
    struct State;
    explicit ObserveGuard(std::shared_ptr<State> state);
    ObserveGuard(const ObserveGuard&) = delete;
    ObserveGuard& operator=(const ObserveGuard&) = delete;
    // finish_run
    ~ObserveGuard();

    const RunLayout& layout() const;
    const std::string& run_id() const;
    // This copy hands over to the copy already running: from now on it neither writes nor rotates
    // the shared log files of the installed layout.
    void hand_over();

    friend Result<void, platform::Error> write_state_json(ObserveGuard& guard, const FieldSet& fields);

private:
    std::shared_ptr<State> m_state;
};

[[nodiscard]] Result<std::shared_ptr<ObserveGuard>, InitError> init_observe(ObserveConfig config);
// The same, in the installed layout whatever the build: for helper programs that always log
// beside their work and never make a run folder.
[[nodiscard]] Result<std::shared_ptr<ObserveGuard>, InitError> init_observe_installed(ObserveConfig config);

// Rewrites state.json with the status snapshot (development layout); the installed layout discards it.
[[nodiscard]] Result<void, platform::Error> write_state_json(ObserveGuard& guard, const FieldSet& fields);

}  // namespace tamsel::observe
