#include "tamsel/update/applier.hpp"

#include <system_error>
#include <utility>

#include "tamsel/update/offer.hpp"
#include "tamsel/updater/job.hpp"

namespace tamsel::update {
namespace {

namespace fs = std::filesystem;

Result<void, HandOffFailure> failed_at(HandOffStage stage) { return fail(HandOffFailure{stage}); }

// The folder part of the program's path, none for a bare name or a root.
std::optional<fs::path> program_folder(const fs::path& program) {
    if (!program.has_relative_path() || !program.has_parent_path()) return std::nullopt;
    return program.parent_path();
}

}  // namespace

Spawner system_spawner() {
    return [](const platform::ProcessCommand& command) { return platform::spawn_detached(command); };
}

bool updater_present(const fs::path& program) {
    const std::optional<fs::path> folder = program_folder(program);
    if (!folder) return false;
    std::error_code error;
    return fs::is_regular_file(*folder / updater::updater_file_name(), error);
}

Result<void, HandOffFailure> hand_off_to_updater(const HandOffTarget& target, const StagedInstaller& staged,
                                                 const Spawner& spawner) {
    const std::optional<fs::path> folder = program_folder(target.program);
    if (!folder) return fail(HandOffFailure{});
    const fs::path source = *folder / updater::updater_file_name();
    const std::string version = fmt_version(staged.version);
    const updater::Job job{
        .version = version,
        .method = updater::MsiMethod{.installer = staged.path.string(),
                                     .sha256 = staged.sha256,
                                     .size = staged.size,
                                     .install_folder = folder->string()},
        .launch = target.program.string(),
        .lock_target = target.lock_name,
        .log = (target.updates_folder / "msiexec.log").string(),
        .login_item_was_enabled = false,
    };
    const fs::path work_copy = target.updates_folder / updater::apply_copy_file_name(version);

    std::error_code error;
    fs::create_directories(target.updates_folder, error);
    if (error) return failed_at(HandOffStage::Stage);
    // An earlier copy is unlinked rather than overwritten: it may still be running.
    fs::remove(work_copy, error);
    fs::copy_file(source, work_copy, fs::copy_options::overwrite_existing, error);
    if (error) return failed_at(HandOffStage::Stage);
    // The copy must run whatever mode bits the source had.
    fs::permissions(work_copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec,
                    fs::perm_options::add, error);
    if (error) return failed_at(HandOffStage::Stage);
    if (!updater::write_job(job, target.updates_folder)) return failed_at(HandOffStage::Stage);

    platform::ProcessCommand command{
        .program = work_copy, .args = {"--job", (target.updates_folder / updater::k_job_file).string()}};
    // Windows tries a second start without breaking away from the desktop's job object; this system
    // has no job objects, so both starts are the same.
    if (spawner(command)) return {};
    if (spawner(command)) return {};
    return failed_at(HandOffStage::Swap);
}

UpdaterApplier::UpdaterApplier(HandOffTarget target, Spawner spawner)
    : m_target(std::move(target)), m_spawner(std::move(spawner)) {}

bool UpdaterApplier::can_apply() { return updater_present(m_target.program); }

Result<void, HandOffFailure> UpdaterApplier::hand_off(const StagedInstaller& staged) {
    return hand_off_to_updater(m_target, staged, m_spawner);
}

}  // namespace tamsel::update
