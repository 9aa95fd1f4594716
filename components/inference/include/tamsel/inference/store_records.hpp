#pragma once
// The two small files the model store keeps beside its models: state.json (which revision of an
// item is active and which was the last known good, written in pretty form) and the verification
// marker F.verified.json (what a file was hashed against and its last-write time, compact).
// Reading is strict: a member given twice, nesting deeper than 128 levels or anything but white
// space after the value is refused with the JSON reader's text (line and column included).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/inference/manifest.hpp"

namespace tamsel::inference {

// One entry as written: the revision and digest as text (their form is checked by
// `entry_from_stored`), the size in bytes.
using EntryRecord = StoredEntry;

struct StateRecord {
    std::optional<EntryRecord> active;
    std::optional<EntryRecord> last_known_good;

    friend bool operator==(const StateRecord&, const StateRecord&) = default;
};

struct VerifiedMarker {
    std::string revision;
    std::string sha256;  // 64 lowercase hex digits
    std::uint64_t size_bytes = 0;
    std::uint64_t modified_nanos = 0;  // the file's last-write time, nanoseconds since 1970

    friend bool operator==(const VerifiedMarker&, const VerifiedMarker&) = default;
};

// The failure carries the JSON reader's text with its position.
[[nodiscard]] Result<StateRecord, std::string> parse_state_record(std::string_view text);
[[nodiscard]] Result<VerifiedMarker, std::string> parse_verified_marker(std::string_view text);

// Pretty form: one member per line, two spaces of indent per level, null for an absent entry,
// no newline after the final "}".
[[nodiscard]] std::string render_state_record(const StateRecord& record);
// Compact form, members in declared order.
[[nodiscard]] std::string render_verified_marker(const VerifiedMarker& marker);

}  // namespace tamsel::inference
