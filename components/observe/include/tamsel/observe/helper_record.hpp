#pragma once
// The desktop program's side of the records that tamsel-inference-host writes on its standard
// error: the logging arguments handed to each host process, the check of each line against the
// catalogue, and its re-emission into this program's log. The host is outside input: only records of
// area `helper` that match their entry exactly come through as themselves, with every field kind's
// rule applied again; everything else becomes `helper.raw` or `helper.unknown_event`.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/observe/catalogue.hpp"
#include "tamsel/observe/record.hpp"
#include "tamsel/observe/record_json.hpp"

namespace tamsel::observe {

struct HelperValid {
    Record record;
    bool operator==(const HelperValid&) const = default;
};
struct HelperUnknownEvent {
    std::string event;
    bool operator==(const HelperUnknownEvent&) const = default;
};
struct HelperRaw {
    std::string line;
    bool operator==(const HelperRaw&) const = default;
};

// What one line of the host's standard error turned out to be.
using HelperLine = std::variant<HelperValid, HelperUnknownEvent, HelperRaw>;

// "--run-id", "--attempt", "--log-level" and, in development builds, "--dev-log"; nothing before
// logging has started.
std::vector<std::string> helper_log_args(std::uint32_t attempt);

// `line` is without its line end.
HelperLine parse_helper_line(std::string_view line);

// The record's catalogue entry when the record obeys every rule of it.
Result<const CatalogEntry*, RecordError> check_record(const Record& record);

// Writes the line into this program's log as one event that carries the host's attempt number as
// origin and its process id. Call on the relay thread of that host process.
void forward_helper_line(HelperLine line, std::uint32_t attempt, std::uint32_t pid);

}  // namespace tamsel::observe
