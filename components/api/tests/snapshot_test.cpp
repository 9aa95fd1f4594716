/*
 * The status passes through two steps: status_summary condenses the control status, port,
 * connections and models into plain words and counts, and status_snapshot_fields flattens that
 * summary into an ordered list of named fields. The tests pin the words for each state, the order
 * of the keys and the limit of four listed connections. Some values are also checked in the JSON
 * text made from the fields.
 */
#include "tamsel/api/snapshot.hpp"

#include <gtest/gtest.h>

#include "tamsel/observe/state_json.hpp"

namespace tamsel::api {
namespace {

// Keeps the order of the fields, so comparing the result with a list checks the order of the keys
// as well as their presence.
std::vector<std::string> names_of(const observe::FieldSet& set) {
    std::vector<std::string> names;
    for (const auto& field : set.fields) names.emplace_back(field.name);
    return names;
}

control::Connection connection(std::string install, std::optional<std::string> browser, bool enforcing,
                               std::uint64_t age) {
    control::Connection c;
    c.installation_id = std::move(install);
    // The display name is the same for every connection, so the browser value in a snapshot can
    // only be told apart by browser_id.
    c.browser_name = "Browser";
    c.browser_id = std::move(browser);
    c.enforcing = enforcing;
    c.heartbeat_age_secs = age;
    return c;
}

TEST(StatusSummary, FaultWordsOnlyForFaultStates) {
    // Shared by the on-hold row only; the not-protected row has its own fault, so a fixed reason
    // or cause could not satisfy both.
    const control::Fault fault{control::FaultReason::Other, control::FaultCause::StartupTimedOut,
                               control::Recovery::manual()};
    struct Row {
        const char* name;
        control::ControlStatus status;
        const char *protection, *reason, *cause;
        bool paused;
    };
    const Row rows[] = {
        {"getting ready", control::ControlStatus::getting_ready(), "getting_ready", "none", "none", false},
        {"protected", control::ControlStatus::protected_(), "protected", "none", "none", false},
        {"paused", control::ControlStatus::paused(12), "paused", "none", "none", true},
        {"on hold", control::ControlStatus::on_hold(fault), "on_hold", "other", "STARTUP_TIMED_OUT", false},
        {"not protected",
         control::ControlStatus::not_protected({control::FaultReason::NoBrowser,
                                                control::FaultCause::NoPairedBrowser,
                                                control::Recovery::manual()}),
         "not_protected", "no_browser", "NO_PAIRED_BROWSER", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No port is passed, and the summary shows that as 0 instead of leaving it out.
        const StatusSummary summary = status_summary(row.status, std::nullopt, {}, {});
        EXPECT_EQ(summary.protection, row.protection);
        EXPECT_EQ(summary.fault_reason, row.reason);
        EXPECT_EQ(summary.fault_cause, row.cause);
        EXPECT_EQ(summary.paused, row.paused);
        EXPECT_EQ(summary.port, 0u);
    }
}

TEST(StatusSnapshotFields, FiveConnectionsListFourAndCountAll) {
    // The first connection has no browser_id, to bring out the "unchosen" word, and the fifth is
    // one more than the snapshot lists.
    const std::vector<control::Connection> connections = {
        connection("i0", std::nullopt, true, 3), connection("i1", "firefox", false, 50),
        connection("i2", "chrome", true, 1),     connection("i3", "edge", false, 0),
        connection("i4", "brave", true, 2),
    };
    // A model still downloading adds to the total but not to the loaded count, hence 2 of 3 below.
    const std::vector<control::ModelState> models = {
        {"marqo-nsfw-384", control::ModelPhase::Loaded, 0, true},
        {"nudenet-320n", control::ModelPhase::Loaded, 0, true},
        {"minilm-l6-v2-int8", control::ModelPhase::Downloading, 40, false}};
    const StatusSummary summary =
        status_summary(control::ControlStatus::protected_(), 31803, connections, models);
    EXPECT_EQ(summary.paired, 5u);
    // Three matches the connections that enforce: i0, i2 and i4. The counts are taken over all
    // five, so i4 is included though it is not listed.
    EXPECT_EQ(summary.live, 3u);
    EXPECT_EQ(summary.models_loaded, 2u);
    EXPECT_EQ(summary.models_total, 3u);
    ASSERT_EQ(summary.connections.size(), 4u);
    EXPECT_EQ(summary.connections[0], (SnapshotConnection{"i0", "unchosen", true, 3}));

    const observe::FieldSet fields = status_snapshot_fields(summary);
    // Nine fixed keys come first, then four keys for each listed connection: 9 + 4 * 4 = 25 names
    // in this exact order.
    std::vector<std::string> expected = {"protection", "fault_reason", "fault_cause",   "paused",      "port",
                                         "paired",     "live",         "models_loaded", "models_total"};
    for (int i = 0; i < 4; ++i)
        for (const char* key : {"install", "browser", "enforcing", "heartbeat_s"})
            expected.push_back("conn" + std::to_string(i) + "_" + key);
    EXPECT_EQ(names_of(fields), expected);

    const std::string json = observe::fields_to_pretty_json(fields);
    // The searches also pin the JSON types: the browser is a quoted string, while numbers and
    // booleans stand without quotes.
    EXPECT_NE(json.find("\"conn0_browser\": \"unchosen\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"conn1_heartbeat_s\": 50"), std::string::npos) << json;
    EXPECT_NE(json.find("\"port\": 31803"), std::string::npos) << json;
    EXPECT_NE(json.find("\"paused\": false"), std::string::npos) << json;
    // No key of the fifth connection may appear; it shows only in the paired and live counts.
    EXPECT_EQ(json.find("conn4"), std::string::npos) << json;
}

TEST(StatusSnapshotFields, NoConnectionsNoConnectionKeys) {
    const observe::FieldSet fields =
        status_snapshot_fields(status_summary(control::ControlStatus::getting_ready(), std::nullopt, {}, {}));
    // The nine fixed fields stay even when the port, connections and models are all empty.
    EXPECT_EQ(fields.fields.size(), 9u);
    EXPECT_EQ(names_of(fields).back(), "models_total");
}

}  // namespace
}  // namespace tamsel::api
