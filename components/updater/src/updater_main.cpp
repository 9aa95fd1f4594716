#include <memory>
#include <system_error>

#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/observe/init.hpp"
#include "tamsel/observe/levels.hpp"
#include "tamsel/platform/clock.hpp"
#include "tamsel/updater/apply.hpp"

namespace tamsel::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_job_option = "--job";
// The product's version, the same text the desktop program is built with.
constexpr std::string_view k_updater_version = TAMSEL_VERSION;

std::optional<std::string> job_argument(std::span<const std::string> args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != k_job_option) continue;
        if (i + 1 < args.size()) return args[i + 1];
        return std::nullopt;
    }
    return std::nullopt;
}

fs::path job_folder(const fs::path& job_path) {
    if (!job_path.has_relative_path()) return ".";  // a root or an empty path
    return job_path.parent_path();
}

observe::Cause cause_of(const FileError& error) {
    if (error.json)
        return observe::Cause{
            .domain = "io", .kind = "Other", .code = std::nullopt, .message = error.message};
    observe::Cause cause =
        observe::cause_from_io_error(std::error_code(error.os_error, std::generic_category()));
    cause.message = error.message;
    return cause;
}

}  // namespace

int updater_main(std::span<const std::string> args) {
    const auto job_path_text = job_argument(args);
    if (!job_path_text) return 1;
    const fs::path job_path(*job_path_text);
    const fs::path folder = job_folder(job_path);

    std::shared_ptr<observe::ObserveGuard> logging;
    {
        observe::ObserveConfig config;
        config.root = folder;
        config.clock = platform::system_clock();
        config.version = std::string(k_updater_version);
        config.process = observe::ProcessKind::updater;
        auto started = observe::init_observe_installed(std::move(config));
        if (started) logging = std::move(started).value();
    }

    auto job = read_job(job_path);
    if (!job) {
        observe::emit_app_step_failed("read_job", cause_of(job.error()));
        return 1;
    }
    LinuxSystem system;
    // The started program reads and deletes the result at once, so it is written before the start
    // and written again only when the start changed it.
    std::optional<JobResult> announced;
    Result<void, FileError> written = fail(FileError{});
    const JobResult result = apply_job(job.value(), system, [&](const JobResult& expected) {
        announced = expected;
        written = write_result(folder, expected);
    });
    if (!announced || *announced != result) written = write_result(folder, result);
    if (!written) observe::emit_app_step_failed("write_result", cause_of(written.error()));
    std::error_code ignored;
    fs::remove(job_path, ignored);
    return written && is_success(result.status) ? 0 : 1;
}

}  // namespace tamsel::updater
