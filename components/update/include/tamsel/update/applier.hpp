#pragma once
// The hand-off of a staged installer to tamsel-updater: a versioned work copy of the updater in
// the updates folder, the job file beside it, and a detached start with "--job" and the job's path.
// The desktop program then quits so that the updater can take over; it never waits for it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/platform/error.hpp"
#include "tamsel/platform/process.hpp"
#include "tamsel/update/fetch.hpp"

namespace tamsel::update {

// Where a hand-off failed: before the updater could start (work copy or job file), or at its start.
enum class HandOffStage : std::uint8_t { Stage = 0, Swap = 1 };
constexpr auto enum_words(core::WordsOf<HandOffStage>) {
    return core::word_table<HandOffStage>("stage", "swap");
}

struct HandOffFailure {
    std::optional<HandOffStage> stage;  // none: this installation cannot hand off at all

    bool operator==(const HandOffFailure&) const = default;
};

// Called from the update thread only.
class Applier {
public:
    virtual ~Applier() = default;
    virtual bool can_apply() = 0;
    virtual Result<void, HandOffFailure> hand_off(const StagedInstaller& staged) = 0;
};

// Starts a program detached; the system's spawn_detached unless a test hands in another.
using Spawner = std::function<Result<void, platform::Error>(const platform::ProcessCommand&)>;
[[nodiscard]] Spawner system_spawner();

// True when the program has a folder and the updater lies in it as a file.
[[nodiscard]] bool updater_present(const std::filesystem::path& program);

struct HandOffTarget {
    std::filesystem::path updates_folder;
    std::filesystem::path program;  // the running desktop program, full path
    std::string lock_name;          // the single-instance lock the program holds
};

// Work copy, job, start: the first failing step ends it. A failed start is tried once more.
[[nodiscard]] Result<void, HandOffFailure> hand_off_to_updater(const HandOffTarget& target,
                                                               const StagedInstaller& staged,
                                                               const Spawner& spawner);

class UpdaterApplier final : public Applier {
public:
    explicit UpdaterApplier(HandOffTarget target, Spawner spawner = system_spawner());

    bool can_apply() override;
    Result<void, HandOffFailure> hand_off(const StagedInstaller& staged) override;

private:
    HandOffTarget m_target;
    Spawner m_spawner;
};

// A development layout or a program whose path is unknown: nothing can be applied.
class UnavailableApplier final : public Applier {
public:
    bool can_apply() override { return false; }
    Result<void, HandOffFailure> hand_off(const StagedInstaller&) override { return fail(HandOffFailure{}); }
};

}  // namespace tamsel::update
