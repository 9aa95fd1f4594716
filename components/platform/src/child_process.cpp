#include "tamsel/platform/child_process.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

#include "tamsel/platform/error.hpp"
#include "forked_start.hpp"
#include "spawn_setup.hpp"
#include "tamsel/platform/thread.hpp"

extern char** environ;

namespace tamsel::platform {
namespace {

constexpr int kPipeBuffer = 1 << 20;

constexpr std::string_view kParentVariable = parent_pid_variable;

// This process's environment with the parent named as this process.
std::vector<std::string> environment_naming_parent() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with(kParentVariable) || text.size() <= kParentVariable.size() ||
            text[kParentVariable.size()] != '=')
            entries.emplace_back(text);
    }
    entries.push_back(fmt::format("{}={}", kParentVariable, ::getpid()));
    return entries;
}

// One thread that runs the starts of children that end with their parent, and lives as long as the
// process: it and its queue are never destroyed, since the thread may still wait when the process
// exits.
class LastingStarter {
public:
    static LastingStarter* get();

    void run(std::function<void()> start) {
        {
            const std::lock_guard lock(m_mutex);
            m_starts.push_back(std::move(start));
        }
        m_wake.notify_one();
    }

private:
    [[noreturn]] void serve() {
        set_current_thread_name("process-starter");
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return !m_starts.empty(); });
            auto start = std::move(m_starts.front());
            m_starts.pop_front();
            lock.unlock();
            start();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_starts;
};

// The starter of this process. A forked child has none: fork copies only the thread that called it,
// so the child makes its own when it needs one; the lock is held across fork so that the child never
// inherits it taken.
std::mutex g_starter_lock;
LastingStarter* g_starter = nullptr;

LastingStarter* LastingStarter::get() {
    static const bool handlers = [] {
        return ::pthread_atfork([] { g_starter_lock.lock(); }, [] { g_starter_lock.unlock(); },
                                [] {
                                    g_starter = nullptr;
                                    g_starter_lock.unlock();
                                }) == 0;
    }();
    (void)handlers;
    const std::lock_guard lock(g_starter_lock);
    if (g_starter != nullptr) return g_starter;
    auto* made = new LastingStarter();
    try {
        std::thread(&LastingStarter::serve, made).detach();
    } catch (const std::system_error&) {
        delete made;
        return nullptr;
    }
    g_starter = made;
    return g_starter;
}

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

std::optional<std::string> ExitStatus::signal_name() const {
    if (kind != Kind::Signalled) return std::nullopt;
    const char* abbreviation = ::sigabbrev_np(value);
    if (abbreviation == nullptr) return fmt::format("signal {}", value);
    return fmt::format("SIG{}", abbreviation);
}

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
    if (!request.ends_with_parent) return ChildProcess::start(request, {});
    LastingStarter* starter = LastingStarter::get();
    if (starter == nullptr)
        return fail(Error{Code::ThreadStart, "could not start the thread that starts processes", EAGAIN});
    // The start owns what it uses: the waiting caller may be gone the moment the result is set.
    auto result = std::make_shared<std::promise<Result<ChildProcess, Error>>>();
    auto started = result->get_future();
    starter->run(
        [result, request] { result->set_value(ChildProcess::start(request, environment_naming_parent())); });
    return started.get();
}

Result<ChildProcess, Error> ChildProcess::start(const SpawnRequest& request,
                                                const std::vector<std::string>& environment) {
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

    // An empty list stands for this process's own environment.
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    char** const env = environment.empty() ? environ : envp.data();

    pid_t pid = -1;
    const std::optional<rlimit> open_files =
        request.keeps_descriptor_limit ? std::nullopt : open_files_for_others();
    if (open_files) {
        ForkedStart plan;
        plan.open_files = open_files;
        for (std::size_t target = 0; target < 3; ++target) {
            if (modes[target] == Stdio::Pipe) plan.streams[target] = pipes[target].child.get();
            else if (modes[target] == Stdio::Inherit) plan.streams[target] = k_stream_inherited;
        }
        auto forked = start_forked(program.c_str(), argv.data(), env, plan);
        if (!forked) return fail(os_error(forked.error(), fmt::format("could not start {}", program)));
        pid = *forked;
    } else if (const int err = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                           argv.data(), env);
               err != 0) {
        return fail(os_error(err, fmt::format("could not start {}", program)));
    }

    ChildProcess child(pid);
    child.m_in = std::move(pipes[0].parent);
    child.m_out = std::move(pipes[1].parent);
    child.m_err = std::move(pipes[2].parent);
    return child;
}

bool end_with_parent() {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return true;
    // The parent may have ended between the start and the request, which then never fires: its
    // orphan has another parent by now.
    const char* named = std::getenv(std::string(kParentVariable).c_str());
    if (named == nullptr) return true;
    const std::string_view text(named);
    pid_t parent = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parent);
    if (error != std::errc() || end != text.data() + text.size() || parent <= 0) return true;
    return ::getppid() == parent;
}

void ignore_sigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void)::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace tamsel::platform
