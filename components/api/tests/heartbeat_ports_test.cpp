/*
 * Pairs one installation in the fixture's store and sends the same heartbeat twice, before and
 * after a pause, through `heartbeat` with ports built on the fixture's control. It checks the
 * answer, the recorded event and the stored effect, the last through a separate set of control
 * ports wired to the same session services.
 */
#include "tamsel/api/heartbeat_ports.hpp"

#include <gtest/gtest.h>

#include "service_fixture.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/random.hpp"

namespace tamsel::api {
namespace {

TEST(HeartbeatPorts, AHeartbeatCountsTheConnectionAndAnswersTheState) {
    // Declared before the service, so it is in place while the fixture is built and is destroyed
    // after it.
    observe::CaptureSink events;
    testing::Service s;
    auto sessions = std::make_shared<SessionServices>(
        SessionServices{s.store, s.faults, s.clock, platform::system_random(), nullptr});
    // The connections as the sessions list them, beside the fixture's own.
    ServiceControlPorts wired;
    wire_sessions(wired, sessions);

    store::NewExtensionSession paired{"install-1",
                                      std::string(64, 'b'),
                                      domain::BrowserFamily::Firefox,
                                      "Firefox",
                                      std::nullopt,
                                      "1.0.0",
                                      1,
                                      {},
                                      false};
    const auto session = store::pair_extension_session(*s.store, paired);
    ASSERT_TRUE(session);

    std::vector<std::string> asked_sites;
    // The sites callback records who asked and holds `asked_sites` by reference, so that vector
    // must outlive the ports.
    auto ports = heartbeat_ports(
        s.control,
        {[] { return std::optional<protocol::Epoch>{}; },
         [&](std::string_view installation) -> Result<protocol::SitesResponse, protocol::ApiError> {
             asked_sites.emplace_back(installation);
             return protocol::SitesResponse{7, {}};
         }});
    protocol::HeartbeatRequest request;
    request.protocol_version = 1;
    request.extension_version = "1.0.0";
    request.enforcing = true;
    // Differs from the 7 the callback answers with, so the reply is expected to carry the sites.
    request.sites_revision = 3;

    // Sets the fixture's list, not the one in `wired`; it must precede the heartbeat that expects
    // Protected.
    s.set_connections({testing::live_connection(true)});
    const auto answer = heartbeat(*sessions, *ports, *session, request);
    ASSERT_TRUE(answer) << protocol::to_string(answer.error());
    EXPECT_EQ(answer->protection, protocol::ProtectionState::Protected);
    EXPECT_FALSE(answer->paused);
    ASSERT_TRUE(answer->sites);
    EXPECT_EQ(answer->sites->revision, 7u);
    EXPECT_EQ(asked_sites, std::vector<std::string>{"install-1"});
    EXPECT_EQ(s.control->site_switch_installations(), std::set<std::string>{"install-1"});
    EXPECT_EQ(events.count("pair.first_heartbeat"), 1u);

    // The stored heartbeat makes the connection enforcing in the sessions' own list.
    const auto listed = wired.connections();
    // Stops the test before `listed[0]` could read an empty list.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].enforcing);
    EXPECT_EQ(listed[0].installation_id, "install-1");

    // Session and request stay the same, so the pause alone accounts for the changed answer.
    s.control->pause(control::PauseChoice::UntilResumed);
    const auto paused = heartbeat(*sessions, *ports, *session, request);
    ASSERT_TRUE(paused);
    EXPECT_TRUE(paused->paused);
    EXPECT_EQ(paused->protection, protocol::ProtectionState::Paused);
}

}  // namespace
}  // namespace tamsel::api
