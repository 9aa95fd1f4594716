// The desktop's pipe client driving the real host program over real pipes, with the stand-in models.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "stand_in_models.hpp"
#include "tamsel/inference/host_client.hpp"
#include "tamsel/inference/manifest_source.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::inference_host {
namespace {

namespace inf = tamsel::inference;

using testing::read_model;

std::string runtime_library() {
    const char* path = std::getenv("TAMSEL_ORT_DYLIB");
    return path != nullptr ? path : "";
}

inf::HostClient real_client() {
    return inf::HostClient(inf::HostClientConfig{
        .program = TAMSEL_STAND_IN_HOST_PROGRAM,
        // The log arguments come from the desktop's logging session, which these tests do not start.
        .fixed_args = {"--dylib", runtime_library(), "--run-id", "run-1", "--log-level", "info"},
        .clock = nullptr,
        .timeouts = {}});
}

inf::VerifiedModel classifier() {
    auto bytes = read_model("classifier-384.onnx");
    auto verified = inf::verify_model_bytes(inf::pinned_to(inf::marqo_manifest(), bytes), bytes);
    if (!verified) std::abort();
    return std::move(verified).value();
}

std::string text_of(const inf::RemoteFailure& failure) {
    if (const auto* error = std::get_if<inf::HostClientError>(&failure)) return error->message;
    return "ErrorReply: " + std::get<inf::response::ErrorReply>(failure).message;
}

const std::vector<float> kPlanes(3 * 384 * 384, 0.5F);

// Until the process is a zombie waiting for its parent, or gone.
void wait_until_ended(pid_t pid) {
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return;
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z') return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(ClientWithHost, OpensRunsAndClosesSessionsAndRelaysTheHostsRecords) {
    observe::CaptureSink events;
    inf::HostClient client = real_client();
    auto opened = client.open_image_session(classifier(), inf::ExecutionProvider::Cpu);
    ASSERT_TRUE(opened) << text_of(opened.error());
    std::optional<inf::RemoteImageSession> image(std::move(opened).value());
    auto output = image->run(imaging::ImageTensor{kPlanes, {1, 3, 384, 384}});
    ASSERT_TRUE(output) << text_of(output.error());
    EXPECT_EQ(output->shape, (std::vector<std::uint64_t>{1, 2}));

    auto opened_text = client.open_text_session(read_model("text-encoder.onnx"), inf::ExecutionProvider::Cpu);
    ASSERT_TRUE(opened_text) << text_of(opened_text.error());
    std::optional<inf::RemoteTextSession> text(std::move(opened_text).value());
    EXPECT_EQ(text->handle(), 2u);
    auto inputs = inf::make_text_inputs({101, 7, 102}, {1, 1, 1}, {0, 0, 0});
    auto embedded = text->run(*inputs);
    ASSERT_TRUE(embedded) << text_of(embedded.error());
    EXPECT_EQ(embedded->shape, (std::vector<std::uint64_t>{1, 3, 384}));

    // An answer of the host's own is handed on and the host keeps running.
    auto wrong = image->run(imaging::ImageTensor{std::vector<float>(3 * 64), {1, 3, 8, 8}});
    ASSERT_FALSE(wrong);
    ASSERT_TRUE(std::holds_alternative<inf::response::ErrorReply>(wrong.error()));
    EXPECT_EQ(std::get<inf::response::ErrorReply>(wrong.error()).kind, inf::ErrorReplyKind::RunFailed);
    EXPECT_TRUE(image->run(imaging::ImageTensor{kPlanes, {1, 3, 384, 384}}));

    // Replaced, or dropped while the text session still holds the host: closed there, so running
    // its handle now is refused by the host itself.
    auto host = image->host();
    const auto refused = [&](std::uint32_t handle) {
        auto answer = host->request(inf::request::RunImage{handle, {kPlanes, {1, 3, 384, 384}}},
                                    std::chrono::seconds(30));
        return answer && *answer == inf::Response(inf::response::ErrorReply{
                                        inf::ErrorReplyKind::BadRequest, {}, "no such image session"});
    };
    auto replacement = client.open_image_session(classifier(), inf::ExecutionProvider::Cpu);
    ASSERT_TRUE(replacement);
    const std::uint32_t replaced = image->handle();
    *image = std::move(replacement).value();
    EXPECT_TRUE(refused(replaced));
    EXPECT_TRUE(image->run(imaging::ImageTensor{kPlanes, {1, 3, 384, 384}}));
    const std::uint32_t dropped = image->handle();
    image.reset();
    EXPECT_TRUE(refused(dropped));
    EXPECT_EQ(client.failure_generation(), 0u);
    EXPECT_EQ(client.attempts(), 1u);

    // The host's records arrive through the relay as the same events, marked with its attempt; the
    // last holder letting the host go waits for the relay to finish.
    host.reset();
    text.reset();
    const auto loaded = events.last("helper.model_loaded");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->origin, "1");
    EXPECT_EQ(events.count("helper.started"), 1u);
}

TEST(ClientWithHost, AHostKilledMidRunIsReportedAndTheNextUseStartsAttemptTwo) {
    observe::CaptureSink events;
    inf::HostClient client = real_client();
    auto image = client.open_image_session(classifier(), inf::ExecutionProvider::Cpu);
    ASSERT_TRUE(image) << text_of(image.error());
    ASSERT_EQ(::kill(static_cast<pid_t>(image->host()->pid()), SIGKILL), 0);
    auto run = image->run(imaging::ImageTensor{kPlanes, {1, 3, 384, 384}});
    ASSERT_FALSE(run);
    const std::string error = text_of(run.error());
    // Depending on when the death is seen: by the reader at the end of the stream, or by the writer.
    EXPECT_TRUE(error == "malformed frame: the helper closed the pipe" ||
                error == "the inference helper is not running" ||
                error == "the inference helper's input pipe is closed")
        << error;
    EXPECT_EQ(client.failure_generation(), 1u);
    image = client.open_image_session(classifier(), inf::ExecutionProvider::Cpu);
    ASSERT_TRUE(image) << text_of(image.error());
    EXPECT_EQ(image->host()->attempt(), 2u);
    EXPECT_TRUE(image->run(imaging::ImageTensor{kPlanes, {1, 3, 384, 384}}));
    const auto exit = events.last("helper.exit");
    ASSERT_TRUE(exit);
    EXPECT_NE(exit->msg.find("helper#1 exited"), std::string::npos) << exit->msg;
}

// For the hosts started meanwhile: in a sanitizer build the host's own handler would turn SIGSEGV
// into its report and an abort; the signal is left to end the host as it would end any program.
class SegvLeftToTheSystem {
public:
    SegvLeftToTheSystem() {
        if (const char* options = std::getenv("ASAN_OPTIONS")) m_before = options;
        const std::string options = m_before ? *m_before + ":handle_segv=0" : "handle_segv=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    ~SegvLeftToTheSystem() {
        if (m_before)
            ::setenv("ASAN_OPTIONS", m_before->c_str(), 1);
        else
            ::unsetenv("ASAN_OPTIONS");
    }
    SegvLeftToTheSystem(const SegvLeftToTheSystem&) = delete;
    SegvLeftToTheSystem& operator=(const SegvLeftToTheSystem&) = delete;

private:
    std::optional<std::string> m_before;
};

TEST(ClientWithHost, AHostEndedByASignalIsRecordedWithTheSignalNotAsAnExitCode) {
    // A crash is expected here: no core file for it.
    const rlimit no_core{0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
    const SegvLeftToTheSystem segv;
    struct Row {
        int signal;
        const char* code;  // 128 + the signal, as a shell reports it
        const char* cause;
    };
    const Row rows[] = {
        {SIGKILL, "helper#1 exited code=0x00000089 after ", R"( s ("helper/exited#9: SIGKILL"))"},
        {SIGSEGV, "helper#1 exited code=0x0000008b after ", R"( s ("helper/exited#11: SIGSEGV"))"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.signal);
        observe::CaptureSink events;
        {
            inf::HostClient client = real_client();
            auto host = client.ensure_host();
            ASSERT_TRUE(host) << host.error().message;
            const auto pid = static_cast<pid_t>((*host)->pid());
            ASSERT_EQ(::kill(pid, row.signal), 0);
            wait_until_ended(pid);
            auto answer = (*host)->request(inf::request::CloseSession{1}, std::chrono::milliseconds(60'000));
            ASSERT_FALSE(answer);
        }  // the failed request has reaped the host and recorded its end
        const auto exit = events.last("helper.exit");
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->msg.rfind(row.code, 0), 0u) << exit->msg;
        EXPECT_TRUE(exit->msg.ends_with(row.cause)) << exit->msg;
    }
}

}  // namespace
}  // namespace tamsel::inference_host
