#pragma once
// The one-line JSON text of a record, as "events.jsonl" and the inference host's standard error
// carry it, and its strict reader. Writing is exact (fourteen keys in a fixed order, no white
// space, field names byte-ordered); reading refuses anything that is not a well-formed record.

#include <cstdint>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/observe/record.hpp"

namespace tamsel::observe {

enum class RecordErrorCode : std::uint8_t {
    json = 1,           // the text is no well-formed record; `message` says where and why
    version = 2,        // a well-formed record whose `v` is not 1; `version` holds it
    unknown_event = 3,  // no catalogue entry has the record's id; `event` holds it
    mismatch = 4,       // the record breaks a rule of its entry; `event` and `message` say which
};

[[nodiscard]] std::string_view to_string(RecordErrorCode code) noexcept;

struct RecordError {
    RecordErrorCode code = RecordErrorCode::json;
    std::string message{};
    std::uint8_t version = 0;
    std::string event{};

    bool operator==(const RecordError&) const = default;
};

// Appends the record's JSON text without a line end.
void write_record_json(const Record& record, std::string& out);

// Exactly one record, optionally surrounded by white space.
[[nodiscard]] Result<Record, RecordError> parse_record(std::string_view text);

}  // namespace tamsel::observe
