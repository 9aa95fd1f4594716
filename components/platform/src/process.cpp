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

#include <cerrno>
#include <thread>

#include "tamsel/platform/error.hpp"
#include "tamsel/platform/folders.hpp"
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

Result<DescriptorLimits, Error> raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return fail(os_error(errno, "could not read the open-file limit"));
    const DescriptorLimits before{limit_value(limit.rlim_cur), limit_value(limit.rlim_max)};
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

// posix_spawn cannot give the child another file-mode mask, so a process that keeps its own files
// private forks: the child makes only async-signal-safe calls before exec, and an exec that fails
// sends its errno back through a pipe that the exec closes.
Result<void, Error> fork_unwaited(const std::filesystem::path& shown, const std::string& program,
                                  std::vector<char*>& argv,
                                  const std::filesystem::path* folder, bool own_session, unsigned mask) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return fail(os_error(errno, fmt::format("could not start {}", shown)));
    sigset_t all;
    sigfillset(&all);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        ::umask(static_cast<mode_t>(mask));
        int failure = 0;
        if (own_session && ::setsid() < 0) failure = errno;
        const int null_in = ::open("/dev/null", O_RDONLY);
        const int null_out = ::open("/dev/null", O_WRONLY);
        if (failure == 0 && (null_in < 0 || null_out < 0)) failure = errno;
        if (failure == 0 && (::dup2(null_in, STDIN_FILENO) < 0 || ::dup2(null_out, STDOUT_FILENO) < 0 ||
                             ::dup2(null_out, STDERR_FILENO) < 0))
            failure = errno;
        if (failure == 0 && folder != nullptr && ::chdir(folder->c_str()) != 0) failure = errno;
        if (failure == 0) {
            for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
                if (fd != report[1]) ::close(fd);
            struct sigaction defaults {};
            defaults.sa_handler = SIG_DFL;
            ::sigaction(SIGPIPE, &defaults, nullptr);
            sigset_t none;
            sigemptyset(&none);
            pthread_sigmask(SIG_SETMASK, &none, nullptr);
            ::execve(program.c_str(), argv.data(), environ);
            failure = errno;
        }
        (void)!::write(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    const int fork_error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return fail(os_error(fork_error, fmt::format("could not start {}", shown)));
    }
    int child_error = 0;
    ssize_t got = 0;
    while ((got = ::read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof child_error)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return fail(os_error(child_error, fmt::format("could not start {}", shown)));
    }
    reap_in_background(pid);
    return {};
}

Result<void, Error> start_unwaited(const ProcessCommand& command, const std::filesystem::path* folder,
                                   bool own_session) {
    const std::string program = command.program.string();
    std::vector<char*> argv = spawn_argv(program, command.args);
    if (const auto mask = user_file_mask())
        return fork_unwaited(command.program, program, argv, folder, own_session, *mask);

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
