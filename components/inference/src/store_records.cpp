/*
 * Reads and writes the small JSON records that a model store keeps: a state with an active and a
 * last known good entry, and a marker for a verified file. Field tables tie JSON keys to struct
 * members. Parsing first scans the raw text for nesting depth and then runs the typed reader,
 * turning either failure into a message. The marker is written from its table, while the state is
 * laid out by hand with indentation, so its keys stand in two places.
 */
#include "tamsel/inference/store_records.hpp"

#include <fmt/format.h>

#include "tamsel/core/escape.hpp"
#include "tamsel/json/schema.hpp"

namespace tamsel::inference {

// The keys here must match those append_pretty_entry writes by hand. A key renamed in one place
// alone would produce state files that the reader no longer understands.
constexpr auto json_record(json::Tag<StoredEntry>) {
    return json::record<StoredEntry>("EntryRecord", json::member("revision", &StoredEntry::revision),
                                     json::member("sha256", &StoredEntry::sha256),
                                     json::member("size_bytes", &StoredEntry::size_bytes));
}

constexpr auto json_record(json::Tag<StateRecord>) {
    return json::record<StateRecord>("StateRecord", json::member("active", &StateRecord::active),
                                     json::member("last_known_good", &StateRecord::last_known_good));
}

constexpr auto json_record(json::Tag<VerifiedMarker>) {
    return json::record<VerifiedMarker>("VerifiedMarker", json::member("revision", &VerifiedMarker::revision),
                                        json::member("sha256", &VerifiedMarker::sha256),
                                        json::member("size_bytes", &VerifiedMarker::size_bytes),
                                        json::member("modified_nanos", &VerifiedMarker::modified_nanos));
}

namespace {

// The typed reader passes over unknown members without counting their nesting; these files
// refuse any value nested as deep as the reader's budget, wherever it stands.
std::optional<std::string> nesting_failure(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    std::uint64_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string, while the quote after an escaped backslash does.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            // Brackets inside strings must not count: in {"a": "[["} the depth reaches 1, not 3.
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '\n':
                ++line;
                line_start = i + 1;
                break;
            case '[':
            case '{':
                // The depth is raised before the comparison, so the bracket that reaches the
                // budget is itself refused and the position points at it.
                if (++depth >= json::kDepthBudget)
                    return fmt::format("recursion limit exceeded at line {} column {}", line,
                                       i + 1 - line_start);
                break;
            case ']':
            case '}':
                --depth;
                break;
            default:
                break;
        }
    }
    return std::nullopt;
}

template <class T>
Result<T, std::string> read_strict(std::string_view text) {
    // The scan has to come first, because the reader alone would accept deep nesting inside a
    // member it does not know.
    if (auto too_deep = nesting_failure(text)) return fail(std::move(*too_deep));
    auto read = json::read_document<T>(text);
    if (!read) return fail(json::to_string(read.error()));
    return std::move(read).value();
}

constexpr std::string_view kIndent = "  ";

// Writes one entry as the value of a key already in the output. The indentation is fixed for an
// entry one level below the root, and no newline follows the closing brace, so the caller can add
// a comma.
void append_pretty_entry(std::string& out, const std::optional<EntryRecord>& entry) {
    if (!entry) {
        out += "null";
        return;
    }
    out += "{\n";
    out += kIndent;
    out += kIndent;
    out += "\"revision\": ";
    // Strings go through the quoting helper so that a quote or backslash in them cannot break the
    // document.
    core::append_json_quoted(out, entry->revision);
    out += ",\n";
    out += kIndent;
    out += kIndent;
    out += "\"sha256\": ";
    core::append_json_quoted(out, entry->sha256);
    out += ",\n";
    out += kIndent;
    out += kIndent;
    out += "\"size_bytes\": ";
    out += std::to_string(entry->size_bytes);
    out += '\n';
    out += kIndent;
    out += '}';
}

}  // namespace

Result<StateRecord, std::string> parse_state_record(std::string_view text) {
    return read_strict<StateRecord>(text);
}

Result<VerifiedMarker, std::string> parse_verified_marker(std::string_view text) {
    return read_strict<VerifiedMarker>(text);
}

// Writes both keys even when an entry is absent, as null. With both absent the text has four
// lines. There is no newline after the last brace.
std::string render_state_record(const StateRecord& record) {
    std::string out = "{\n";
    out += kIndent;
    out += "\"active\": ";
    append_pretty_entry(out, record.active);
    out += ",\n";
    out += kIndent;
    out += "\"last_known_good\": ";
    append_pretty_entry(out, record.last_known_good);
    out += "\n}";
    return out;
}

std::string render_verified_marker(const VerifiedMarker& marker) { return json::to_json(marker); }

}  // namespace tamsel::inference
