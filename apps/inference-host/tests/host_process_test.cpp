// The host as the desktop runs it: a real process over real pipes, with the stand-in models.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "stand_in_models.hpp"
#include "tamsel/inference/pipe_protocol.hpp"
#include "tamsel/observe/helper_record.hpp"
#include "tamsel/platform/child_process.hpp"
#include "tamsel/platform/testing/child_processes.hpp"
#include "tamsel/platform/testing/fresh_home.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::inference::response {
// Readable failures: what the host answered.
inline void PrintTo(const ErrorReply& reply, std::ostream* out) {
    *out << "ErrorReply{" << core::word(reply.kind) << ", " << core::word(reply.provider) << ", \""
         << reply.message << "\"}";
}
// Only the sizes are printed: a reply can hold over a thousand values, as the text model's 1 x 3 x
// 384 does.
inline void PrintTo(const TensorReply& reply, std::ostream* out) {
    *out << "TensorReply{" << reply.dims.size() << " dims, " << reply.values.size() << " values}";
}
}  // namespace tamsel::inference::response

namespace tamsel::inference_host {
namespace {

namespace inf = tamsel::inference;
namespace req = inf::request;
namespace resp = inf::response;
using platform::Stdio;

using testing::read_model;

// Gives an empty string when the variable is unset, since a std::string cannot be built from a
// null pointer.
std::string runtime_library() {
    const char* path = std::getenv("TAMSEL_ORT_DYLIB");
    return path != nullptr ? path : "";
}

// Owns one running host and speaks the framed protocol over its pipes. Requests go in lockstep,
// one frame out and one frame back, so an answer belongs to the request just sent. finish() comes
// last: it closes the input that the other methods write to.
class Host {
public:
    explicit Host(std::vector<std::string> args, const char* program = TAMSEL_STAND_IN_HOST_PROGRAM)
        : m_child(start(program, std::move(args))),
          m_out(m_child.stdout_pipe().get()),
          m_in(m_child.stdin_pipe().get()) {}

    // Blocks until the host answers, so use it only for requests that get a reply; for frames that
    // end the host, send_raw() is followed by finish().
    inf::Response ask(const inf::Request& request) {
        auto body = inf::encode_request(request);
        EXPECT_TRUE(body);
        send_raw(*body);
        auto frame = inf::read_frame(m_out);
        EXPECT_TRUE(frame) << inf::to_string(frame.error());
        if (!frame || !frame->has_value()) return resp::Ack{};
        auto response = inf::decode_response(**frame);
        EXPECT_TRUE(response);
        return response ? *response : inf::Response(resp::Ack{});
    }
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this function,
    // not the calling test.
    void send_raw(std::span<const std::uint8_t> body) { ASSERT_TRUE(inf::write_frame(m_in, body)); }
    // Closes the host's input and gives its exit code and everything it wrote on standard error.
    std::pair<int, std::string> finish() {
        // The end of input is what tells a serving host to stop. Without it the read below would
        // wait forever for standard error to close.
        m_child.stdin_pipe().reset();
        // Read to the end before waiting: a host blocked on a full pipe would never exit.
        std::string err = platform::testing::read_to_end(m_child.stderr_pipe().get());
        auto status = m_child.wait();
        // -1 stands for a failed wait or an end without an exit code, such as a signal, and so
        // matches none of the codes the tests expect.
        return {status && status->exit_code() ? *status->exit_code() : -1, std::move(err)};
    }
    // Returns once the host's standard output closes. It leaves the input open, so it suits runs
    // that end by themselves, and it must come before finish() to see what they printed.
    std::string rest_of_stdout() { return platform::testing::read_to_end(m_child.stdout_pipe().get()); }

private:
    // Static because it runs in the initializer list, before any member exists. An ASSERT cannot
    // be used there, so a failed start aborts the test program.
    static platform::ChildProcess start(const char* program, std::vector<std::string> args) {
        auto child = platform::spawn_process({.command = {.program = program, .args = std::move(args)},
                                              .in = Stdio::Pipe,
                                              .out = Stdio::Pipe,
                                              .err = Stdio::Pipe});
        if (!child) std::abort();
        return std::move(child).value();
    }
    // Must stay the first member: the source and sink below are built from the descriptors of its
    // pipes, and members are initialized in the order they are declared.
    platform::ChildProcess m_child;
    inf::FdSource m_out;
    inf::FdSink m_in;
};

// The run id and log level together make the host write records on standard error; the tests that
// leave them out get none.
std::vector<std::string> serving_args() {
    return {"--dylib", runtime_library(), "--run-id", "run-7", "--attempt", "2", "--log-level", "info"};
}

// Fills all 3 x 384 x 384 = 442368 values with one number, so the mean of each colour plane is
// that number and the expected logits can be worked out by hand.
req::RunImage classifier_input(std::uint32_t handle, float value) {
    return req::RunImage{handle, {std::vector<float>(3 * 384 * 384, value), {1, 3, 384, 384}}};
}

// The event ids of the stderr lines, each of which the desktop must take over as a valid record.
std::vector<std::string> events_of(const std::string& err) {
    std::vector<std::string> events;
    std::size_t at = 0;
    while (at < err.size()) {
        // A last line without a newline gives npos; substr then takes the rest of the text, and
        // the position moves to the end, which stops the loop.
        const std::size_t end = err.find('\n', at);
        const std::string line = err.substr(at, end - at);
        at = end == std::string::npos ? err.size() : end + 1;
        EXPECT_TRUE(std::holds_alternative<observe::HelperValid>(observe::parse_helper_line(line))) << line;
        const auto event_at = line.find("\"event\":\"");
        EXPECT_NE(event_at, std::string::npos) << line;
        if (event_at == std::string::npos) continue;
        // 9 is the length of the searched text "event":" with its quotes and colon, so the id
        // starts right after it and runs to the next quote.
        const auto start = event_at + 9;
        events.push_back(line.substr(start, line.find('"', start) - start));
    }
    return events;
}

// One host serves the whole test. Handle 1 stays an image session and handle 2 a text session, and
// the table further down builds on both.
TEST(HostProcess, HandshakeOpenRunAndCloseOverRealPipes) {
    Host host(serving_args());
    EXPECT_EQ(host.ask(req::Handshake{1}), inf::Response(resp::HandshakeReply{1}));
    EXPECT_EQ(host.ask(req::OpenImageSession{1, inf::ImageModel::Marqo, inf::ExecutionProvider::Cpu,
                                             read_model("classifier-384.onnx")}),
              inf::Response(resp::Ack{}));
    // logits = plane means x [[1, -1], [0.5, 0.25], [-0.5, 2]] + [0.1, -0.1]: all planes at 1.
    const auto run = host.ask(classifier_input(1, 1.0F));
    ASSERT_TRUE(std::holds_alternative<resp::TensorReply>(run));
    const auto& tensor = std::get<resp::TensorReply>(run);
    EXPECT_EQ(tensor.dims, (std::vector<std::uint64_t>{1, 2}));
    ASSERT_EQ(tensor.values.size(), 2u);
    // With all means at 1, the first logit is 1 + 0.5 - 0.5 + 0.1 = 1.1 and the second is -1 +
    // 0.25 + 2 - 0.1 = 1.15.
    EXPECT_NEAR(tensor.values[0], 1.1F, 1e-5);
    EXPECT_NEAR(tensor.values[1], 1.15F, 1e-5);

    EXPECT_EQ(host.ask(req::OpenTextSession{2, inf::ExecutionProvider::Cpu, read_model("text-encoder.onnx")}),
              inf::Response(resp::Ack{}));
    const auto text = host.ask(req::RunText{2, {101, 20, 102}, {1, 1, 1}, {0, 0, 0}});
    ASSERT_TRUE(std::holds_alternative<resp::TensorReply>(text)) << ::testing::PrintToString(text);
    // One batch, the three token ids sent, and 384 values for each token.
    EXPECT_EQ(std::get<resp::TensorReply>(text).dims, (std::vector<std::uint64_t>{1, 3, 384}));

    struct Row {
        const char* name;
        inf::Request request;
        inf::Response response;
    };
    // The rows run in order against the same host, so moving one changes its meaning: handle 1
    // must be open for the first and fourth rows and closed for the run that follows the closes.
    // Closing twice is acknowledged both times. The last row shows that the host answers a
    // handshake with its own version, 1, and does not echo the 5 it was sent.
    const Row rows[] = {
        {"text run on an image session", req::RunText{1, {1}, {1}, {0}},
         resp::ErrorReply{inf::ErrorReplyKind::BadRequest, {}, "no such text session"}},
        {"image run on a text session", classifier_input(2, 0.0F),
         resp::ErrorReply{inf::ErrorReplyKind::BadRequest, {}, "no such image session"}},
        {"a handle never opened", classifier_input(9, 0.0F),
         resp::ErrorReply{inf::ErrorReplyKind::BadRequest, {}, "no such image session"}},
        {"a handle already open, even for another model",
         req::OpenImageSession{1, inf::ImageModel::NudeNet, inf::ExecutionProvider::Cpu,
                               read_model("detector-320.onnx")},
         resp::ErrorReply{inf::ErrorReplyKind::LoadFailed, {}, "session handle in use or too many sessions"}},
        {"a closed session", req::CloseSession{1}, resp::Ack{}},
        {"closing it again", req::CloseSession{1}, resp::Ack{}},
        {"running it after the close", classifier_input(1, 0.0F),
         resp::ErrorReply{inf::ErrorReplyKind::BadRequest, {}, "no such image session"}},
        {"a later handshake", req::Handshake{5}, resp::HandshakeReply{1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(host.ask(row.request), row.response);
    }

    const auto [code, err] = host.finish();
    EXPECT_EQ(code, 0) << "the input ended cleanly";
    // Exactly two loads are recorded, one for each session that opened; the refused open on handle
    // 1 adds none, nor do the failed runs.
    EXPECT_EQ(events_of(err),
              (std::vector<std::string>{"helper.started", "helper.model_loaded", "helper.model_loaded"}));
    EXPECT_NE(err.find("\"run\":\"run-7\""), std::string::npos) << err;
    EXPECT_NE(err.find("\"model\":\"marqo-nsfw-384\""), std::string::npos) << err;
    EXPECT_NE(err.find("\"model\":\"minilm\""), std::string::npos) << err;
}

// The library's telemetry would write a device id and its event queue under ~/.cache/Microsoft.
// The host is given no variable that turns it off: it must turn it off itself.
TEST(HostProcess, SessionsRunInTheHostLeaveNothingInAFreshHome) {
    // Declared before the host so that it outlives it, and read only after finish(), when anything
    // written during shutdown would be there too.
    const platform::testing::FreshHome home;
    const platform::ProcessCommand started =
        home.command(TAMSEL_STAND_IN_HOST_PROGRAM, {"--dylib", runtime_library()});
    Host host(started.args, started.program.c_str());
    ASSERT_EQ(host.ask(req::Handshake{1}), inf::Response(resp::HandshakeReply{1}));
    ASSERT_EQ(host.ask(req::OpenImageSession{1, inf::ImageModel::Marqo, inf::ExecutionProvider::Cpu,
                                             read_model("classifier-384.onnx")}),
              inf::Response(resp::Ack{}));
    // Both kinds of session are opened and also run, so that the check covers loading as well as
    // inference.
    EXPECT_TRUE(std::holds_alternative<resp::TensorReply>(host.ask(classifier_input(1, 0.5F))));
    ASSERT_EQ(host.ask(req::OpenTextSession{2, inf::ExecutionProvider::Cpu, read_model("text-encoder.onnx")}),
              inf::Response(resp::Ack{}));
    EXPECT_TRUE(std::holds_alternative<resp::TensorReply>(
        host.ask(req::RunText{2, {101, 20, 102}, {1, 1, 1}, {0, 0, 0}})));
    const auto [code, err] = host.finish();
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(home.entries(), std::vector<std::string>{});
}

// Eight sessions may be open at once, and closing one makes room for another.
TEST(HostProcess, NineSessionsAreRefusedAtTheNinth) {
    Host host({"--dylib", runtime_library()});
    ASSERT_EQ(host.ask(req::Handshake{1}), inf::Response(resp::HandshakeReply{1}));
    const auto model = read_model("classifier-384.onnx");
    for (std::uint32_t handle = 1; handle <= 8; ++handle)
        ASSERT_EQ(host.ask(req::OpenImageSession{handle, inf::ImageModel::Marqo, inf::ExecutionProvider::Cpu,
                                                 model}),
                  inf::Response(resp::Ack{}));
    // Handle 9 has not been used, so of the two reasons the message names, only the limit can
    // apply.
    EXPECT_EQ(host.ask(req::OpenImageSession{9, inf::ImageModel::Marqo, inf::ExecutionProvider::Cpu, model}),
              inf::Response(resp::ErrorReply{
                  inf::ErrorReplyKind::LoadFailed, {}, "session handle in use or too many sessions"}));
    // The refusal must leave the eight open sessions working.
    for (std::uint32_t handle = 1; handle <= 8; ++handle)
        EXPECT_TRUE(std::holds_alternative<resp::TensorReply>(host.ask(classifier_input(handle, 0.5F))));
    EXPECT_EQ(host.ask(req::CloseSession{3}), inf::Response(resp::Ack{}));
    // The same request that was just refused now succeeds, because closing handle 3 freed a place.
    EXPECT_EQ(host.ask(req::OpenImageSession{9, inf::ImageModel::Marqo, inf::ExecutionProvider::Cpu, model}),
              inf::Response(resp::Ack{}));
    const auto [code, err] = host.finish();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(err, "") << "no records without a run id and a level";
}

// Each open carries the model's bytes, and the host checks their size and digest before loading.
// Refusals are ordinary answers, so one host takes all the rows and still exits with 0.
TEST(HostProcess, ModelBytesAreCheckedAgainstTheirPins) {
    Host host({"--dylib", runtime_library()});
    ASSERT_EQ(host.ask(req::Handshake{1}), inf::Response(resp::HandshakeReply{1}));
    auto marqo = read_model("classifier-384.onnx");
    const std::size_t size = marqo.size();
    auto short_model = marqo;
    short_model.pop_back();
    auto flipped = marqo;
    // Changes one bit and keeps the length, so the size check passes and only the digest can tell
    // the difference.
    flipped[size / 2] ^= 0x01;
    auto text = read_model("text-encoder.onnx");
    auto short_text = text;
    short_text.pop_back();
    struct Row {
        const char* name;
        inf::Request request;
        // Only the start of the message is compared; it is enough to tell a size mismatch ("file
        // is") from a digest mismatch ("file digest").
        std::string prefix;
    };
    const Row rows[] = {
        {"one byte short",
         req::OpenImageSession{1, inf::ImageModel::Marqo, inf::ExecutionProvider::Cpu, short_model},
         fmt::format("installed model file is {} bytes, expected {}", size - 1, size)},
        {"one bit changed",
         req::OpenImageSession{1, inf::ImageModel::Marqo, inf::ExecutionProvider::Cpu, flipped},
         "installed model file digest "},
        {"the other model's file",
         req::OpenImageSession{1, inf::ImageModel::NudeNet, inf::ExecutionProvider::Cpu, marqo},
         "installed model file is "},
        {"a text model one byte short", req::OpenTextSession{1, inf::ExecutionProvider::Cpu, short_text},
         fmt::format("installed model file is {} bytes, expected {}", text.size() - 1, text.size())},
    };
    // Every row asks for handle 1. A refused open must not keep the handle, or the next row would
    // get the message about a handle in use in place of its own.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = host.ask(row.request);
        ASSERT_TRUE(std::holds_alternative<resp::ErrorReply>(answer));
        const auto& error = std::get<resp::ErrorReply>(answer);
        EXPECT_EQ(error.kind, inf::ErrorReplyKind::LoadFailed);
        EXPECT_EQ(error.message.substr(0, row.prefix.size()), row.prefix) << error.message;
    }
    // A provider that cannot be used here is named in the answer.
    EXPECT_EQ(
        host.ask(req::OpenImageSession{1, inf::ImageModel::Marqo, inf::ExecutionProvider::CoreMl, marqo}),
        inf::Response(
            resp::ErrorReply{inf::ErrorReplyKind::ProviderUnavailable, inf::ExecutionProvider::CoreMl, ""}));
    EXPECT_EQ(host.finish().first, 0);
}

// A broken stream, unlike a bad request, cannot be answered: the host writes a fatal record and
// exits with 1, where a clean end of input gives 0.
TEST(HostProcess, StreamFailuresEndTheHostWithItsFatalRecord) {
    struct Row {
        const char* name;
        std::vector<std::vector<std::uint8_t>> frames;
        std::string cause;
    };
    const auto run_image = *inf::encode_request(classifier_input(1, 0.0F));
    const auto handshake = *inf::encode_request(req::Handshake{1});
    // The frames themselves are well formed; their bodies are at fault. {9} is a one-byte body
    // whose tag matches no request, and {} is a body with no tag at all. The offending frame is
    // the last of its row, so nothing is left to write to a host that has already ended.
    const Row rows[] = {
        {"a run before the handshake", {run_image}, "malformed frame: request before the handshake"},
        {"an unknown tag after the handshake", {handshake, {9}}, "malformed frame: unknown request tag"},
        {"an empty body", {handshake, {}}, "malformed frame: frame is truncated"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Host host(serving_args());
        // Replies are not read here: the answer to the handshake simply stays in the pipe.
        for (const auto& frame : row.frames) host.send_raw(frame);
        const auto [code, err] = host.finish();
        EXPECT_EQ(code, 1);
        const auto events = events_of(err);
        ASSERT_FALSE(events.empty());
        // Other records may come first, such as the one for the start, but nothing may follow the
        // fatal one.
        EXPECT_EQ(events.back(), "helper.fatal");
        EXPECT_NE(err.find(row.cause), std::string::npos) << err;
    }
}

// Whether the system is ending a process that was stopped: SIGKILL wakes it and waits for it, so
// it is gone, no longer stopped, or has SIGKILL pending. Left stopped, it has none of these.
bool being_killed(pid_t pid) {
    // A process that is gone has no status file; the loop then reads no line and the function
    // returns true through the flag below.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool seen = false;
    while (std::getline(status, line)) {
        seen = true;
        // A stopped process shows "T (stopped)". Any other state, a zombie's included, means it
        // was woken.
        if (line.starts_with("State:") && line.find("(stopped)") == std::string::npos) return true;
        // SigPnd lists signals pending for the thread and ShdPnd those for the whole process;
        // SIGKILL may be in either.
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            // Both labels are 7 characters long, so the search starts behind the colon and skips
            // the tab before the hexadecimal mask.
            const std::uint64_t pending =
                std::stoull(line.substr(line.find_first_not_of(" \t", 7)), nullptr, 16);
            // Signal n is bit n - 1 of the mask: SIGKILL is 9, so bit 8, which alone reads as
            // 0000000000000100.
            if ((pending & (std::uint64_t{1} << (SIGKILL - 1))) != 0) return true;
        }
    }
    return !seen;
}

// Run in a process of its own that adopts orphans, so that it can wait for the host once the
// host's parent has gone. 0 when the host was killed with its parent.
int host_ends_with_its_stopped_parent() {
    // Without this an orphaned host would pass to another process, and the waitpid calls on it
    // below would fail. Codes 10 to 12 mean that the setup itself failed.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 10;
    // Carries the host's process id from the forked parent to this process, which did not start
    // the host and cannot know it otherwise.
    int report[2];
    if (::pipe(report) != 0) return 11;
    const pid_t parent = ::fork();
    if (parent < 0) return 12;
    if (parent == 0) {
        // ends_with_parent is the setting under test.
        auto child = platform::spawn_process({.command = {.program = TAMSEL_HOST_PROGRAM, .args = {}},
                                              .in = Stdio::Pipe,
                                              .out = Stdio::Pipe,
                                              .err = Stdio::Null,
                                              .ends_with_parent = true});
        // The codes 1 to 3 tell which step failed; the waiting process adds 20 to them.
        if (!child) ::_exit(1);
        // Answered: the host has made its request and serves.
        inf::FdSink in(child->stdin_pipe().get());
        inf::FdSource out(child->stdout_pipe().get());
        if (!inf::write_frame(in, *inf::encode_request(req::Handshake{1}))) ::_exit(2);
        auto reply = inf::read_frame(out);
        if (!reply || !reply->has_value()) ::_exit(3);
        const pid_t host = static_cast<pid_t>(child->pid());
        ::kill(host, SIGSTOP);
        // Waiting with WUNTRACED returns once the stop has taken effect. Without it the parent
        // could end while the host was still running, and the test would not cover a stopped one.
        int raw = 0;
        ::waitpid(host, &raw, WUNTRACED);
        (void)!::write(report[1], &host, sizeof host);
        ::_exit(0);  // as a crash ends it: nothing kills the child on the way out
    }
    ::close(report[1]);
    pid_t host = 0;
    // This process closed its own write end first; while it held one, the read could not see the
    // end of the pipe if the parent ended without reporting.
    const bool reported = ::read(report[0], &host, sizeof host) == static_cast<ssize_t>(sizeof host);
    int raw = 0;
    ::waitpid(parent, &raw, 0);
    // 21 means the host did not start, 22 that the handshake could not be written, 23 that no
    // reply came, and 29 that the parent itself did not exit normally.
    if (!reported) return 20 + (WIFEXITED(raw) ? WEXITSTATUS(raw) : 9);
    // The parent is reaped, so the system has dealt with its end: the host is dying by now, or it
    // was left stopped and would stay so.
    if (!being_killed(host)) {
        ::kill(host, SIGKILL);
        ::waitpid(host, &raw, 0);
        // The host is killed and reaped before this return, so a failing test leaves no stopped
        // process behind.
        return 30;
    }
    // Possible because the host became this process's child when its parent ended. This wait also
    // blocks until a kill that was still pending has taken effect.
    if (::waitpid(host, &raw, 0) != host) return 31;
    // 32 means that the host ended, but by a normal exit or another signal.
    return WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL ? 0 : 32;
}

TEST(HostProcess, AStoppedHostEndsWithTheProgramThatStartedIt) {
    const pid_t keeper = ::fork();
    ASSERT_GE(keeper, 0);
    // _exit keeps the forked copy from going on with the remaining tests or running the test
    // program's exit handlers.
    if (keeper == 0) ::_exit(host_ends_with_its_stopped_parent());
    int raw = 0;
    ASSERT_EQ(::waitpid(keeper, &raw, 0), keeper);
    ASSERT_TRUE(WIFEXITED(raw));
    // The exit code names the step that failed; see the returns of the function above.
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "30: the stopped host outlived its parent";
}

// 2 is kept apart from the 1 of a broken stream, so the caller can tell a refused command line
// from a failure while serving.
TEST(HostProcess, ABadCommandLineEndsWithTwoAndPrintsNothing) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--log-level", "INFO"}, {"--attempt", "-1"}, {"--bogus"}, {"--run-id"}}) {
        SCOPED_TRACE(args.front());
        Host host(args, TAMSEL_HOST_PROGRAM);
        // Read before finish() closes the input, so this returns only if the host exits by itself
        // without waiting for requests.
        const std::string out = host.rest_of_stdout();
        const auto [code, err] = host.finish();
        EXPECT_EQ(code, 2);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
    }
}

// The self-check prints its findings on standard output and exits. Its verdict follows the CPU
// provider: in the first row DirectML is unavailable and the check still passes with 0, while in
// the others the CPU provider is unavailable too and the code is 1.
TEST(HostSelfCheck, LinesAndExitCodes) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> lines;  // a line ending in "(" is compared up to there
        int code;
        // Also makes the row run the copied program, since the original has a library within
        // reach.
        bool without_environment = false;  // TAMSEL_ORT_DYLIB unset for the host
    };
    const Row rows[] = {
        {"a good library",
         {"--self-check", "--dylib", runtime_library()},
         {"library: " + runtime_library(), "telemetry: off", "provider cpu: ok",
          "provider directml: unavailable (", "self-check: ok"},
         0},
        {"a missing library",
         {"--dylib", "/nonexistent/libonnxruntime.so.1", "--self-check"},
         {"library: /nonexistent/libonnxruntime.so.1 (", "telemetry: off", "provider cpu: unavailable (",
          "provider directml: unavailable (", "self-check: FAILED"},
         1},
        {"a relative library",
         {"--self-check", "--dylib", "libonnxruntime.so.1"},
         {"library: libonnxruntime.so.1 (", "telemetry: off", "provider cpu: unavailable (",
          "provider directml: unavailable (", "self-check: FAILED"},
         1},
        // Nothing given, nothing in the environment, no library beside the program or in its
        // installation's lib/tamsel (the build folder has one, so a copy runs elsewhere).
        {"no library configured",
         {"--self-check"},
         {"library: none configured", "telemetry: off", "provider cpu: unavailable (",
          "provider directml: unavailable (", "self-check: FAILED"},
         1,
         true},
    };
    platform::testing::TempFolder elsewhere;
    // The copy sits in a bin folder of its own, so both the folder beside it and the lib/tamsel
    // next to bin lie inside the temporary folder, where no library exists.
    std::filesystem::create_directories(elsewhere.path() / "bin");
    const std::filesystem::path copy = elsewhere.path() / "bin" / "tamsel-inference-host";
    std::filesystem::copy_file(TAMSEL_HOST_PROGRAM, copy);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string saved = runtime_library();
        // The host inherits the environment at its start, so the variable has to be gone before
        // the constructor runs. It can be put back straight after, because by then the process has
        // been started.
        if (row.without_environment) ::unsetenv("TAMSEL_ORT_DYLIB");
        const std::string program = row.without_environment ? copy.string() : std::string(TAMSEL_HOST_PROGRAM);
        Host host(row.args, program.c_str());
        if (row.without_environment && !saved.empty()) ::setenv("TAMSEL_ORT_DYLIB", saved.c_str(), 1);
        const std::string out = host.rest_of_stdout();
        const auto [code, err] = host.finish();
        EXPECT_EQ(code, row.code) << out;
        EXPECT_EQ(err, "");
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < out.size();) {
            const std::size_t end = out.find('\n', at);
            lines.push_back(out.substr(at, end - at));
            at = end == std::string::npos ? out.size() : end + 1;
        }
        // Must stop the test on a mismatch: the loop below uses one index for both lists.
        ASSERT_EQ(lines.size(), row.lines.size()) << out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& want = row.lines[i];
            // The text in the brackets is the reason, which is not fixed here: "provider directml:
            // unavailable (" accepts whatever follows, while "telemetry: off" must match in full.
            if (want.ends_with('('))
                EXPECT_EQ(lines[i].substr(0, want.size()), want);
            else
                EXPECT_EQ(lines[i], want);
        }
    }
}

}  // namespace
}  // namespace tamsel::inference_host
