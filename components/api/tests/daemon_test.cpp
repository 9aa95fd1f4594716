/*
 * Builds whole daemons in temporary folders and checks what build_daemon creates, in which order
 * it fails, and what it releases. DaemonPorts lets a test supply the DNS start, the decision
 * bodies and the model manager, or leave them out. Further tests cover where inference is placed,
 * how settings reach the control side, and that the control side and the HTTP side share their
 * pairing and pause state.
 */
#include "tamsel/api/daemon.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>

#include "flow_fixture.hpp"
#include "service_fixture.hpp"
#include "tamsel/api/service_control.hpp"
#include "tamsel/api/sessions.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::api {
namespace {

// Port 0 lets tests run side by side without fighting over a fixed port, and in-process inference
// keeps the build from looking for a helper program.
DaemonConfig config_in(const std::filesystem::path& data_dir) {
    DaemonConfig config;
    config.data_dir = data_dir;
    config.bind = SocketAddress{"127.0.0.1", 0, false};
    config.inference_host = InferenceInProcess{};
    return config;
}

TEST(BuildDaemon, MakesTheDataFolderAndTheStoreAndHandsThePortsWhatTheyNeed) {
    platform::testing::TempFolder folder;
    const DaemonConfig config = config_in(folder.path() / "nested" / "data");
    // Declared outside the inner block because the stop function writes to it when the daemon is
    // destroyed, at the end of that block.
    bool dns_stopped = false;
    std::filesystem::path models;
    DaemonPorts ports;
    // Starting DNS yields the function that stops it again; the daemon keeps this and calls it at
    // the end of its life.
    ports.start_dns = [&]() -> Result<std::function<void()>, std::string> {
        return std::function<void()>([&] { dns_stopped = true; });
    };
    // By the time the bodies are made the store has to exist, since they are handed it through the
    // parts.
    ports.make_bodies = [&](const DaemonParts& parts) -> std::shared_ptr<ServiceBodies> {
        models = parts.models_dir;
        EXPECT_TRUE(parts.store != nullptr);
        return std::make_shared<testing::RecordingBodies>();
    };
    {
        auto daemon = build_daemon(config, ports);
        ASSERT_TRUE(daemon.has_value()) << to_string(daemon.error());
        EXPECT_TRUE(std::filesystem::exists(database_path(config.data_dir)));
        EXPECT_EQ(models, config.data_dir / "models");
        EXPECT_EQ(daemon->placement, InferencePlacement{InProcessPlacement{}});
        ASSERT_TRUE(daemon->handle.state != nullptr);
        EXPECT_TRUE(daemon->store->checkout_connection().has_value());

        // The built service serves.
        auto thread = spawn_http_thread(daemon->handle, config.bind);
        ASSERT_TRUE(thread.has_value());
        EXPECT_NE(thread->address.port, 0);
        stop_http_thread(*thread);
        // Stopping the HTTP thread is not the end of the daemon: DNS runs on until the daemon
        // itself goes.
        EXPECT_FALSE(dns_stopped);
    }
    EXPECT_TRUE(dns_stopped);
}

TEST(BuildDaemon, RaisesTheOpenFileLimitToTheHardOneAndRecordsItOnce) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The test needs a finite hard limit to compare with, and one above 512 so that there is
    // something to raise.
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max <= 512)
        GTEST_SKIP() << "no finite hard limit above 512";
    limit.rlim_cur = 512;  // a desktop session's soft limit is often far below its hard one
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    observe::CaptureSink events;
    platform::testing::TempFolder folder;
    // The limit belongs to the process, not to a daemon. The first build raises it from 512; the
    // second finds it at the hard limit already and so records nothing.
    for (const char* name : {"first", "again"}) {
        SCOPED_TRACE(name);
        auto daemon = build_daemon(config_in(folder.path() / name), DaemonPorts{});
        ASSERT_TRUE(daemon.has_value()) << to_string(daemon.error());
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
    }
    EXPECT_EQ(events.count("app.descriptor_limit"), 1u);
    const auto recorded = events.last("app.descriptor_limit");
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->fields.at("before").as_int(), 512u);
    // limit was read again after the last build, so rlim_max is the current hard limit.
    EXPECT_EQ(recorded->fields.at("after").as_int(), static_cast<std::uint64_t>(limit.rlim_max));
}

TEST(BuildDaemon, StartFailuresInOrder) {
    platform::testing::TempFolder folder;
    DaemonPorts ports;
    ports.start_dns = []() -> Result<std::function<void()>, std::string> {
        return fail(std::string("no resolver"));
    };
    // DNS is started before the data folder is made, so this failure is met first.
    const auto dns = build_daemon(config_in(folder.path()), ports);
    ASSERT_FALSE(dns.has_value());
    EXPECT_EQ(to_string(dns.error()), "could not start the DNS transport: no resolver");

    // A file where the data folder should be; the DNS transport that was started is released.
    { std::ofstream(folder.file("blocked")) << "x"; }
    bool stopped = false;
    ports.start_dns = [&]() -> Result<std::function<void()>, std::string> {
        return std::function<void()>([&] { stopped = true; });
    };
    // The path runs through a regular file, so creating the folder has to fail, whatever the
    // user's rights are.
    const auto data = build_daemon(config_in(folder.path() / "blocked" / "data"), ports);
    ASSERT_FALSE(data.has_value());
    EXPECT_EQ(data.error().kind, DaemonStartError::Kind::CreateDataDir);
    // Only the start of the text is fixed; the rest depends on the cause of the failure.
    EXPECT_TRUE(to_string(data.error()).starts_with("could not create the data directory: "));
    // No daemon was returned whose destruction could stop DNS, so build_daemon has to do it on its
    // way out.
    EXPECT_TRUE(stopped);
}

TEST(BuildDaemon, TheStoreIsShownUnderTheConfigurationFolderOrAsItsOwnWhenItLiesElsewhere) {
    platform::testing::TempFolder folder;
    const struct Row {
        const char* name;
        std::filesystem::path data_dir;
        const char* shown;
    } rows[] = {
        {"under the configuration folder", folder.path() / "config" / "data", "{config}/data/tamsel.sqlite3"},
        {"elsewhere", folder.path() / "elsewhere", "{config}/tamsel.sqlite3"},
    };
    // Under the configuration folder the shown path keeps its subfolders. Elsewhere just the file
    // name is shown after {config}, so the real folder does not appear.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DaemonPorts ports;
        ports.config_dir = folder.path() / "config";
        auto daemon = build_daemon(config_in(row.data_dir), ports);
        ASSERT_TRUE(daemon.has_value()) << to_string(daemon.error());
        EXPECT_EQ(daemon->faults->store().display, row.shown);
    }
}

TEST(SettleInference, PlacementByConfigurationAndProgramFolder) {
    observe::CaptureSink events;
    platform::testing::TempFolder folder;
    DaemonConfig config = config_in(folder.path());
    config.inference_host = InferenceDefault{};
    const auto program = folder.path() / "tamsel-desktop";

    // The default looks for a helper beside the program. None is there yet, so inference stays in
    // process, and an event records that.
    EXPECT_EQ(settle_inference(config, program), InferencePlacement{InProcessPlacement{}});
    EXPECT_EQ(events.count("daemon.inference_in_process"), 1u);

    // Only this platform's name counts.
    { std::ofstream(folder.file("tamsel-inference-host.exe")) << "x"; }
    EXPECT_EQ(settle_inference(config, program), InferencePlacement{InProcessPlacement{}});
    { std::ofstream(folder.file("tamsel-inference-host")) << "x"; }
    config.ort_dylib = "/opt/ort/lib.so";
    // The helper is a separate program, so the library's path reaches it as arguments: "--dylib"
    // followed by the path.
    EXPECT_EQ(settle_inference(config, program),
              InferencePlacement(HelperPlacement{folder.path() / "tamsel-inference-host",
                                                 {"--dylib", "/opt/ort/lib.so"}}));
    EXPECT_EQ(events.count("daemon.inference_helper"), 1u);

    // In-process wins even with the helper beside the program.
    config.inference_host = InferenceInProcess{};
    // In process there is no command line, and the library's path travels in the placement itself.
    EXPECT_EQ(settle_inference(config, program), InferencePlacement{InProcessPlacement{config.ort_dylib}});

    config.inference_host = InferencePath{"/elsewhere/host"};
    config.ort_dylib.reset();
    // A configured path is taken as given: nothing was created at /elsewhere/host. With the
    // library reset, the argument list is empty.
    EXPECT_EQ(settle_inference(config, program), InferencePlacement(HelperPlacement{"/elsewhere/host", {}}));

    config.inference_host = InferenceDefault{};
    // Without the program's own path there is no folder to search, which has its own event, apart
    // from a helper that was looked for and not found.
    EXPECT_EQ(settle_inference(config, std::nullopt), InferencePlacement{InProcessPlacement{}});
    EXPECT_EQ(events.count("daemon.helper_path_unknown"), 1u);
}

}  // namespace
}  // namespace tamsel::api

namespace tamsel::api {
namespace {

TEST(BuildDaemon, TheControlSideReadsTheSettingsAndDrivesTheModelManager) {
    platform::testing::TempFolder folder;
    const DaemonConfig config = config_in(folder.path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before build_daemon reads it.
    std::ofstream(folder.path() / "settings.json")
        << R"({"version": 1, "resolver": "off", "show_undecided_images": true})";
    auto models = std::make_shared<testing::FakeModels>();
    DaemonPorts ports;
    ports.make_models = [&](const DaemonParts&) -> std::shared_ptr<ModelManagerPort> { return models; };
    ports.make_bodies = [](const DaemonParts&) -> std::shared_ptr<ServiceBodies> {
        return std::make_shared<testing::RecordingBodies>();
    };
    auto daemon = build_daemon(config, ports);
    ASSERT_TRUE(daemon.has_value()) << to_string(daemon.error());
    ASSERT_TRUE(daemon->control != nullptr);
    // Both values differ from what an unreadable file leaves or could leave: the resolver falls
    // back to AdguardFamily, so Off must have come from the file.
    EXPECT_EQ(daemon->control->resolver(), domain::ResolverChoice::Off);
    EXPECT_TRUE(daemon->control->show_undecided_images());
    // Nobody is paired yet.
    EXPECT_EQ(daemon->control->status().fault()->reason, control::FaultReason::NoBrowser);
    EXPECT_TRUE(daemon->control->connections().empty());

    // Codes come from the service's pairing state, which reports each issue.
    observe::CaptureSink events;
    const protocol::PairingCode any = daemon->control->issue_pairing_code();
    const protocol::PairingCode chosen = daemon->control->issue_pairing_code_for({" Firefox ", "Firefox"});
    EXPECT_EQ(events.count("pair.code_issued_any"), 1u);
    EXPECT_EQ(events.count("pair.code_issued"), 1u);
    EXPECT_NE(any.text(), "000000");
    EXPECT_NE(any, chosen);
    // Issuing the second code does not replace the first: both are pending in the sessions object
    // that the HTTP side uses.
    EXPECT_EQ(daemon->handle.state->sessions->codes->pending(), 2u);

    // The HTTP side's pause test is the control side's pause gate.
    daemon->control->pause(control::PauseChoice::UntilResumed);
    EXPECT_TRUE(daemon->handle.state->bodies->is_paused());
    daemon->control->resume();
    EXPECT_FALSE(daemon->handle.state->bodies->is_paused());

    EXPECT_EQ(daemon->control->listening_port(), std::nullopt);
    auto thread = spawn_http_thread(daemon->handle, config.bind);
    ASSERT_TRUE(thread.has_value());
    // config.bind asks for port 0, so the control side has to report the port that was really
    // bound, and has none to report before the thread starts.
    EXPECT_EQ(daemon->control->listening_port(), std::optional<std::uint16_t>(thread->address.port));
    stop_http_thread(*thread);
}

TEST(BuildDaemon, WithoutAModelManagerProtectionIsOnHold) {
    observe::CaptureSink events;
    platform::testing::TempFolder folder;
    // The JSON breaks off in the middle of a key. That does not stop the start: the settings are
    // reset, an event says so, and the resolver takes its default.
    std::ofstream(folder.path() / "settings.json") << "{\"version\": 1, \"resol";
    auto daemon = build_daemon(config_in(folder.path()), DaemonPorts{});
    ASSERT_TRUE(daemon.has_value());
    EXPECT_EQ(events.count("daemon.settings_reset"), 1u);
    EXPECT_EQ(daemon->control->resolver(), domain::ResolverChoice::AdguardFamily);
    const control::ControlStatus status = daemon->control->status();
    EXPECT_EQ(status.kind(), control::ControlStatus::Kind::OnHold);
    // The missing model manager appears as a fault in the status and not as an error from
    // build_daemon.
    EXPECT_EQ(status.fault()->cause, control::FaultCause::StartFailed);
    EXPECT_TRUE(daemon->control->restart_protection());
    // Built without decision bodies, the service serves and decides nothing.
    ASSERT_TRUE(daemon->handle.state->bodies != nullptr);
    // Not ready and not paused are separate answers: lacking models must not look like a pause
    // chosen by the user.
    EXPECT_FALSE(daemon->handle.state->bodies->models_ready());
    EXPECT_FALSE(daemon->handle.state->bodies->is_paused());
}

TEST(BuildDaemon, ADnsTransportThatCannotBeMadeFailsTheStart) {
    platform::testing::TempFolder folder;
    DaemonPorts ports;
    ports.dns_transport = []() -> Result<std::shared_ptr<dns_filter::DnsTransport>, std::string> {
        return fail(std::string("libcurl is missing"));
    };
    const auto built = build_daemon(config_in(folder.path()), ports);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(to_string(built.error()), "could not start the DNS transport: libcurl is missing");
    // The transport is made before the store, so a failure here leaves no database behind.
    EXPECT_FALSE(std::filesystem::exists(database_path(folder.path())));
}

}  // namespace
}  // namespace tamsel::api
