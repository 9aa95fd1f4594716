// The pipe client: start, handshake, requests under a time-out, and stopping a failed host.

#include "tamsel/inference/host_client.hpp"

#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>

#include "tamsel/inference/errors.hpp"
#include "tamsel/inference/host_log_relay.hpp"
#include "tamsel/inference/request_gate.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/helper_record.hpp"
#include "tamsel/platform/child_process.hpp"
#include "tamsel/platform/thread.hpp"

namespace tamsel::inference {
namespace {

using Code = HostClientError::Code;

// Fixed texts for the failures that need no detail. StartFailed and Pipe have none here because
// the two functions below build theirs from the cause.
HostClientError client_error(Code code) {
    switch (code) {
        case Code::PipeThreads:
            return {code, "could not start the helper's pipe threads"};
        case Code::ProtocolVersion:
            return {code, "the inference helper speaks another protocol version"};
        case Code::NotRunning:
            return {code, "the inference helper is not running"};
        case Code::InputClosed:
            return {code, "the inference helper's input pipe is closed"};
        case Code::TimedOut:
            return {code, "the inference helper timed out"};
        case Code::StoppedAnswering:
            return {code, "the inference helper stopped answering"};
        case Code::UnexpectedResponse:
            return {code, "unexpected helper response"};
        case Code::StartFailed:
        case Code::Pipe:
            break;
    }
    return {code, ""};
}

HostClientError pipe_failure(const PipeError& error) { return {Code::Pipe, to_string(error)}; }
HostClientError start_failure(std::string_view why) {
    return {Code::StartFailed, fmt::format("could not start the inference helper: {}", why)};
}

// A queue between one thread and another; closing it wakes every waiter.
template <class T>
class Channel {
public:
    enum class Wait : std::uint8_t { Got, TimedOut, Closed };

    // Once the channel is closed the item is dropped and the sender told so. The waiters are woken
    // after the lock is released, so they do not wake just to wait for it.
    bool send(T item) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_closed) return false;
            m_items.push_back(std::move(item));
        }
        m_wake.notify_all();
        return true;
    }
    // None once closed and empty.
    std::optional<T> receive() {
        // Closing does not discard what is queued: items sent before the close are still handed
        // out, and only then does the receiver get none. The last error that the reader thread
        // sends reaches its requester this way.
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return m_closed || !m_items.empty(); });
        return pop(lock);
    }
    std::pair<Wait, std::optional<T>> receive_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        // The predicate is checked again at the time-out, so this branch is taken only when the
        // queue is still empty and open.
        if (!m_wake.wait_for(lock, timeout, [&] { return m_closed || !m_items.empty(); }))
            return {Wait::TimedOut, std::nullopt};
        // The wait ended with an item or a close, so an empty pop can only mean closed.
        auto item = pop(lock);
        return {item ? Wait::Got : Wait::Closed, std::move(item)};
    }
    void close() {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_wake.notify_all();
    }

private:
    // The lock parameter is not used; it makes callers show that they hold the mutex.
    std::optional<T> pop(std::unique_lock<std::mutex>&) {
        if (m_items.empty()) return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<T> m_items;
    bool m_closed = false;
};

using ReaderItem = std::variant<FrameBody, PipeError>;

// What the pipe threads share with the host; they never hold the host itself, so that the host can
// go when its last user lets it go.
struct HostFlags {
    // No new request is taken once this is set, whether by a planned stop or by a failure.
    std::atomic<bool> stopped{false};
    // Tells a failure from a planned stop, which leaves it false and so writes no exit record.
    std::atomic<bool> failure_seen{false};
    std::atomic<bool> exit_reported{false};
    // The host's end of a pipe closed under us: a process that ends closes its pipes first and is
    // gone only once the system has torn it down, which under load takes a while.
    std::atomic<bool> pipes_closed{false};
    // Shared with the HostClient that started the host, so the count goes on from one host to the
    // next.
    std::shared_ptr<std::atomic<std::uint64_t>> failures;

    // The exchange lets only the first caller through, so a host counts as one failure even when
    // the reader and a requester both notice it. After a planned stop the reader's end of file
    // finds stopped already set and counts nothing.
    void mark_failure() {
        if (!stopped.exchange(true)) {
            failures->fetch_add(1);
            failure_seen = true;
        }
    }
};

// A brief look with a yield between checks, for a host that has already ended.
constexpr int kExitChecks = 50;
constexpr std::string_view kHelperLogSink = "helper_log";
// How long a host whose pipes closed is given to be gone before it counts as alive and is killed:
// polls 1 ms apart, so at least 2 s.
constexpr int kEndPolls = 2000;
constexpr std::chrono::milliseconds kEndPoll{1};

// A read failure that is the end of the stream rather than bytes that make no frame.
bool ends_stream(const PipeError& error) {
    return error.kind == PipeError::Kind::Io || error == malformed(malformed_text::kHeaderEnded);
}

// The status once the child is gone within `polls` checks, none while it runs on.
template <class Pause>
std::optional<platform::ExitStatus> ended_within(platform::ChildProcess& child, int polls, Pause pause) {
    for (int check = 0; check < polls; ++check) {
        auto polled = child.try_wait();
        // A failed check counts as still running, so the loop goes on to its limit.
        if (polled && *polled) return **polled;
        pause();
    }
    return std::nullopt;
}

// Runs on the log thread until the host's error pipe ends or fails. Bytes are split into lines,
// limited in rate and forwarded with the attempt and process number that tell one host's lines
// from another's.
void relay_log(platform::OwnedFd err, std::shared_ptr<platform::Clock> clock, std::uint32_t attempt,
               std::uint32_t pid) {
    HelperLineSplitter splitter;
    HelperLineLimiter limiter;
    const auto pass_on = [&](std::string line) {
        const auto verdict = limiter.admit(clock->monotonic_ms());
        // The two tests are independent, as one verdict can both report lines dropped earlier and
        // let the present one pass.
        if (verdict.dropped) observe::emit_observe_dropped(*verdict.dropped, kHelperLineWindowMs);
        if (verdict.pass) observe::forward_helper_line(observe::parse_helper_line(line), attempt, pid);
    };
    // The source works on the bare descriptor, so err has to stay alive in this function for as
    // long as the loop reads.
    FdSource source(err.get());
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        auto got = source.read_some(buffer);
        if (!got || *got == 0) break;
        for (std::string& line : splitter.feed(std::span(reinterpret_cast<const char*>(buffer.data()), *got)))
            pass_on(std::move(line));
    }
    // Text after the last line break, as a crashing host may leave it, is still passed on.
    if (auto rest = splitter.finish()) pass_on(std::move(*rest));
}

}  // namespace

std::optional<std::filesystem::path> inference_host_path(const std::filesystem::path& program) {
    // A bare program name has no folder to look beside.
    if (!program.has_parent_path()) return std::nullopt;
    std::filesystem::path host = program.parent_path() / kHostProgramName;
    std::error_code ignored;
    // With the error code overload a folder that cannot be read gives none rather than an
    // exception.
    if (!std::filesystem::is_regular_file(host, ignored)) return std::nullopt;
    return host;
}

// ---- the host ---------------------------------------------------------------------------------

struct HostProcess::State {
    std::shared_ptr<HostFlags> flags;
    // The queues are shared pointers because the pipe threads hold them too and may still use them
    // while the host is being torn down.
    std::shared_ptr<Channel<RequestFrame>> requests = std::make_shared<Channel<RequestFrame>>();
    std::shared_ptr<Channel<ReaderItem>> responses = std::make_shared<Channel<ReaderItem>>();
    std::unique_ptr<RequestGate> gate;  // one request at a time, the most urgent first
    // Held for a whole stop, so that a second stop returns only once the host is reaped and its end
    // recorded.
    std::mutex child_lock;
    // Empty once a stop has taken the child out, which is how a later stop sees that nothing is
    // left to do.
    std::optional<platform::ChildProcess> child;
    std::uint32_t pid = 0;
    std::uint32_t attempt = 0;
    std::shared_ptr<platform::Clock> clock;
    std::int64_t start_ms = 0;
    // Session handles are chosen on this side, counting from 1, and are unique within one host
    // only.
    std::atomic<std::uint32_t> next_handle{1};
    HostTimeouts timeouts;
    std::vector<std::thread> threads;
};

HostProcess::HostProcess(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// The order matters: ending the child closes its pipe ends, which frees threads blocked in a read
// or write, and closing the queue wakes a writer that waits for work. Joining before that could
// wait without end.
HostProcess::~HostProcess() {
    stop();
    m_state->requests->close();
    for (std::thread& thread : m_state->threads)
        if (thread.joinable()) thread.join();
}

std::uint32_t HostProcess::pid() const noexcept { return m_state->pid; }
std::uint32_t HostProcess::attempt() const noexcept { return m_state->attempt; }
bool HostProcess::stopped() const noexcept { return m_state->flags->stopped.load(); }
std::uint32_t HostProcess::next_handle() noexcept { return m_state->next_handle.fetch_add(1); }
const HostTimeouts& HostProcess::timeouts() const noexcept { return m_state->timeouts; }

// The failure has to be marked first. stop() sets stopped itself, after which mark_failure would
// count nothing and no exit record would be written.
void HostProcess::fail_and_stop() {
    m_state->flags->mark_failure();
    stop();
}

// Takes the child, gives it a chance to end by itself, kills it if it does not, and always waits
// for it so that no zombie process stays behind.
void HostProcess::stop() {
    State& state = *m_state;
    // Set before the lock is taken, so new requests are refused while the stop is still under way.
    state.flags->stopped = true;
    const std::lock_guard lock(state.child_lock);
    if (!state.child) return;
    // Moved out first, so the child belongs to this call alone and a stop that waited for the lock
    // returns at once.
    std::optional<platform::ChildProcess> child(std::move(*state.child));
    state.child.reset();
    std::optional<platform::ExitStatus> status =
        ended_within(*child, kExitChecks, [] { std::this_thread::yield(); });
    // A host whose pipes closed is on its way out: it is waited for, so that an end it came to by
    // itself (a kill from outside included) is never taken for the kill sent here.
    if (!status && state.flags->pipes_closed)
        status = ended_within(*child, kEndPolls, [] { std::this_thread::sleep_for(kEndPoll); });
    bool exited_by_itself = status.has_value();
    // Neither wait saw an end. The kill may still miss a host that ends at this very moment, which
    // is why its failure is swallowed and the status read afterwards decides what happened.
    if (!status) {
        (void)swallow_io_result(child->kill(), SwallowReason::ChildAlreadyExited, TAMSEL_SOURCE_SITE);
        auto waited = child->wait();
        if (swallow_io_result(waited, SwallowReason::ChildAlreadyExited, TAMSEL_SOURCE_SITE))
            status = *waited;
        // An exit code or another signal is an end that the host had come to before the kill landed.
        exited_by_itself = status && !(status->kind == platform::ExitStatus::Kind::Signalled &&
                                       status->value == SIGKILL);
    }
    // The pipe threads end on their own now: the child's ends of the pipes are closed.
    state.requests->close();
    // Written only after a failure, and once.
    if (state.flags->failure_seen && !state.flags->exit_reported.exchange(true)) {
        const std::int64_t uptime_ms =
            std::max<std::int64_t>(0, state.clock->monotonic_ms() - state.start_ms);
        // A host ended by a signal has no exit code: the record carries the shell's 128 + signal as
        // the code and the signal itself in the cause, so a crash never reads as an exit.
        const bool signalled = status && status->kind == platform::ExitStatus::Kind::Signalled;
        // A host ended by signal 11 is recorded with code 139 and cause code 11. If no status
        // could be had the code is 1. The uptime is in whole seconds, so 2500 ms gives 2.
        observe::emit_helper_exit(
            state.attempt, status ? static_cast<std::uint32_t>(status->shell_code()) : 1,
            static_cast<std::uint64_t>(uptime_ms / 1000),
            observe::Cause{.domain = "helper",
                           .kind = exited_by_itself ? "exited" : "killed_after_failure",
                           .code = signalled ? std::optional<std::int32_t>(status->value) : std::nullopt,
                           .message = signalled ? status->signal_name() : std::nullopt});
    }
}

// Sends one frame and waits for one answer. Failures on the pipe stop the host, because its state
// is unknown from then on; an error reply from a working host is an ordinary Response and is left
// to the caller.
Result<Response, HostClientError> HostProcess::request(Request request, std::chrono::milliseconds timeout,
                                                       std::uint8_t priority) {
    State& state = *m_state;
    if (state.flags->stopped) {
        // The reader may have seen the host end with nobody stopping it yet: it is reaped and its end
        // recorded before the caller hears of it.
        stop();
        return fail(client_error(Code::NotRunning));
    }
    // An image run's values move into the frame; the writer thread frees them once they are sent.
    auto body = encode_request_frame(std::move(request));
    // Nothing has been sent yet, so a request that cannot be encoded leaves the host running.
    // Encoding before the gate also keeps that work out of other callers' waiting time.
    if (!body) return fail(pipe_failure(body.error()));
    const auto failed = [&](HostClientError error) -> Result<Response, HostClientError> {
        fail_and_stop();
        return fail(std::move(error));
    };
    // Held until the function returns. Answers are matched to requests by order alone, so a second
    // request must not go out before the first is answered.
    const GateTurn turn(*state.gate, priority);
    // A caller that waited at the gate while the host was stopped finds the queue closed and ends
    // here.
    if (!state.requests->send(std::move(body).value())) return failed(client_error(Code::InputClosed));
    auto [wait, item] = state.responses->receive_for(timeout);
    // The timeout covers the time since the frame was queued, not the wait at the gate. The host
    // cannot be kept after it: a late answer would be taken for the reply to the next request.
    if (wait == Channel<ReaderItem>::Wait::TimedOut) return failed(client_error(Code::TimedOut));
    if (wait == Channel<ReaderItem>::Wait::Closed) return failed(client_error(Code::StoppedAnswering));
    // The reader thread sends its read error as a last item, so the requester learns the cause and
    // not just that the queue closed.
    if (const auto* error = std::get_if<PipeError>(&*item)) return failed(pipe_failure(*error));
    auto response = decode_response(std::get<FrameBody>(*item));
    if (!response) return failed(pipe_failure(response.error()));
    return std::move(response).value();
}

// ---- sessions ---------------------------------------------------------------------------------

namespace {

// Shared by image and text runs. An error reply means that the host works and only this run
// failed, so it stays up for other sessions. A reply of any other kind shows that the two sides
// are out of step, and the host is stopped.
Result<OutputTensor, RemoteFailure> tensor_answer(HostProcess& host,
                                                  Result<Response, HostClientError> answer) {
    if (!answer) return fail(RemoteFailure(std::move(answer).error()));
    if (auto* tensor = std::get_if<response::TensorReply>(&*answer))
        return OutputTensor{std::move(tensor->dims), std::move(tensor->values)};
    if (auto* reply = std::get_if<response::ErrorReply>(&*answer))
        return fail(RemoteFailure(std::move(*reply)));
    host.fail_and_stop();
    return fail(RemoteFailure(client_error(Code::UnexpectedResponse)));
}

// The answer is ignored, since the host may be gone already. As with other requests, a time-out
// here stops the host, and with it the other sessions it holds.
void close_remote(const std::shared_ptr<HostProcess>& host, std::uint32_t handle,
                  std::chrono::milliseconds timeout) {
    // Nobody else holds the host: it stops as this session lets it go, and its sessions with it.
    if (!host || host.use_count() <= 1) return;
    (void)swallow_io_result(host->request(request::CloseSession{handle}, timeout),
                            SwallowReason::ChildAlreadyExited, TAMSEL_SOURCE_SITE);
}

}  // namespace

RemoteImageSession::RemoteImageSession(std::shared_ptr<HostProcess> host, std::uint32_t handle)
    : m_host(std::move(host)), m_handle(handle) {}

RemoteImageSession::~RemoteImageSession() {
    // A session that was moved from has no host left and closes nothing.
    if (m_host) close_remote(m_host, m_handle, m_host->timeouts().close);
}

RemoteImageSession& RemoteImageSession::operator=(RemoteImageSession&& other) noexcept {
    // Assigning a session to itself would otherwise close the session it is meant to keep.
    if (this != &other) {
        // The session held until now is closed first; after the next line its host could no longer
        // be reached from here.
        if (m_host) close_remote(m_host, m_handle, m_host->timeouts().close);
        m_host = std::move(other.m_host);
        m_handle = other.m_handle;
    }
    return *this;
}

Result<OutputTensor, RemoteFailure> RemoteImageSession::run(imaging::ImageTensor input,
                                                            std::uint8_t priority) {
    // The tensor is moved and not copied on its way into the frame. The priority decides its turn
    // at the host's gate.
    return tensor_answer(*m_host, m_host->request(request::RunImage{m_handle, std::move(input)},
                                                  m_host->timeouts().run, priority));
}

RemoteTextSession::RemoteTextSession(std::shared_ptr<HostProcess> host, std::uint32_t handle)
    : m_host(std::move(host)), m_handle(handle) {}

RemoteTextSession::~RemoteTextSession() {
    if (m_host) close_remote(m_host, m_handle, m_host->timeouts().close);
}

RemoteTextSession& RemoteTextSession::operator=(RemoteTextSession&& other) noexcept {
    if (this != &other) {
        if (m_host) close_remote(m_host, m_handle, m_host->timeouts().close);
        m_host = std::move(other.m_host);
        m_handle = other.m_handle;
    }
    return *this;
}

Result<OutputTensor, RemoteFailure> RemoteTextSession::run(const TextInputs& inputs) {
    // No priority is passed, so text runs take the default of request().
    return tensor_answer(
        *m_host, m_host->request(request::RunText{m_handle, inputs.ids(), inputs.mask(), inputs.type_ids()},
                                 m_host->timeouts().run));
}

// ---- the client -------------------------------------------------------------------------------

struct HostClient::Shared {
    HostClientConfig config;
    std::atomic<std::uint32_t> attempts{0};
    // Handed on to the flags of every host started here; the shared pointer keeps it valid for
    // pipe threads.
    std::shared_ptr<std::atomic<std::uint64_t>> failures = std::make_shared<std::atomic<std::uint64_t>>(0);
};

HostClient::HostClient(HostClientConfig config) : m_shared(std::make_shared<Shared>()) {
    // A host that dies while its input is written to must fail the write, not end this program.
    platform::ignore_sigpipe();
    if (!config.clock) config.clock = platform::system_clock();
    m_shared->config = std::move(config);
}

// The count only goes up, so a caller that compares two readings can tell whether a host failed in
// between.
std::uint64_t HostClient::failure_generation() const noexcept { return m_shared->failures->load(); }
std::uint32_t HostClient::attempts() const noexcept { return m_shared->attempts.load(); }

// Returns the running host or starts one and shakes hands with it. The lock is held for the whole
// start, so callers that arrive together share one host instead of starting several.
Result<std::shared_ptr<HostProcess>, HostClientError> HostClient::ensure_host() {
    const std::lock_guard lock(m_mutex);
    // The client does not own the host. The sessions do, and when the last of them goes the host
    // ends and the next call starts a new one.
    if (auto current = m_current.lock(); current && !current->stopped()) return current;

    const HostClientConfig& config = m_shared->config;
    // Attempts count from 1, and a start that fails uses up its number as well.
    const std::uint32_t attempt = m_shared->attempts.fetch_add(1) + 1;
    std::vector<std::string> args = config.fixed_args;
    for (std::string& arg : observe::helper_log_args(attempt)) args.push_back(std::move(arg));
    auto spawned = platform::spawn_process(
        platform::SpawnRequest{.command = {.program = config.program, .args = std::move(args)},
                               .in = platform::Stdio::Pipe,
                               .out = platform::Stdio::Pipe,
                               .err = platform::Stdio::Pipe,
                               .ends_with_parent = true,
                               .keeps_descriptor_limit = true});
    if (!spawned) return fail(start_failure(spawned.error().message));
    platform::ChildProcess child = std::move(spawned).value();

    auto state = std::make_unique<HostProcess::State>();
    state->flags = std::make_shared<HostFlags>();
    state->flags->failures = m_shared->failures;
    state->pid = child.pid();
    state->attempt = attempt;
    state->clock = config.clock;
    state->start_ms = config.clock->monotonic_ms();
    state->timeouts = config.timeouts;
    state->gate = std::make_unique<RequestGate>(config.clock, kHostAgeingInterval);
    platform::OwnedFd in = std::move(child.stdin_pipe());
    platform::OwnedFd out = std::move(child.stdout_pipe());
    platform::OwnedFd err = std::move(child.stderr_pipe());
    // Requests cannot work without both pipes. No HostProcess exists yet to clean up, so the child
    // is killed and waited for right here. The error pipe is not needed for this and is tested
    // separately.
    if (!in.valid() || !out.valid()) {
        (void)swallow_io_result(child.kill(), SwallowReason::ChildAlreadyExited, TAMSEL_SOURCE_SITE);
        (void)swallow_io_result(child.wait(), SwallowReason::ChildAlreadyExited, TAMSEL_SOURCE_SITE);
        return fail(start_failure("the helper's pipes were not created"));
    }
    state->child.emplace(std::move(child));

    // Logging is optional: if its thread cannot start, the fact is recorded and the host is used
    // without its log lines.
    if (err.valid()) {
        auto log = platform::start_thread(
            "inference-helper-log",
            [err = std::make_shared<platform::OwnedFd>(std::move(err)), clock = config.clock, attempt,
             pid = state->pid]() mutable { relay_log(std::move(*err), clock, attempt, pid); });
        if (log)
            state->threads.push_back(std::move(log).value());
        else
            observe::emit_observe_sink_failed(kHelperLogSink, observe::Cause{.domain = "thread",
                                                                             .kind = std::nullopt,
                                                                             .code = std::nullopt,
                                                                             .message = log.error().message});
    }
    auto writer = platform::start_thread(
        "inference-helper-writer",
        [in = std::make_shared<platform::OwnedFd>(std::move(in)), requests = state->requests,
         flags = state->flags]() {
            FdSink sink(in->get());
            // Ends when the queue is closed and empty, or at the first failed write.
            while (auto body = requests->receive()) {
                auto written = write_frame(sink, *body);
                if (written) continue;
                if (written.error().kind == PipeError::Kind::Io) flags->pipes_closed = true;
                break;
            }
            // After a failed write this turns later sends away. Dropping the descriptor then
            // closes the host's input, which it can see as the end of its work.
            requests->close();
            in->reset();
        });
    std::optional<std::thread> reader;
    // Without a writer the reader is not started, and the missing reader alone then stands for
    // either failure below.
    if (writer) {
        state->threads.push_back(std::move(writer).value());
        auto started = platform::start_thread(
            "inference-helper-reader", [out = std::make_shared<platform::OwnedFd>(std::move(out)),
                                        responses = state->responses, flags = state->flags]() {
                FdSource source(out->get());
                for (;;) {
                    auto frame = read_frame(source);
                    // Covers a read error and a clean end between two frames. The clean end is
                    // still a failure unless a stop was already under way.
                    if (!frame || !frame->has_value()) {
                        // Both flags are set before the item is sent, because the requester it
                        // wakes goes straight to stop(). That call reads pipes_closed to decide
                        // whether the host gets time to end by itself.
                        if (frame || ends_stream(frame.error())) flags->pipes_closed = true;
                        flags->mark_failure();
                        (void)responses->send(frame ? ReaderItem(malformed(malformed_text::kHelperClosedPipe))
                                                    : ReaderItem(std::move(frame).error()));
                        break;
                    }
                    if (!responses->send(std::move(**frame))) break;
                }
                // Wakes a requester that is still waiting; without it a request would sit out its
                // whole time-out.
                responses->close();
            });
        if (started) reader = std::move(started).value();
    }
    const bool threads_started = reader.has_value();
    if (reader) state->threads.push_back(std::move(*reader));
    std::shared_ptr<HostProcess> host(new HostProcess(std::move(state)));
    // A plain stop, so a lack of threads on this side is not counted as a failure of the host.
    if (!threads_started) {
        host->stop();
        return fail(client_error(Code::PipeThreads));
    }

    // On an error this returns at once, and the host goes with its only pointer.
    auto reply = TAMSEL_TRY(host->request(request::Handshake{kProtocolVersion}, config.timeouts.handshake));
    // The whole reply is compared, so another version and another kind of answer are refused
    // alike. Here the host is at fault and the failure is counted.
    if (reply != Response(response::HandshakeReply{kProtocolVersion})) {
        host->fail_and_stop();
        return fail(client_error(Code::ProtocolVersion));
    }
    // Published only after the handshake, so other callers never get a host that has not proved
    // its version.
    m_current = host;
    return host;
}

// Sends the model's bytes to the host under a new handle. The session returned holds the host and
// so keeps it running; on an error the pointer is dropped, and a host without other sessions ends.
Result<RemoteImageSession, RemoteFailure> HostClient::open_image_session(const VerifiedModel& model,
                                                                         ExecutionProvider provider) {
    auto host = ensure_host();
    if (!host) return fail(RemoteFailure(std::move(host).error()));
    const std::uint32_t handle = (*host)->next_handle();
    auto answer = (*host)->request(request::OpenImageSession{handle, model.model, provider, model.bytes},
                                   (*host)->timeouts().open);
    if (!answer) return fail(RemoteFailure(std::move(answer).error()));
    if (std::holds_alternative<response::Ack>(*answer))
        return RemoteImageSession(std::move(host).value(), handle);
    // The host refused this model or provider but is itself in order, so another provider can be
    // tried on the same host.
    if (auto* reply = std::get_if<response::ErrorReply>(&*answer))
        return fail(RemoteFailure(std::move(*reply)));
    (*host)->fail_and_stop();
    return fail(RemoteFailure(client_error(Code::UnexpectedResponse)));
}

Result<RemoteTextSession, RemoteFailure> HostClient::open_text_session(std::span<const std::uint8_t> model,
                                                                       ExecutionProvider provider) {
    auto host = ensure_host();
    if (!host) return fail(RemoteFailure(std::move(host).error()));
    const std::uint32_t handle = (*host)->next_handle();
    // The request owns its bytes, so the caller's span is copied and need not outlive this call.
    auto answer = (*host)->request(
        request::OpenTextSession{handle, provider, std::vector<std::uint8_t>(model.begin(), model.end())},
        (*host)->timeouts().open);
    if (!answer) return fail(RemoteFailure(std::move(answer).error()));
    // Only an acknowledged handle becomes a session, so the close sent by its destructor names
    // something that the host has opened.
    if (std::holds_alternative<response::Ack>(*answer))
        return RemoteTextSession(std::move(host).value(), handle);
    if (auto* reply = std::get_if<response::ErrorReply>(&*answer))
        return fail(RemoteFailure(std::move(*reply)));
    (*host)->fail_and_stop();
    return fail(RemoteFailure(client_error(Code::UnexpectedResponse)));
}

}  // namespace tamsel::inference
