#pragma once
// The status snapshot that the desktop writes beside its run log: one flat record of the service's
// state built from four control answers (status, listening port, connections, model states).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamsel/control/records.hpp"
#include "tamsel/control/status.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::api {

// Connections listed by name in the snapshot; later ones are only counted.
inline constexpr std::size_t k_snapshot_connections = 4;

struct SnapshotConnection {
    std::string install{};
    std::string browser{};  // the browser id, "unchosen" without one
    bool enforcing = false;
    std::uint64_t heartbeat_s = 0;
    friend bool operator==(const SnapshotConnection&, const SnapshotConnection&) = default;
};

struct StatusSummary {
    std::string protection{};
    std::string fault_reason{};  // "none" unless on hold or not protected with a fault
    std::string fault_cause{};
    bool paused = false;
    std::uint16_t port = 0;  // 0 while not listening
    std::uint64_t paired = 0;
    std::uint64_t live = 0;
    std::uint64_t models_loaded = 0;
    std::uint64_t models_total = 0;
    std::vector<SnapshotConnection> connections{};  // the first four
    friend bool operator==(const StatusSummary&, const StatusSummary&) = default;
};

[[nodiscard]] StatusSummary status_summary(const control::ControlStatus& status,
                                           std::optional<std::uint16_t> port,
                                           std::span<const control::Connection> connections,
                                           std::span<const control::ModelState> models);

// The fields in their fixed order: protection, fault_reason, fault_cause, paused, port, paired, live,
// models_loaded, models_total, then conn0_install ... conn3_heartbeat_s for the listed connections.
[[nodiscard]] observe::FieldSet status_snapshot_fields(const StatusSummary& summary);

}  // namespace tamsel::api
