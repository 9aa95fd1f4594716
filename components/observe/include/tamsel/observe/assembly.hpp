#pragma once
// Turning a pending event into a record on the emitting thread: clock values, correlation ids,
// origin and pid, the field values under a size cap over the whole record, the message rendered
// from the catalogue template, and the list of shortened fields.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/observe/pending.hpp"
#include "tamsel/observe/record.hpp"
#include "tamsel/observe/value.hpp"
#include "tamsel/platform/clock.hpp"

namespace tamsel::observe {

// Records carry the local time as the platform's clock reads it.
using platform::LocalDateTime;

// "2026-12-31T09:19:57.123+01:00"
[[nodiscard]] std::string format_timestamp(const LocalDateTime& time);

// Everything the collector adds to a pending event. The texts are borrowed for the assembly.
// Its members are default-initialised (no `{}`), so that building one per record sets only what
// it must rather than zeroing the whole block first.
struct AssemblyContext {
    AssemblyContext() noexcept {}

    Ids ids;
    std::string_view run;
    std::uint64_t mono_ms = 0;
    std::optional<std::string_view> origin;
    LocalDateTime now;
    std::uint32_t pid = 0;
};

// Above this sum of field name and value bytes, every text value is cut to a per-field limit.
inline constexpr std::size_t k_record_field_budget = 7168;
inline constexpr std::size_t k_cap_floor = 64;

// The per-field limit once the cap applies: 7168 / field count, kept within 64..4096.
[[nodiscard]] std::size_t cap_limit(std::size_t field_count) noexcept;

// Precondition: `event.entry` is set.
[[nodiscard]] Record assemble_record(const PendingEvent& event, const AssemblyContext& context);

// Fills `record` (a default Record) from the top of the thread's pending stack; the context's
// origin and pid are replaced by the top entry's when it has them. False, with `record` left as it
// was, when the stack is empty or in use.
[[nodiscard]] bool record_from_pending(const AssemblyContext& context, Record& record);

using TemplateLookup = std::function<const Value*(std::string_view name)>;

// Replaces each {name} that lookup knows by the value's text; everything else stays as written.
[[nodiscard]] std::string render_template(std::string_view template_text, const TemplateLookup& lookup);

// A value as the message shows it: true/false, decimal digits, or quote_text.
[[nodiscard]] std::string value_text(const Value& value);
// Bare when the text is a non-empty word; otherwise in double quotes with escapes.
[[nodiscard]] std::string quote_text(std::string_view text);

// A source location for location fields: "components/observe/src/panic.cpp:41".
[[nodiscard]] std::string source_location_text(std::string_view file, std::uint32_t line);

}  // namespace tamsel::observe
