/*
 * Starts the local service in this process, with its environment given as a map, and checks what
 * the control handle reports: a running service with its port, or a fault with its cause and
 * reason. The service tests keep their data in temporary folders and use captured events to see
 * what a start, a retry or a stop recorded. The last two tests start no service: one maps failure
 * kinds and errors to faults and texts, the other looks for the runtime library among files made
 * for it.
 */
#include "tamsel/desktop/startup/wiring.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::desktop::startup {
namespace {

namespace fs = std::filesystem;
using control::FaultCause;
using control::FaultReason;

// The lookup owns its map, so it stays usable after the caller's values are gone. An absent name
// gives nullopt, while an empty value comes back as an empty string; the cases with an empty
// variable depend on that difference.
platform::EnvironmentLookup environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

// A listening IPv4 loopback socket, held until destroyed; port 0 when it could not be had.
struct HeldPort {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    std::uint16_t port = 0;
    // With wanted 0 the system picks a free port, which getsockname then reads back.
    explicit HeldPort(std::uint16_t wanted = 0) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(wanted);
        socklen_t size = sizeof(address);
        // Stops at the first call that fails and leaves port at 0; the destructor still closes fd.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 1) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~HeldPort() { release(); }
    // Setting fd to -1 keeps the destructor from closing the same number again, which another
    // socket or file may hold by then. port keeps its value, so a test can still compare with it
    // after the release.
    void release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// A host may give out IPv6 sockets and yet have no ::1 address, so the answer rests on the bind.
bool ipv6_loopback_available() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

struct Started {
    std::shared_ptr<LocalServiceStarter> starter;
    std::shared_ptr<control::ControlHandle> handle;
};

// The service over no models and no DNS filter: what the wiring adds is what is tested.
Started start_with(const fs::path& data, std::map<std::string, std::string> env) {
    // emplace keeps a value the case has already set, so these are only defaults: a case with
    // TAMSEL_BIND at [::1]:0 starts there and not on 127.0.0.1.
    env.emplace("TAMSEL_DATA_DIR", data.string());
    env.emplace("TAMSEL_BIND", "127.0.0.1:0");
    auto starter =
        std::make_shared<LocalServiceStarter>(environment(std::move(env)), fs::path(), api::DaemonPorts{});
    return Started{starter, control::ControlHandle::start(starter)};
}

// The running service trains in the background: its trainer's worker passes until the stop.
TEST(ServiceWiring, TheTrainerWorkerRunsWhileTheServiceRuns) {
    platform::testing::TempFolder temp;
    api::DaemonPorts ports;
    ports.personalization.wake_interval = std::chrono::milliseconds(1);
    auto starter = std::make_shared<LocalServiceStarter>(
        environment({{"TAMSEL_DATA_DIR", temp.path().string()}, {"TAMSEL_BIND", "127.0.0.1:0"}}), fs::path(),
        std::move(ports));
    observe::CaptureSink events;
    auto handle = control::ControlHandle::start(starter);
    // Must come before the wait: a service that did not run would make no passes, and the loop
    // below has no time limit.
    ASSERT_TRUE(handle->running());
    // Without feedback every pass finds nothing to learn.
    while (events.count("trainer.pass") < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop_service(*handle);
    const std::size_t passes = events.count("trainer.pass");
    EXPECT_EQ(events.last("trainer.pass")->fields.at("outcome").as_text(), "not_due");
    // Twenty wake intervals of 1 ms: a worker still alive would very likely add a pass in that
    // time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(events.count("trainer.pass"), passes) << "the worker ended with the service";
}

TEST(ServiceWiring, EnvironmentTableGivesTheServiceOrTheFaultWithItsCode) {
    platform::testing::TempFolder temp;
    const bool v6 = ipv6_loopback_available();
    const struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::optional<FaultCause> cause;  // none: the service runs
        std::string text{};
    } cases[] = {
        {"queue with a plus", {{"TAMSEL_QUEUE", "+5"}}, std::nullopt},
        {"queue zero",
         {{"TAMSEL_QUEUE", "0"}},
         FaultCause::ConfigInvalid,
         "the daemon configuration is not valid: TAMSEL_QUEUE must be at least 1"},
        {"queue not a number",
         {{"TAMSEL_QUEUE", "x"}},
         FaultCause::ConfigInvalid,
         "the daemon configuration is not valid: invalid value for TAMSEL_QUEUE: x"},
        {"bind off loopback",
         {{"TAMSEL_BIND", "0.0.0.0:31803"}},
         FaultCause::ConfigInvalid,
         // The record keeps no address.
         "the daemon configuration is not valid: bind address <ip> is not a loopback address"},
        {"quiet seconds zero",
         {{"TAMSEL_HELPER_QUIET_SECS", "0"}},
         FaultCause::ConfigInvalid,
         "the daemon configuration is not valid: invalid value for TAMSEL_HELPER_QUIET_SECS: 0"},
        {"empty inference host",
         {{"TAMSEL_INFERENCE_HOST", ""}},
         FaultCause::ConfigInvalid,
         "the daemon configuration is not valid: invalid value for TAMSEL_INFERENCE_HOST: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        observe::CaptureSink events;
        // Each case gets a data folder named after it, so no case opens a store left by another.
        auto started = start_with(temp.path() / c.name, c.env);
        if (!c.cause) {
            EXPECT_TRUE(started.handle->running());
            // The bind asks for port 0, so there is no fixed number to expect; the handle's port
            // is compared with the one the starter bound.
            EXPECT_EQ(started.handle->listening_port(), started.starter->bound_address()->port);
            EXPECT_EQ(events.count("app.daemon_listening"), 1u);
            stop_service(*started.handle);
            continue;
        }
        EXPECT_FALSE(started.handle->running());
        const auto status = started.handle->status();
        ASSERT_NE(status.fault(), nullptr);
        EXPECT_EQ(status.fault()->cause, *c.cause);
        EXPECT_EQ(status.fault()->reason, FaultReason::Other);
        const auto record = events.last("app.daemon_start_failed");
        ASSERT_TRUE(record.has_value());
        EXPECT_NE(record->msg.find(c.text), std::string::npos) << record->msg;
    }
    // Skipped where ::1 cannot be bound. The address is given in brackets, as [::1]:0, and
    // reported without them.
    if (v6) {
        auto started = start_with(temp.path() / "v6", {{"TAMSEL_BIND", "[::1]:0"}});
        EXPECT_TRUE(started.handle->running());
        EXPECT_EQ(started.starter->bound_address()->ip, "::1");
        stop_service(*started.handle);
    }
}

TEST(ServiceWiring, AStoreThatCannotOpenIsDataUnavailable) {
    platform::testing::TempFolder temp;
    // An SQLite file begins with a fixed header text, which 4096 bytes of 0x7f do not match, so
    // the file cannot be opened as a store.
    std::ofstream(temp.path() / "tamsel.sqlite3", std::ios::binary) << std::string(4096, '\x7f');
    auto started = start_with(temp.path(), {});
    const auto status = started.handle->status();
    ASSERT_NE(status.fault(), nullptr);
    EXPECT_EQ(status.fault()->cause, FaultCause::DatabaseOpenFailed);
    EXPECT_EQ(status.fault()->reason, FaultReason::DataUnavailable);
}

TEST(ServiceWiring, APortInUseIsBusyUntilARetryAfterItsRelease) {
    platform::testing::TempFolder temp;
    HeldPort held;
    ASSERT_NE(held.port, 0);
    observe::CaptureSink events;
    auto started = start_with(temp.path(), {{"TAMSEL_BIND", fmt::format("127.0.0.1:{}", held.port)}});
    ASSERT_FALSE(started.handle->running());
    const auto status = started.handle->status();
    ASSERT_NE(status.fault(), nullptr);
    EXPECT_EQ(status.fault()->cause, FaultCause::PortUnavailable);
    EXPECT_EQ(status.fault()->reason, FaultReason::ConnectionBusy);
    // retry_start gives back a value when the start fails and nothing when it succeeds, so true
    // here is the failure and false after the release is the success.
    EXPECT_TRUE(started.handle->retry_start()) << "still held: the retry fails";
    EXPECT_EQ(events.count("app.daemon_restarted"), 0u);

    held.release();
    EXPECT_FALSE(started.handle->retry_start());
    EXPECT_TRUE(started.handle->running());
    EXPECT_EQ(events.count("app.daemon_restarted"), 1u);
    EXPECT_EQ(started.handle->listening_port(), held.port);

    // The stop joins the server: the port is free again at once.
    stop_service(*started.handle);
    EXPECT_FALSE(started.handle->running());
    EXPECT_EQ(started.handle->listening_port(), std::nullopt);
    EXPECT_EQ(events.count("app.daemon_stopped"), 1u);
    const std::uint16_t port = held.port;
    // HeldPort sets no address reuse option, so this bind fails if the server still listens on the
    // port, and again.port would be 0.
    HeldPort again(port);
    EXPECT_EQ(again.port, port);
}

TEST(ServiceWiring, FailureTable) {
    const struct {
        StartFailureKind kind;
        FaultReason reason;
        FaultCause cause;
    } cases[] = {
        {StartFailureKind::ConfigInvalid, FaultReason::Other, FaultCause::ConfigInvalid},
        {StartFailureKind::BuildFailed, FaultReason::Other, FaultCause::StartFailed},
        {StartFailureKind::StoreOpenFailed, FaultReason::DataUnavailable, FaultCause::DatabaseOpenFailed},
        {StartFailureKind::PortUnavailable, FaultReason::ConnectionBusy, FaultCause::PortUnavailable},
        {StartFailureKind::ServerFailed, FaultReason::Other, FaultCause::StartFailed},
    };
    // Three kinds share the reason Other, and BuildFailed and ServerFailed share the cause too, so
    // a fault does not lead back to a single kind.
    for (const auto& c : cases) {
        const auto fault = start_failure_fault(c.kind);
        EXPECT_EQ(fault.reason, c.reason);
        EXPECT_EQ(fault.cause, c.cause);
        EXPECT_EQ(fault.recovery, control::Recovery::manual());
    }
    // For an Io error the errno decides: EADDRINUSE and EACCES count as an unavailable port, while
    // 0 is a general server failure.
    EXPECT_EQ(start_failure(api::HttpStartError{api::HttpStartError::Kind::Io, "x", EADDRINUSE}).kind,
              StartFailureKind::PortUnavailable);
    EXPECT_EQ(start_failure(api::HttpStartError{api::HttpStartError::Kind::Io, "x", EACCES}).kind,
              StartFailureKind::PortUnavailable);
    EXPECT_EQ(start_failure(api::HttpStartError{api::HttpStartError::Kind::Io, "x", 0}).kind,
              StartFailureKind::ServerFailed);
    // Each layer puts its own words in front: first the start failure's, then the HTTP error's,
    // then the detail x.
    EXPECT_EQ(start_failure(api::HttpStartError{api::HttpStartError::Kind::Io, "x", 0}).text,
              "the daemon's server could not start: could not start the HTTP server: x");
    EXPECT_EQ(start_failure(api::DaemonStartError{api::DaemonStartError::Kind::CreateDataDir, "denied"}).text,
              "the daemon could not be built: could not create the data directory: denied");
}

TEST(RuntimeLibrary, TheVariableWhenItNamesAFileElseTheOneBesideTheProgram) {
    platform::testing::TempFolder temp;
    const fs::path named = temp.path() / "named.so";
    std::ofstream(named) << "x";
    const fs::path beside = temp.path() / "bin";
    fs::create_directories(beside);
    // The program's folder is still empty, so the answer can come from the variable alone.
    EXPECT_EQ(runtime_library(environment({{"TAMSEL_ORT_DYLIB", named.string()}}), beside), named);
    EXPECT_EQ(runtime_library(environment({{"TAMSEL_ORT_DYLIB", ""}}), beside), std::nullopt);
    EXPECT_EQ(runtime_library(environment({{"TAMSEL_ORT_DYLIB", (temp.path() / "no").string()}}), beside),
              std::nullopt);
    std::ofstream(beside / "libonnxruntime.so.1") << "x";
    EXPECT_EQ(runtime_library(environment({{"TAMSEL_ORT_DYLIB", (temp.path() / "no").string()}}), beside),
              beside / "libonnxruntime.so.1");
    EXPECT_EQ(runtime_library(environment({}), fs::path()), std::nullopt);

    // An installation's programs in <prefix>/bin, its library in <prefix>/lib/tamsel.
    const fs::path installed = temp.path() / "lib" / "tamsel" / "libonnxruntime.so.1";
    fs::create_directories(installed.parent_path());
    std::ofstream(installed) << "x";
    // With this file gone and no variable set, the installed library is the only candidate left.
    // beside is the temporary folder's bin, so the search has to reach lib/tamsel next to it.
    fs::remove(beside / "libonnxruntime.so.1");
    EXPECT_EQ(runtime_library(environment({}), beside), installed);
}

}  // namespace
}  // namespace tamsel::desktop::startup
