#include "tamsel/platform/child_process.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tamsel/platform/error.hpp"
#include "spawn_setup.hpp"

extern char** environ;

namespace tamsel::platform {
namespace {

constexpr int kPipeBuffer = 1 << 20;

ExitStatus status_of(int raw) {
    if (WIFSIGNALED(raw)) return ExitStatus{ExitStatus::Kind::Signalled, WTERMSIG(raw)};
    return ExitStatus{ExitStatus::Kind::Exited, WEXITSTATUS(raw)};
}

// The child's end goes onto `target`; this program keeps the other end.
struct PipePair {
    OwnedFd parent;
    OwnedFd child;
};

Result<PipePair, Error> make_pipe(bool child_reads) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno, "could not create a pipe"));
    OwnedFd read_end(fds[0]);
    OwnedFd write_end(fds[1]);
    // Model tensors of a few MB cross these pipes: a larger buffer saves most of the hand-overs
    // between the two processes. Best effort; the system's limit may refuse it.
    (void)::fcntl(fds[1], F_SETPIPE_SZ, kPipeBuffer);
    if (child_reads) return PipePair{std::move(write_end), std::move(read_end)};
    return PipePair{std::move(read_end), std::move(write_end)};
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

int OwnedFd::release() noexcept {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void OwnedFd::reset() noexcept {
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (m_fd >= 0) (void)::close(m_fd);
    m_fd = -1;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid),
      m_status(other.m_status),
      m_in(std::move(other.m_in)),
      m_out(std::move(other.m_out)),
      m_err(std::move(other.m_err)) {
    other.m_pid = -1;
}

ChildProcess::~ChildProcess() {
    if (m_pid <= 0 || m_status) return;
    m_in.reset();
    m_out.reset();
    m_err.reset();
    (void)::kill(m_pid, SIGKILL);
    int raw = 0;
    while (::waitpid(m_pid, &raw, 0) < 0 && errno == EINTR) {
    }
}

Result<std::optional<ExitStatus>, Error> ChildProcess::try_wait() {
    if (m_status) return m_status;
    int raw = 0;
    pid_t got = 0;
    do {
        got = ::waitpid(m_pid, &raw, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return fail(os_error(errno, fmt::format("could not check process {}", m_pid)));
    if (got == 0) return std::optional<ExitStatus>();
    m_status = status_of(raw);
    return m_status;
}

Result<ExitStatus, Error> ChildProcess::wait() {
    if (m_status) return *m_status;
    int raw = 0;
    pid_t got = 0;
    do {
        got = ::waitpid(m_pid, &raw, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return fail(os_error(errno, fmt::format("could not wait for process {}", m_pid)));
    m_status = status_of(raw);
    return *m_status;
}

Result<void, Error> ChildProcess::kill() {
    if (m_status)
        return fail(Error{Code::InvalidArgument, fmt::format("process {} has already ended", m_pid), ESRCH});
    if (::kill(m_pid, SIGKILL) != 0)
        return fail(os_error(errno, fmt::format("could not kill process {}", m_pid)));
    return {};
}

Result<ChildProcess, Error> spawn_process(const SpawnRequest& request) {
    const std::string program = request.command.program.string();
    if (!request.command.program.is_absolute())
        return fail(
            Error{Code::InvalidArgument, fmt::format("program path is not absolute: {}", program), EINVAL});

    SpawnSetup setup;

    PipePair pipes[3];
    const Stdio modes[3] = {request.in, request.out, request.err};
    for (int target = 0; target < 3; ++target) {
        int err = 0;
        if (modes[target] == Stdio::Pipe) {
            pipes[target] = TAMSEL_TRY(make_pipe(target == 0));
            // dup2 onto 0, 1 or 2 clears close-on-exec on the copy only.
            err = posix_spawn_file_actions_adddup2(&setup.actions, pipes[target].child.get(), target);
        } else if (modes[target] == Stdio::Null) {
            err = posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                                   target == 0 ? O_RDONLY : O_WRONLY, 0);
        }
        if (err != 0) return fail(os_error(err, "could not prepare a process start"));
    }

    setup.keep_only_standard_streams();
    std::vector<char*> argv = spawn_argv(program, request.command.args);

    pid_t pid = -1;
    if (const int err =
            posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
        err != 0)
        return fail(os_error(err, fmt::format("could not start {}", program)));

    ChildProcess child(pid);
    child.m_in = std::move(pipes[0].parent);
    child.m_out = std::move(pipes[1].parent);
    child.m_err = std::move(pipes[2].parent);
    return child;
}

void ignore_sigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void)::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace tamsel::platform
