#pragma once
// Child processes: started by absolute path with posix_spawn (or by fork and exec where the child
// is to get the open-file limit this process started with), their standard streams on pipes made
// close-on-exec (so the child inherits none of this program's descriptors: no listening socket, no
// database file, no other child's pipe) and default signal handling, polled or waited for, killed, and their
// exit status read. Writes to a pipe whose reader has gone fail with an error instead of ending this program
// once SIGPIPE is ignored.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/error.hpp"
#include "tamsel/platform/process.hpp"

namespace tamsel::platform {

// One open descriptor, closed when its owner goes.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) noexcept : m_fd(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : m_fd(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }

    [[nodiscard]] int get() const noexcept { return m_fd; }
    [[nodiscard]] bool valid() const noexcept { return m_fd >= 0; }
    [[nodiscard]] int release() noexcept;
    void reset() noexcept;

private:
    int m_fd = -1;
};

// How the process ended.
struct ExitStatus {
    enum class Kind : std::uint8_t { Exited = 0, Signalled = 1 };
    Kind kind = Kind::Exited;
    int value = 0;  // the exit code, or the signal number

    [[nodiscard]] std::optional<int> exit_code() const noexcept {
        return kind == Kind::Exited ? std::optional<int>(value) : std::nullopt;
    }
    // What a shell reports as `$?`: the exit code, or 128 plus the signal's number.
    [[nodiscard]] int shell_code() const noexcept { return kind == Kind::Exited ? value : 128 + value; }
    // "SIGKILL", "SIGSEGV", ... for a signal; none for an exit.
    [[nodiscard]] std::optional<std::string> signal_name() const;
    bool operator==(const ExitStatus&) const = default;
};

enum class Stdio : std::uint8_t { Inherit = 0, Pipe = 1, Null = 2 };

struct SpawnRequest {
    ProcessCommand command;
    Stdio in = Stdio::Inherit;
    Stdio out = Stdio::Inherit;
    Stdio err = Stdio::Inherit;
    // The child calls end_with_parent. Linux sends that signal when the thread that started the
    // child ends, not this process, so such a child is started from one thread that lasts as long
    // as this process; its environment names this process as the parent to check against.
    bool ends_with_parent = false;
    // The child keeps this process's open-file limit, raised or not; for our own programs that need
    // as many descriptors as this one. Any other program gets the soft limit this process started
    // with (raise_descriptor_limit).
    bool keeps_descriptor_limit = false;
};

// A started child. Dropping it without a wait kills and reaps it, so no child outlives its owner
// unnoticed and none is left a zombie. Not shared between threads without a lock.
class ChildProcess {
public:
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    [[nodiscard]] std::uint32_t pid() const noexcept { return static_cast<std::uint32_t>(m_pid); }
    // This program's ends of the pipes asked for (invalid otherwise); take them to own them.
    OwnedFd& stdin_pipe() noexcept { return m_in; }
    OwnedFd& stdout_pipe() noexcept { return m_out; }
    OwnedFd& stderr_pipe() noexcept { return m_err; }

    // The status once the child has ended, none while it runs.
    [[nodiscard]] Result<std::optional<ExitStatus>, Error> try_wait();
    [[nodiscard]] Result<ExitStatus, Error> wait();
    // SIGKILL; a child already reaped is an InvalidArgument error.
    [[nodiscard]] Result<void, Error> kill();

private:
    friend Result<ChildProcess, Error> spawn_process(const SpawnRequest& request);
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    // On the calling thread; an empty environment stands for this process's own.
    static Result<ChildProcess, Error> start(const SpawnRequest& request,
                                             const std::vector<std::string>& environment);

    pid_t m_pid = -1;
    std::optional<ExitStatus> m_status;
    OwnedFd m_in;
    OwnedFd m_out;
    OwnedFd m_err;
};

[[nodiscard]] Result<ChildProcess, Error> spawn_process(const SpawnRequest& request);

// Names the process that started a child with `ends_with_parent`, in the child's environment.
inline constexpr std::string_view parent_pid_variable = "TAMSEL_PARENT_PID";

// Called first by a child started with `ends_with_parent`: the system kills this process when its
// parent ends, also while it is stopped and cannot act. False when the parent it was started by
// has ended already (before the request took hold); the caller then quits. A process started
// otherwise gets the request and true.
[[nodiscard]] bool end_with_parent();

// Makes writes to a closed pipe fail with EPIPE instead of ending the process; for every program
// that talks to a child over pipes.
void ignore_sigpipe();

}  // namespace tamsel::platform
