// The pipe client against hosts that misbehave on purpose: each failure is reported with its text,
// stops that host, and the next use starts the next attempt.

#include "tamsel/inference/host_client.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tamsel/core/testing/words.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/descriptor_limits.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::inference {
namespace {

using namespace std::chrono_literals;

// Short enough that a hanging host does not hold the suite up; the hosts here never answer late.
constexpr HostTimeouts kQuick{.handshake = 2'000ms, .open = 2'000ms, .run = 300ms, .close = 300ms};

HostClient fake_client(std::string mode, HostTimeouts timeouts = kQuick) {
    return HostClient(HostClientConfig{.program = TAMSEL_FAKE_HOST_PROGRAM,
                                       .fixed_args = {std::move(mode)},
                                       .clock = std::make_shared<platform::testing::FakeClock>(),
                                       .timeouts = timeouts});
}

std::string text_of(const RemoteFailure& failure) {
    if (const auto* error = std::get_if<HostClientError>(&failure)) return error->message;
    return "ErrorReply: " + std::get<response::ErrorReply>(failure).message;
}

const std::vector<std::uint8_t> kModel{1, 2, 3};

TEST(HostClient, EachFailureOfAHostIsReportedStopsItAndTheNextUseStartsAnother) {
    struct Row {
        const char* name;
        const char* mode;
        std::string error;  // of the first request after the handshake
    };
    const Row rows[] = {
        {"no answer in time", "hang", "the inference helper timed out"},
        {"a body that does not decode", "garbage-frame", "malformed frame: unknown response tag"},
        {"a frame announced larger than it is", "garbage", "the inference helper timed out"},
        {"a length of 4 GB", "huge", "frame of 4294967295 bytes exceeds the limit"},
        {"death in the middle of a frame", "die-mid-frame", "pipe error: the stream ended inside a frame"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        observe::CaptureSink events;
        HostClient client = fake_client(row.mode);
        auto session = client.open_text_session(kModel, ExecutionProvider::Cpu);
        ASSERT_FALSE(session);
        EXPECT_EQ(text_of(session.error()), row.error);
        EXPECT_EQ(client.failure_generation(), 1u);
        EXPECT_EQ(events.count("helper.exit"), 1u);
        auto next = client.ensure_host();
        ASSERT_TRUE(next) << next.error().message;
        EXPECT_EQ((*next)->attempt(), 2u);
        EXPECT_EQ(client.attempts(), 2u);
    }
}

TEST(HostClient, AHandshakeAnsweredWithAckIsRefused) {
    observe::CaptureSink events;
    HostClient client = fake_client("ack-handshake");
    auto host = client.ensure_host();
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error().message, "the inference helper speaks another protocol version");
    const auto exit = events.last("helper.exit");
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->msg,
              R"(helper#1 exited code=0x00000089 after 0 s ("helper/killed_after_failure#9: SIGKILL"))");
    EXPECT_EQ(client.failure_generation(), 1u);

    HostClient silent = fake_client("no-handshake", HostTimeouts{.handshake = 300ms});
    auto timed_out = silent.ensure_host();
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().message, "the inference helper timed out");
}

TEST(HostClient, AWrongKindOfAnswerStopsTheHost) {
    HostClient client = fake_client("ack");
    auto session = client.open_text_session(kModel, ExecutionProvider::Cpu);
    ASSERT_TRUE(session) << text_of(session.error());
    EXPECT_EQ(session->handle(), 1u);
    auto second = client.open_text_session(kModel, ExecutionProvider::Cpu);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->handle(), 2u) << "handles count up on one host";
    auto inputs = make_text_inputs({1}, {1}, {0});
    auto run = session->run(*inputs);
    ASSERT_FALSE(run);
    EXPECT_EQ(text_of(run.error()), "unexpected helper response");
    auto after = second->run(*inputs);
    ASSERT_FALSE(after);
    EXPECT_EQ(text_of(after.error()), "the inference helper is not running");
    auto fresh = client.open_text_session(kModel, ExecutionProvider::Cpu);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->host()->attempt(), 2u);
    EXPECT_EQ(fresh->handle(), 1u) << "a new host starts its handles at 1";
}

TEST(HostClient, AHostKilledWhileARequestWaitsIsNoticedAtOnce) {
    // The run timeout is long: the answer must come from the closed pipe, not from the clock. The
    // host is killed once it has the request: killed earlier, the request would rightly find it
    // stopped already.
    observe::CaptureSink events;
    HostClient client = fake_client("hang-told", HostTimeouts{.handshake = 2'000ms, .open = 60'000ms});
    auto host = client.ensure_host();
    ASSERT_TRUE(host);
    const pid_t pid = static_cast<pid_t>((*host)->pid());
    std::thread killer([pid, &events] {
        while (events.count("helper.raw") == 0) std::this_thread::sleep_for(1ms);
        ::kill(pid, SIGKILL);
    });
    auto answer = (*host)->request(request::CloseSession{1}, 60'000ms);
    killer.join();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "malformed frame: the helper closed the pipe");
    EXPECT_TRUE((*host)->stopped());
}

// What a host's end is recorded as: one that ends by itself reads "exited", with how it ended, even
// while the system is still tearing it down as its pipes close; one this client kills reads
// "killed_after_failure".
TEST(HostClient, TheExitRecordTellsAHostThatEndedByItselfFromOneThatWasKilled) {
    struct Row {
        const char* name;
        const char* mode;
        const char* cause;
        const char* exit_code;
    };
    const Row rows[] = {
        {"killed from outside, gone a while after its pipes closed", "close-pipes-then-sigkill",
         "helper/exited#9: SIGKILL", "0x00000089"},
        {"exited, gone a while after its pipes closed", "close-pipes-then-exit", "helper/exited",
         "0x00000003"},
        {"closed its pipes and stayed", "close-pipes-then-stay", "helper/killed_after_failure#9: SIGKILL",
         "0x00000089"},
        {"no answer in time", "hang", "helper/killed_after_failure#9: SIGKILL", "0x00000089"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        observe::CaptureSink events;
        HostClient client = fake_client(row.mode);
        auto session = client.open_text_session(kModel, ExecutionProvider::Cpu);
        ASSERT_FALSE(session);
        const auto exit = events.last("helper.exit");
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->fields.at("cause").as_text(), row.cause);
        EXPECT_EQ(exit->fields.at("exit_code").as_text(), row.exit_code);
        EXPECT_EQ(events.count("helper.exit"), 1u);
    }
}

TEST(HostClient, TwentyOutsideKillsAllReadExited) {
    for (int kill = 0; kill < 20; ++kill) {
        SCOPED_TRACE(kill);
        observe::CaptureSink events;
        HostClient client = fake_client("hang", HostTimeouts{.handshake = 2'000ms, .open = 60'000ms});
        auto host = client.ensure_host();
        ASSERT_TRUE(host) << host.error().message;
        const pid_t pid = static_cast<pid_t>((*host)->pid());
        std::thread killer([pid] { ::kill(pid, SIGKILL); });
        auto answer = (*host)->request(request::CloseSession{1}, 60'000ms);
        killer.join();
        ASSERT_FALSE(answer);
        const auto exit = events.last("helper.exit");
        ASSERT_TRUE(exit) << answer.error().message;
        EXPECT_EQ(exit->fields.at("cause").as_text(), "helper/exited#9: SIGKILL");
    }
}

// A caller told that the host is not running can rely on its end being recorded: also when the reader
// saw the end before anyone stopped the host, and when another caller is still stopping it.
TEST(HostClient, ARequestOnAHostThatEndedFindsItsEndRecorded) {
    {
        SCOPED_TRACE("killed from outside, noticed by the reader only");
        observe::CaptureSink events;
        HostClient client = fake_client("hang");
        auto host = client.ensure_host();
        ASSERT_TRUE(host) << host.error().message;
        ::kill(static_cast<pid_t>((*host)->pid()), SIGKILL);
        while (!(*host)->stopped()) std::this_thread::sleep_for(1ms);
        auto answer = (*host)->request(request::CloseSession{1}, 2'000ms);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, "the inference helper is not running");
        const auto exit = events.last("helper.exit");
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->fields.at("cause").as_text(), "helper/exited#9: SIGKILL");
        EXPECT_EQ(client.failure_generation(), 1u);
    }
    {
        SCOPED_TRACE("being stopped by the request that saw its pipes close");
        observe::CaptureSink events;
        // The host stays after closing its pipes: the failed request waits a while before it kills it.
        HostClient client = fake_client("close-pipes-then-stay");
        auto host = client.ensure_host();
        ASSERT_TRUE(host) << host.error().message;
        std::optional<Result<Response, HostClientError>> first;
        std::thread failing([&] { first.emplace((*host)->request(request::CloseSession{1}, 60'000ms)); });
        while (!(*host)->stopped()) std::this_thread::sleep_for(1ms);
        auto answer = (*host)->request(request::CloseSession{2}, 2'000ms);
        const auto exit = events.last("helper.exit");
        failing.join();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, "the inference helper is not running");
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->fields.at("cause").as_text(), "helper/killed_after_failure#9: SIGKILL");
        ASSERT_FALSE(*first);
        EXPECT_EQ(first->error().message, "malformed frame: the helper closed the pipe");
        EXPECT_EQ(events.count("helper.exit"), 1u);
    }
}

TEST(HostClient, ARunThatGetsNoAnswerInItsOwnTimeOutFailsAndStopsTheHost) {
    // Opening may take a minute, a run 300 ms; the host would answer each run after 3 s.
    const HostTimeouts timeouts{.handshake = 2'000ms, .open = 60'000ms, .run = 300ms, .close = 300ms};
    const VerifiedModel image_model{.model = ImageModel::Marqo, .bytes = kModel, .digest = {}};
    struct Row {
        const char* name;
        bool image;
    };
    for (const Row row : {Row{"image run", true}, Row{"text run", false}}) {
        SCOPED_TRACE(row.name);
        observe::CaptureSink events;
        HostClient client = fake_client("late-run", timeouts);
        std::optional<Result<OutputTensor, RemoteFailure>> run;
        std::shared_ptr<HostProcess> host;
        if (row.image) {
            auto session = client.open_image_session(image_model, ExecutionProvider::Cpu);
            ASSERT_TRUE(session) << text_of(session.error());
            host = session->host();
            run.emplace(session->run(imaging::ImageTensor{std::vector<float>(4, 0.5F), {1, 1, 2, 2}}));
        } else {
            auto session = client.open_text_session(kModel, ExecutionProvider::Cpu);
            ASSERT_TRUE(session) << text_of(session.error());
            host = session->host();
            auto inputs = make_text_inputs({1}, {1}, {0});
            run.emplace(session->run(*inputs));
        }
        ASSERT_FALSE(*run);
        EXPECT_EQ(text_of(run->error()), "the inference helper timed out");
        EXPECT_TRUE(host->stopped());
        EXPECT_EQ(client.failure_generation(), 1u);
        EXPECT_EQ(events.count("helper.exit"), 1u);
    }
}

TEST(HostClient, AHostStartedByAThreadThatHasEndedKeepsRunning) {
    // The host asks to end with its parent, which Linux takes to be the thread that started it.
    HostClient client = fake_client("ack");
    std::optional<Result<std::shared_ptr<HostProcess>, HostClientError>> host;
    pid_t starter_tid = 0;
    std::thread starter([&] {
        starter_tid = ::gettid();
        host.emplace(client.ensure_host());
    });
    starter.join();
    ASSERT_TRUE(*host) << (*host).error().message;
    // Gone from the task list once the system has finished with the thread's end, which is when it
    // would signal a child that asked to end with it.
    const std::string task = "/proc/self/task/" + std::to_string(starter_tid);
    while (std::filesystem::exists(task)) std::this_thread::sleep_for(1ms);
    auto answer = (**host)->request(request::CloseSession{1}, 2'000ms);
    EXPECT_TRUE(answer) << "the host ended with the thread that started it";
    EXPECT_FALSE((**host)->stopped());
}

TEST(HostClient, AProgramThatCannotStartIsReported) {
    HostClient client(HostClientConfig{
        .program = "/nonexistent/tamsel-inference-host", .fixed_args = {}, .clock = nullptr, .timeouts = {}});
    auto host = client.ensure_host();
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error().code, HostClientError::Code::StartFailed);
    EXPECT_EQ(host.error().message.rfind("could not start the inference helper: ", 0), 0u)
        << host.error().message;
}

// The host is ours and holds as many descriptors as the program that starts it: it keeps the raised
// open-file limit that programs not ours do not get.
TEST(HostClient, TheHostKeepsTheRaisedOpenFileLimit) {
    const auto after_raise = platform::testing::lowered_then_raised_descriptor_limit();
    if (!after_raise) GTEST_SKIP() << "the hard limit leaves no room to lower the soft one";
    platform::testing::TempFolder folder;
    const auto limits = folder.path() / "limits";
    const auto stand_in = folder.path() / "host.sh";
    // It reports and ends before the handshake.
    std::ofstream(stand_in) << "#!/bin/sh\n" << platform::testing::shell_writes_its_limits(limits) << "\n";
    std::filesystem::permissions(stand_in, std::filesystem::perms::owner_all);
    HostClient client(HostClientConfig{.program = stand_in, .fixed_args = {}, .clock = nullptr, .timeouts = kQuick});
    EXPECT_FALSE(client.ensure_host());
    std::ifstream in(limits);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(platform::testing::open_file_limits_in(text), after_raise->raised) << text;
}

TEST(InferenceHostPath, BesideTheProgramWhenItExists) {
    platform::testing::TempFolder folder;
    const auto program = folder.path() / "tamsel-desktop";
    EXPECT_EQ(inference_host_path(program), std::nullopt);
    { std::ofstream(folder.path() / kHostProgramName) << "x"; }
    EXPECT_EQ(inference_host_path(program), folder.path() / kHostProgramName);
    EXPECT_EQ(inference_host_path("tamsel-desktop"), std::nullopt) << "no folder";
}

TEST(HostClientWords, CodesRoundTrip) {
    core::testing::expect_words_in_order<HostClientError::Code>(
        {"start_failed", "pipe_threads", "protocol_version", "not_running", "input_closed", "timed_out",
         "stopped_answering", "unexpected_response", "pipe"});
}

}  // namespace
}  // namespace tamsel::inference
