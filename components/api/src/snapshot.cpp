/*
 * Condenses the control status, connections and models into a StatusSummary, then turns that into
 * flat fields for an event record. status_summary copies what it needs into its own strings and
 * counts, so the summary does not depend on the inputs afterwards. Both steps cap the listed
 * connections at k_snapshot_connections, while the paired and live counts cover them all.
 */
#include "tamsel/api/snapshot.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "tamsel/api/protection.hpp"

namespace tamsel::api {

namespace {

constexpr std::string_view k_none = "none";
constexpr std::string_view k_unchosen = "unchosen";

// One row names the fields of one listed connection. Raising k_snapshot_connections needs more
// rows in the table, because array elements without an initializer would get empty names.
struct ConnectionKeys {
    std::string_view install, browser, enforcing, heartbeat;
};
// Field names must outlive every record, so they are static texts.
constexpr std::array<ConnectionKeys, k_snapshot_connections> k_connection_keys{{
    {"conn0_install", "conn0_browser", "conn0_enforcing", "conn0_heartbeat_s"},
    {"conn1_install", "conn1_browser", "conn1_enforcing", "conn1_heartbeat_s"},
    {"conn2_install", "conn2_browser", "conn2_enforcing", "conn2_heartbeat_s"},
    {"conn3_install", "conn3_browser", "conn3_enforcing", "conn3_heartbeat_s"},
}};

}  // namespace

StatusSummary status_summary(const control::ControlStatus& status, std::optional<std::uint16_t> port,
                             std::span<const control::Connection> connections,
                             std::span<const control::ModelState> models) {
    StatusSummary summary;
    summary.protection = std::string(core::word(status.kind()));
    // The pointer is null when the status carries no fault; both fault texts then read "none", so
    // the record keeps the same fields either way.
    const control::Fault* fault = status.fault();
    summary.fault_reason = std::string(fault ? core::word(fault->reason) : k_none);
    summary.fault_cause = std::string(fault ? core::word(fault->cause) : k_none);
    summary.paused = status.kind() == control::ControlStatus::Kind::Paused;
    // A port of 0 stands for no port.
    summary.port = port.value_or(0);
    summary.paired = connections.size();
    // Counts the enforcing flag alone and does not look at the heartbeat age here.
    summary.live = static_cast<std::uint64_t>(
        std::ranges::count_if(connections, [](const control::Connection& c) { return c.enforcing; }));
    summary.models_total = models.size();
    summary.models_loaded = static_cast<std::uint64_t>(std::ranges::count_if(
        models, [](const control::ModelState& m) { return m.state == control::ModelPhase::Loaded; }));
    // The min is required, as first() must not be asked for more elements than the span has. With
    // six connections and a cap of four, paired is 6 and the first four are listed.
    for (const control::Connection& connection :
         connections.first(std::min(connections.size(), k_snapshot_connections)))
        summary.connections.push_back({connection.installation_id,
                                       connection.browser_id.value_or(std::string(k_unchosen)),
                                       connection.enforcing, connection.heartbeat_age_secs});
    return summary;
}

observe::FieldSet status_snapshot_fields(const StatusSummary& summary) {
    observe::FieldSet fields;
    observe::fields_push_text(fields, "protection", summary.protection);
    observe::fields_push_text(fields, "fault_reason", summary.fault_reason);
    observe::fields_push_text(fields, "fault_cause", summary.fault_cause);
    observe::fields_push_bool(fields, "paused", summary.paused);
    observe::fields_push_int(fields, "port", summary.port);
    observe::fields_push_int(fields, "paired", summary.paired);
    observe::fields_push_int(fields, "live", summary.live);
    observe::fields_push_int(fields, "models_loaded", summary.models_loaded);
    observe::fields_push_int(fields, "models_total", summary.models_total);
    // Bounded again because the index also selects a row of k_connection_keys, and a summary built
    // elsewhere could list more connections. Unused rows add no fields: two connections give only
    // the conn0 and conn1 names.
    const std::size_t listed = std::min(summary.connections.size(), k_snapshot_connections);
    for (std::size_t i = 0; i < listed; ++i) {
        const SnapshotConnection& connection = summary.connections[i];
        const ConnectionKeys& keys = k_connection_keys[i];
        observe::fields_push_text(fields, keys.install, connection.install);
        observe::fields_push_text(fields, keys.browser, connection.browser);
        observe::fields_push_bool(fields, keys.enforcing, connection.enforcing);
        observe::fields_push_int(fields, keys.heartbeat, connection.heartbeat_s);
    }
    return fields;
}

}  // namespace tamsel::api
