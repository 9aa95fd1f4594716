#pragma once
// The desktop's side of tamsel-inference-host: it starts the host program, moves frames to and from
// it on three named threads, performs the version handshake and offers remote image and text
// sessions whose requests wait for their answer under a time-out. Any transport or protocol failure
// stops that host (it is killed if it has not exited by itself); the next use starts a new one with
// the next attempt number. An error the host answers with is handed on as it came and leaves the
// host running.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/inference/pipe_protocol.hpp"
#include "tamsel/inference/request_gate.hpp"
#include "tamsel/inference/sessions.hpp"
#include "tamsel/inference/supervisor.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::inference {

inline constexpr std::string_view kHostProgramName = "tamsel-inference-host";

struct HostClientError {
    enum class Code : std::uint8_t {
        StartFailed = 0,         // "could not start the inference helper: {error}"
        PipeThreads = 1,         // "could not start the helper's pipe threads"
        ProtocolVersion = 2,     // "the inference helper speaks another protocol version"
        NotRunning = 3,          // "the inference helper is not running"
        InputClosed = 4,         // "the inference helper's input pipe is closed"
        TimedOut = 5,            // "the inference helper timed out"
        StoppedAnswering = 6,    // "the inference helper stopped answering"
        UnexpectedResponse = 7,  // "unexpected helper response"
        Pipe = 8,                // the pipe error's display text
    };
    Code code = Code::Pipe;
    std::string message;

    friend bool operator==(const HostClientError&, const HostClientError&) = default;
};

constexpr auto enum_words(core::WordsOf<HostClientError::Code>) {
    return core::word_table<HostClientError::Code>("start_failed", "pipe_threads", "protocol_version",
                                                   "not_running", "input_closed", "timed_out",
                                                   "stopped_answering", "unexpected_response", "pipe");
}

// What a request on a remote session can end in besides its result: the host's own error answer,
// or a failure of the host, which has then been stopped.
using RemoteFailure = std::variant<response::ErrorReply, HostClientError>;

struct HostTimeouts {
    std::chrono::milliseconds handshake{30'000};
    std::chrono::milliseconds open{120'000};
    std::chrono::milliseconds run{30'000};
    std::chrono::milliseconds close{10'000};
};

struct HostClientConfig {
    std::filesystem::path program;           // absolute
    std::vector<std::string> fixed_args;     // before the log arguments of each attempt
    std::shared_ptr<platform::Clock> clock;  // its monotonic reading; the system clock when absent
    HostTimeouts timeouts;
};

// The host program beside the given program, when that file exists.
[[nodiscard]] std::optional<std::filesystem::path> inference_host_path(const std::filesystem::path& program);

class HostProcess;  // one started host; shared by the client's users and every session opened on it

class RemoteImageSession {
public:
    RemoteImageSession(std::shared_ptr<HostProcess> host, std::uint32_t handle);
    RemoteImageSession(RemoteImageSession&&) noexcept = default;
    // Closes the session held so far, as dropping it would.
    RemoteImageSession& operator=(RemoteImageSession&& other) noexcept;
    // Closes the session on the host, when anyone else still holds the host.
    ~RemoteImageSession();

    // `priority` orders the run at the host's request gate (0 most urgent).
    [[nodiscard]] Result<OutputTensor, RemoteFailure> run(imaging::ImageTensor input,
                                                          std::uint8_t priority = kLeastUrgent);
    [[nodiscard]] std::uint32_t handle() const noexcept { return m_handle; }
    [[nodiscard]] const std::shared_ptr<HostProcess>& host() const noexcept { return m_host; }

private:
    std::shared_ptr<HostProcess> m_host;
    std::uint32_t m_handle = 0;
};

class RemoteTextSession {
public:
    RemoteTextSession(std::shared_ptr<HostProcess> host, std::uint32_t handle);
    RemoteTextSession(RemoteTextSession&&) noexcept = default;
    // Closes the session held so far, as dropping it would.
    RemoteTextSession& operator=(RemoteTextSession&& other) noexcept;
    ~RemoteTextSession();

    [[nodiscard]] Result<OutputTensor, RemoteFailure> run(const TextInputs& inputs);
    [[nodiscard]] std::uint32_t handle() const noexcept { return m_handle; }
    [[nodiscard]] const std::shared_ptr<HostProcess>& host() const noexcept { return m_host; }

private:
    std::shared_ptr<HostProcess> m_host;
    std::uint32_t m_handle = 0;
};

// One per service. Any thread may call it; requests on one host wait their turn at the host's
// request gate, by the priority each is sent with. Creating it makes
// the process ignore SIGPIPE.
class HostClient final : public HelperFailureSource {
public:
    explicit HostClient(HostClientConfig config);

    // The current host while it runs, else a newly started one (after its handshake).
    [[nodiscard]] Result<std::shared_ptr<HostProcess>, HostClientError> ensure_host();
    [[nodiscard]] Result<RemoteImageSession, RemoteFailure> open_image_session(const VerifiedModel& model,
                                                                               ExecutionProvider provider);
    [[nodiscard]] Result<RemoteTextSession, RemoteFailure> open_text_session(
        std::span<const std::uint8_t> model, ExecutionProvider provider);

    // Raised once for each host that failed; the supervisor compares it with what it last saw.
    [[nodiscard]] std::uint64_t failure_generation() const noexcept override;
    // The attempt number of the last start (0 before the first).
    [[nodiscard]] std::uint32_t attempts() const noexcept;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::mutex m_mutex;
    std::weak_ptr<HostProcess> m_current;
};

// A started host as its holders see it.
class HostProcess {
public:
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    [[nodiscard]] std::uint32_t pid() const noexcept;
    [[nodiscard]] std::uint32_t attempt() const noexcept;
    [[nodiscard]] bool stopped() const noexcept;

    // Sends one request, once its turn at the gate has come, and waits for its response; a failure
    // stops the host. A failure returns once the host is reaped and its end recorded, also when the
    // host was found stopped already.
    [[nodiscard]] Result<Response, HostClientError> request(Request request,
                                                            std::chrono::milliseconds timeout,
                                                            std::uint8_t priority = kLeastUrgent);
    // Marks a failure and stops the host (kill when it has not exited by itself); returns once that is
    // done, also when another thread was stopping it.
    void fail_and_stop();

    struct State;  // inside only

private:
    friend class HostClient;
    explicit HostProcess(std::unique_ptr<State> state);
    void stop();
    std::uint32_t next_handle() noexcept;
    [[nodiscard]] const HostTimeouts& timeouts() const noexcept;
    friend class RemoteImageSession;
    friend class RemoteTextSession;

    std::unique_ptr<State> m_state;
};

}  // namespace tamsel::inference
