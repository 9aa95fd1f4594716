/*
 * Checks how pairing a browser moves through its states and how the page address for it is built.
 * update_pairing takes the current browser rows and the time and changes an optional target in
 * place; connect_host, connect_page_url and pairing_connect_url turn host, port and code into an
 * address. The update tests start from one Firefox target and read the result twice, from the
 * target's state and from the app.connect_step records held by a CaptureSink that is created
 * before the call.
 */
#include "tamsel/desktop/app/pairing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tamsel/observe/testing.hpp"

namespace tamsel::desktop {
namespace {

using shell::BrowserRow;
using shell::ConnectionState;

// The code begins at 1,000 ms, not at 0, so a time of 300'000 in the tests is 299 s later and
// 301'000 is exactly 300 s later.
ConnectTarget firefox_target() {
    ConnectTarget target{.id = "firefox", .name = "Firefox", .program = "/usr/bin/firefox"};
    target.pairing.begin("123456", 1'000);
    return target;
}

BrowserRow row(std::string id, ConnectionState state) {
    return BrowserRow{.id = std::move(id), .name = "Firefox", .state = state};
}

TEST(UpdatePairing, WaitsExpiresAndConnects) {
    struct Row {
        const char* name;
        std::vector<BrowserRow> rows;
        Instant now;
        PairingState state;
        std::vector<std::string> steps;
    };
    // Expiry includes the limit itself. A row counts only if its id is the target's id, or that id
    // after "not-listed-"; not-listed-firefox2 is there to rule out a mere prefix match.
    const Row rows[] = {
        {"a code issued 299 s ago still waits",
         {row("firefox", ConnectionState::NotConnected)},
         300'000,
         PairingState::Waiting,
         {}},
        {"at 300 s it has expired",
         {row("firefox", ConnectionState::NotConnected)},
         301'000,
         PairingState::Expired,
         {"code_expired"}},
        {"a disconnected row does not count",
         {row("firefox", ConnectionState::Disconnected)},
         2'000,
         PairingState::Waiting,
         {}},
        {"site access missing counts as connected",
         {row("firefox", ConnectionState::SiteAccessMissing)},
         2'000,
         PairingState::Connected,
         {"connected"}},
        {"the not-listed row of the target counts",
         {row("not-listed-firefox", ConnectionState::ConnectedIdle)},
         2'000,
         PairingState::Connected,
         {"connected"}},
        {"another browser's connection does not",
         {row("chrome", ConnectionState::Connected), row("not-listed-firefox2", ConnectionState::Connected)},
         2'000,
         PairingState::Waiting,
         {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A new sink and a new target for each row keep the steps and state of one row out of the
        // next.
        observe::CaptureSink events;
        std::optional<ConnectTarget> target = firefox_target();
        update_pairing(target, r.rows, r.now);
        EXPECT_EQ(target->pairing.state, r.state);
        std::vector<std::string> steps;
        for (const auto& record : events.records())
            if (record.event == "app.connect_step") steps.emplace_back(record.fields.at("step").as_text());
        EXPECT_EQ(steps, r.steps);
    }
}

TEST(UpdatePairing, LogsEachChangeOnceAndConnectsAfterExpiry) {
    observe::CaptureSink events;
    std::optional<ConnectTarget> target = firefox_target();
    const std::vector<BrowserRow> waiting{row("firefox", ConnectionState::NotConnected)};
    update_pairing(target, waiting, 301'000);
    // The code is already expired here, so this call, 99 s after the first, must add no second
    // record.
    update_pairing(target, waiting, 400'000);
    EXPECT_EQ(target->pairing.state, PairingState::Expired);
    EXPECT_EQ(events.count("app.connect_step"), 1u);
    // A connection still counts after the code has expired. The repeat one second later changes
    // nothing, so the total stays at two records.
    update_pairing(target, {row("firefox", ConnectionState::Connected)}, 500'000);
    update_pairing(target, {row("firefox", ConnectionState::Connected)}, 501'000);
    EXPECT_EQ(target->pairing.state, PairingState::Connected);
    EXPECT_EQ(events.count("app.connect_step"), 2u);
    EXPECT_EQ(events.last("app.connect_step")->fields.at("step").as_text(), "connected");

    // An empty target is valid input and must stay empty.
    std::optional<ConnectTarget> none;
    update_pairing(none, waiting, 0);
    EXPECT_FALSE(none.has_value());
}

TEST(PendingPairing, BeginClearsTheError) {
    PendingPairing pairing{.state = PairingState::Expired, .error = ConnectError::LaunchFailed};
    pairing.begin("654321", 7'000);
    EXPECT_EQ(pairing.code, "654321");
    EXPECT_EQ(pairing.state, PairingState::Waiting);
    EXPECT_EQ(pairing.waiting_since, 7'000);
    EXPECT_EQ(pairing.error, ConnectError::None);
}

TEST(ConnectPageUrl, UsesTheBoundAddress) {
    // The leading zero must survive, so the code is handled as text and not as a number.
    EXPECT_EQ(connect_page_url(connect_host(k_default_connect_host), 17345, "012345"),
              "http://127.0.0.1:17345/v1/extension/connect#code=012345");
    // An IPv6 address needs brackets in a URL, or its colons would run into the one before the
    // port.
    EXPECT_EQ(connect_page_url(connect_host("::1"), 8080, "999999"),
              "http://[::1]:8080/v1/extension/connect#code=999999");
    EXPECT_EQ(connect_host("127.0.0.2"), "127.0.0.2");
}

TEST(PairingConnectUrl, NeedsATargetAValidCodeAndAPort) {
    const std::string host = connect_host(k_default_connect_host);
    std::optional<ConnectTarget> target = firefox_target();
    EXPECT_EQ(pairing_connect_url(target, 4000, host),
              "http://127.0.0.1:4000/v1/extension/connect#code=123456");
    EXPECT_EQ(pairing_connect_url(target, std::nullopt, host), std::nullopt);
    EXPECT_EQ(pairing_connect_url(std::nullopt, 4000, host), std::nullopt);
    // One digit short, one too many, a letter inside, and a leading space before six good digits:
    // the code must be exactly six digits, with no trimming.
    for (const char* bad : {"12345", "1234567", "12a456", " 123456"}) {
        SCOPED_TRACE(bad);
        target->pairing.code = bad;
        EXPECT_EQ(pairing_connect_url(target, 4000, host), std::nullopt);
    }
    target->pairing.code.reset();
    EXPECT_EQ(pairing_connect_url(target, 4000, host), std::nullopt);
}

}  // namespace
}  // namespace tamsel::desktop
