#include "tamsel/platform/process.hpp"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fmt/core.h>
#include <fmt/std.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "tamsel/platform/error.hpp"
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

Result<void, Error> start_unwaited(const ProcessCommand& command, const std::filesystem::path* folder,
                                   bool own_session) {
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

    const std::string program = command.program.string();
    std::vector<char*> argv = spawn_argv(program, command.args);

    pid_t pid = 0;
    const int err =
        posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (err != 0) return fail(os_error(err, fmt::format("could not start {}", command.program)));
    // The reaper holds nothing but the process id and makes no library call, so it may still be
    // waiting while the program exits and its static state is torn down.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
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
