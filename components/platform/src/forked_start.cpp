/*
 * Forks, sets up the child by a plan and runs a program in it, handing a failure in the child back
 * to the parent through a pipe. The parent reads that pipe after the fork: end of file means the
 * program runs, a whole int is the errno of the step that failed. The open-file limit for such a
 * plan is worked out at the end.
 */
#include "forked_start.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tamsel/platform/process.hpp"

namespace tamsel::platform {
namespace {

// In the child, before exec: the errno of the first step that failed, 0 when all went well.
int prepare_child(const ForkedStart& plan, int report, rlim_t open_before) {
    if (plan.mask) ::umask(*plan.mask);
    if (plan.own_session && ::setsid() < 0) return errno;
    for (int target = 0; target < 3; ++target) {
        int source = plan.streams[static_cast<std::size_t>(target)];
        if (source == k_stream_inherited) continue;
        if (source == k_stream_null) {
            source = ::open("/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (source < 0) return errno;
        }
        if (source == target) {
            // dup2 onto itself would leave close-on-exec standing.
            if (::fcntl(source, F_SETFD, 0) != 0) return errno;
        } else if (::dup2(source, target) < 0) {
            return errno;
        }
    }
    if (plan.folder != nullptr && ::chdir(plan.folder) != 0) return errno;
    // Everything above the standard streams goes at exec, the report pipe with it.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // Where close_range is refused, descriptors are closed one by one; the report pipe is
        // spared, since it may still have to carry a failure.
        for (rlim_t fd = STDERR_FILENO + 1; fd < open_before; ++fd)
            if (static_cast<int>(fd) != report) ::close(static_cast<int>(fd));
    }
    if (plan.open_files && ::setrlimit(RLIMIT_NOFILE, &*plan.open_files) != 0) return errno;
    // Exec resets handlers but keeps ignored signals ignored, so SIGPIPE needs an explicit
    // default.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaults, nullptr);
    // The signal mask also survives exec: without this the program would start with the parent's
    // full block.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    return 0;
}

}  // namespace

Result<pid_t, int> start_forked(const char* program, char* const argv[], char* const envp[],
                                const ForkedStart& plan) {
    rlimit open_now{};
    if (::getrlimit(RLIMIT_NOFILE, &open_now) != 0) return fail(errno);
    // An exec that fails sends its errno back through this pipe, which a successful exec closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno);
    // No signal handler of this process may run in the child.
    sigset_t all;
    sigfillset(&all);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        // The cap of 1,048,576 bounds the closing loop when the limit is huge or infinite.
        int failure = prepare_child(plan, report[1], std::min<rlim_t>(open_now.rlim_cur, 1 << 20));
        if (failure == 0) {
            ::execve(program, argv, envp);
            failure = errno;
        }
        (void)!::write(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    // Saved first, because the close below may change errno.
    const int fork_error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return fail(fork_error);
    }
    int child_error = 0;
    ssize_t got = 0;
    // Waits for exec or exit. End of file can come only because the parent has closed its own
    // write end.
    while ((got = ::read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // The failed child is reaped here, as the caller never learns its pid.
    if (got == static_cast<ssize_t>(sizeof child_error)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return fail(child_error);
    }
    return pid;
}

std::optional<rlimit> open_files_for_others() {
    const std::optional<std::uint64_t> start = descriptor_limit_at_start();
    if (!start) return std::nullopt;
    rlimit now{};
    if (::getrlimit(RLIMIT_NOFILE, &now) != 0) return std::nullopt;
    // A soft limit above the hard one would be refused. Started with 1024 and now at 4096 of 8192,
    // this gives 1024 of 8192; with the hard limit at 512, it gives 512.
    const rlim_t wanted = std::min<rlim_t>(static_cast<rlim_t>(*start), now.rlim_max);
    if (now.rlim_cur == wanted) return std::nullopt;
    return rlimit{wanted, now.rlim_max};
}

}  // namespace tamsel::platform
