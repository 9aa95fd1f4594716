#include "tamsel/platform/process.hpp"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fmt/core.h>
#include <fmt/std.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "tamsel/platform/error.hpp"
#include "tamsel/platform/folders.hpp"
#include "forked_start.hpp"
#include "spawn_setup.hpp"

extern char** environ;

namespace tamsel::platform {

void configure_process_heap() {
#if defined(__GLIBC__)
    // Blocks under the threshold stay on the heaps for reuse: a raster of up to a megapixel, the
    // models' inputs, the decoders' rows. Mapping those too would have each image fault its pages in
    // again, about doubling the decode of a 1024 x 768 JPEG.
    constexpr int k_threshold = 4 * 1024 * 1024;
    (void)mallopt(M_MMAP_THRESHOLD, k_threshold);
    (void)mallopt(M_TRIM_THRESHOLD, k_threshold);
    (void)malloc_trim(0);
#endif
}

void release_free_heap() {
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

namespace {

std::uint64_t limit_value(rlim_t value) {
    return value == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(value);
}

}  // namespace

DescriptorLimits descriptor_limits() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
    return {limit_value(limit.rlim_cur), limit_value(limit.rlim_max)};
}

namespace {

// The soft limit before the first raise; the largest value stands for none (an unlimited soft
// limit is never raised, so the two need no telling apart).
std::atomic<std::uint64_t> g_soft_at_start{UINT64_MAX};

}  // namespace

std::optional<std::uint64_t> descriptor_limit_at_start() {
    const std::uint64_t soft = g_soft_at_start.load();
    if (soft == UINT64_MAX) return std::nullopt;
    return soft;
}

Result<DescriptorLimits, Error> raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return fail(os_error(errno, "could not read the open-file limit"));
    const DescriptorLimits before{limit_value(limit.rlim_cur), limit_value(limit.rlim_max)};
    // A later call must not record the raised limit as the one the process started with.
    std::uint64_t unrecorded = UINT64_MAX;
    g_soft_at_start.compare_exchange_strong(unrecorded, before.soft);
    if (limit.rlim_cur == limit.rlim_max) return before;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return fail(os_error(errno, "could not raise the open-file limit"));
    return before;
}

Result<std::filesystem::path, Error> current_program_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(os_error(error.value(), "could not find the running program's path"));
    return path;
}

void command_add_args(ProcessCommand& command, std::span<const std::string> args) {
    command.args.insert(command.args.end(), args.begin(), args.end());
}

namespace {

void reap_in_background(pid_t pid) {
    // The reaper holds nothing but the process id and makes no library call, so it may still be
    // waiting while the program exits and its static state is torn down.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

Result<void, Error> start_unwaited(const ProcessCommand& command, const std::filesystem::path* folder,
                                   bool own_session) {
    const std::string program = command.program.string();
    std::vector<char*> argv = spawn_argv(program, command.args);
    // A process that keeps its own files private, or that raised its open-file limit, hands the
    // program the user's mask and the limit it started with.
    const std::optional<unsigned> mask = user_file_mask();
    std::optional<rlimit> open_files = open_files_for_others();
    if (mask || open_files) {
        ForkedStart plan;
        plan.folder = folder != nullptr ? folder->c_str() : nullptr;
        plan.own_session = own_session;
        if (mask) plan.mask = static_cast<mode_t>(*mask);
        plan.open_files = open_files;
        auto pid = start_forked(program.c_str(), argv.data(), environ, plan);
        if (!pid) return fail(os_error(pid.error(), fmt::format("could not start {}", command.program)));
        reap_in_background(*pid);
        return {};
    }

    SpawnSetup setup;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null",
                                         fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    if (folder != nullptr) posix_spawn_file_actions_addchdir_np(&setup.actions, folder->c_str());
    setup.keep_only_standard_streams();
    if (own_session) {
        short flags = 0;
        posix_spawnattr_getflags(&setup.attributes, &flags);
        posix_spawnattr_setflags(&setup.attributes, static_cast<short>(flags | POSIX_SPAWN_SETSID));
    }

    pid_t pid = 0;
    const int err =
        posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (err != 0) return fail(os_error(err, fmt::format("could not start {}", command.program)));
    reap_in_background(pid);
    return {};
}

}  // namespace

Result<void, Error> start_detached(const ProcessCommand& command) {
    if (!command.program.is_absolute())
        return fail(Error{Code::InvalidArgument,
                          fmt::format("could not start {}: the path is not absolute", command.program)});
    return start_unwaited(command, nullptr, false);
}

Result<void, Error> spawn_detached(const ProcessCommand& command,
                                   const std::optional<std::filesystem::path>& folder) {
    if (command.program.empty())
        return fail(Error{Code::InvalidArgument, "could not start a program without a path"});
    return start_unwaited(command, folder ? &*folder : nullptr, true);
}

}  // namespace tamsel::platform
