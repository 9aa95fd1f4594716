#pragma once
// The update engine's driver: the "tamsel-updates" thread that checks the release manifest about
// once a day, downloads and verifies an offered installer and hands it to the updater, as the
// user's update mode allows; and its start, which gives the shell the handle to it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "tamsel/platform/clock.hpp"
#include "tamsel/shell/startup.hpp"
#include "tamsel/update/applier.hpp"
#include "tamsel/update/fetch.hpp"
#include "tamsel/update/handle.hpp"
#include "tamsel/update/release.hpp"
#include "tamsel/update/state.hpp"

namespace tamsel::update {

inline constexpr std::string_view kUpdatesFolderName = "updates";
inline constexpr std::string_view kUpdateThreadName = "tamsel-updates";
// The longest wait between passes; the handle's changes end it early.
inline constexpr std::chrono::seconds kIdleWait{60};
// Online checks are at least this far apart, whatever the schedule says.
inline constexpr std::int64_t kCheckSpacingSeconds = 3600;
// An offer older than this that nothing can replace makes the status manual.
inline constexpr std::int64_t kManualAfterSeconds = 1209600;

// What the update thread owns; used from that thread only.
class UpdateWorker {
public:
    struct Parts {
        UpdateEngine engine;
        State state;
        std::shared_ptr<Applier> applier;
        std::shared_ptr<shell::StartupRegistration> registration;  // may be null
        std::shared_ptr<platform::Clock> clock;
        RandomSource random;
        MayContinue may_continue;  // for downloads: false once the engine is told to stop
    };

    struct PassResult {
        UpdateStatus status;
        bool handed_off = false;  // the program must quit for the updater
    };

    explicit UpdateWorker(Parts parts);

    // One pass in `mode`; `install_requested` is the user's request taken from the shared block.
    PassResult pass(UpdateMode mode, bool install_requested);

    [[nodiscard]] const State& state() const { return m_parts.state; }

private:
    [[nodiscard]] std::int64_t now() const;
    void first_pass(UpdateMode mode, std::int64_t now);
    void check_online_now(std::int64_t now);
    void save_state();
    [[nodiscard]] UpdateStatus without_offer(std::int64_t now) const;
    void download();
    bool hand_off();

    Parts m_parts;
    std::optional<Offer> m_offer;
    std::optional<StagedInstaller> m_staged;
    bool m_started = false;
    bool m_approved = false;
    bool m_startup_install = false;
    bool m_hand_off_tried = false;
};

// The thread's body: passes until the block's stop is seen, each ending with the status published
// and a wait of at most kIdleWait.
void run_update_loop(UpdateWorker& worker, UpdateShared& shared);

// The installation's side of a start.
struct EngineSite {
    std::filesystem::path data_folder;
    UpdateMode mode = UpdateMode::Automatic;
    std::shared_ptr<shell::StartupRegistration> registration;  // may be null
};

// The engine on the built-in release configuration and version, the system's clock and random
// draws, and the updater beside the running program (none in a development layout). None when not
// enabled or when no built-in key reads. `lock_name` is the single-instance lock the program holds.
[[nodiscard]] std::shared_ptr<UpdateHandle> start_update_engine(
    const std::filesystem::path& data_folder, bool enabled, UpdateMode mode, std::string_view lock_name,
    std::shared_ptr<shell::StartupRegistration> registration);

// The same on given parts; the tests' way in. Dropping the last copy of the handle stops the thread
// and waits for it, which is then at most one download chunk or one manifest request away.
[[nodiscard]] std::shared_ptr<UpdateHandle> start_update_engine_with(
    const EngineSite& site, const ReleaseConfig& config, Version version,
    std::shared_ptr<platform::Clock> clock, RandomSource random, std::shared_ptr<Applier> applier);

// The applier for the running program: the updater beside it, or none that can apply when the
// program's path is unknown or a development marker lies beside it.
[[nodiscard]] std::shared_ptr<Applier> applier_for(const std::filesystem::path& updates_folder,
                                                   std::string_view lock_name);

}  // namespace tamsel::update
