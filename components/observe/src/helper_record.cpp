/*
 * Passes log records from a helper process into this program's own log and builds the helper's
 * logging arguments. parse_helper_line sorts a line into valid, unknown event or raw, with
 * check_record holding a parsed record against the event catalogue. forward_helper_line then emits
 * it by that class under a relay override made from the attempt and pid. A valid record is not
 * passed on as it came: reemit_record builds a new event from its fields.
 */
#include "tamsel/observe/helper_record.hpp"

#include <algorithm>
#include <utility>

#include "helper_record_internal.hpp"
#include "tamsel/observe/assembly.hpp"
#include "tamsel/observe/dispatch.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/observe/init.hpp"
#include "tamsel/observe/pending.hpp"
#include "tamsel/observe/scrub.hpp"

namespace tamsel::observe {
namespace {

std::string_view type_word(JsonType type) {
    switch (type) {
        case JsonType::string: return "string";
        case JsonType::integer: return "integer";
        case JsonType::boolean: return "boolean";
    }
    return "string";
}

JsonType type_of(const Value& value) {
    if (value.is_bool()) return JsonType::boolean;
    if (value.is_int()) return JsonType::integer;
    return JsonType::string;
}

std::string backquoted(std::string_view text) { return "`" + std::string(text) + "`"; }

RecordError mismatch(const Record& record, std::string message) {
    RecordError error;
    error.code = RecordErrorCode::mismatch;
    error.event = record.event;
    error.message = std::move(message);
    return error;
}

// The field as this program's own emitter would have recorded it: the host is not trusted to have
// applied the kind's rule.
void push_again(FieldSet& set, const FieldSpec& spec, const Value& value) {
    // Numbers and booleans pass unchanged. text, url and host values become k_redacted whatever
    // arrived, a string that is no token becomes the unknown token, and dep_message and cause are
    // scrubbed again. text_view expects a string, which check_record has compared with the kind.
    switch (spec.kind) {
        case FieldKind::count:
        case FieldKind::millis:
        case FieldKind::seconds:
        case FieldKind::boolean:
            set.fields.push_back(Field{spec.name, value});
            return;
        case FieldKind::text:
        case FieldKind::url:
        case FieldKind::host:
            set.fields.push_back(Field{spec.name, Value::of_text(k_redacted)});
            return;
        case FieldKind::token: {
            auto token = token_from_str(value.text_view());
            fields_push_text(set, spec.name, token ? token->text() : token_unknown().text());
            return;
        }
        case FieldKind::dep_message:
            fields_push_text(set, spec.name, scrub_user_paths(value.text_view()));
            return;
        case FieldKind::cause:
            fields_push_text(set, spec.name, scrub_cause_message(value.text_view()));
            return;
        default:
            fields_push_text(set, spec.name, value.text_view());
            return;
    }
}

void reemit_record(const Record& record) {
    const CatalogEntry* entry = find_entry(record.event);
    if (entry == nullptr) return;
    PendingEvent pending;
    pending.entry = entry;
    pending.dev = record.dev;
    // Walking the catalogue and not the record puts the fields in catalogue order and passes over
    // names the entry does not list.
    for (const FieldSpec& spec : entry->fields) {
        auto it = record.fields.find(spec.name);
        if (it == record.fields.end()) continue;
        push_again(pending.fields, spec, it->second);
    }
    // A value the sender cut arrives short, so pushing it again need not mark it as cut. The mark
    // is taken over from record.trunc, unless the name is already listed.
    for (const FieldSpec& spec : entry->fields) {
        const bool named = std::find(record.trunc.begin(), record.trunc.end(), spec.name) != record.trunc.end();
        const bool listed =
            std::find(pending.fields.trunc.begin(), pending.fields.trunc.end(), spec.name) != pending.fields.trunc.end();
        if (named && !listed) pending.fields.trunc.push_back(spec.name);
    }
    dispatch_by_entry(std::move(pending), *entry);
}

}  // namespace

// Returns the catalogue entry or the first fault found. The version is compared first, since the
// later checks read the record by the rules of k_record_version; the entry comes next because
// level, source, fields and message are judged against it.
Result<const CatalogEntry*, RecordError> check_record(const Record& record) {
    if (record.v != k_record_version) {
        RecordError error;
        error.code = RecordErrorCode::version;
        error.version = record.v;
        return fail(std::move(error));
    }
    const CatalogEntry* entry = find_entry(record.event);
    if (entry == nullptr) {
        RecordError error;
        error.code = RecordErrorCode::unknown_event;
        error.event = record.event;
        return fail(std::move(error));
    }
    // dep.log alone may arrive at a level other than its entry's; the remaining checks still apply
    // to it.
    const bool any_level = entry->id == "dep.log";
    if (!any_level && record.level != entry_level(*entry))
        return fail(mismatch(record, "level " + std::string(core::word(record.level)) + " should be " +
                                         std::string(core::word(entry_level(*entry)))));
    if (record.source != entry_area(*entry))
        return fail(mismatch(record, "source " + std::string(core::word(record.source)) + " should be " +
                                         std::string(core::word(entry_area(*entry)))));
    // Equal counts, plus finding each listed name below, also rule out extra fields: with three
    // distinct names listed and three present, a stray one would leave a listed name missing.
    if (record.fields.size() != entry->fields.size())
        return fail(mismatch(record, std::to_string(record.fields.size()) + " fields, expected " +
                                         std::to_string(entry->fields.size())));
    for (const FieldSpec& spec : entry->fields) {
        auto it = record.fields.find(spec.name);
        if (it == record.fields.end()) return fail(mismatch(record, "missing field " + backquoted(spec.name)));
        const JsonType expected = json_type_of(static_cast<std::uint64_t>(spec.kind));
        const JsonType actual = type_of(it->second);
        if (actual != expected)
            return fail(mismatch(record, "field " + backquoted(spec.name) + " is " + std::string(type_word(actual)) +
                                             ", expected " + std::string(type_word(expected))));
    }
    for (const std::string& name : record.trunc)
        if (!record.fields.contains(name)) return fail(mismatch(record, "trunc names unknown field " + backquoted(name)));
    // The message is rendered again from the fields and must match exactly, so msg cannot carry
    // text that template and fields do not account for.
    const std::string rendered = render_template(entry->template_text, [&](std::string_view name) -> const Value* {
        auto it = record.fields.find(name);
        return it == record.fields.end() ? nullptr : &it->second;
    });
    if (rendered != record.msg)
        return fail(mismatch(record, "msg " + backquoted(record.msg) + " should be " + backquoted(rendered)));
    return entry;
}

namespace detail {

// Without a run id the list is empty. Otherwise attempt 2 outside development gives --run-id, the
// id, --attempt, 2, --log-level, info.
std::vector<std::string> helper_log_args_in_mode(std::uint32_t attempt, bool development) {
    std::optional<std::string> run = current_run_id();
    if (!run) return {};
    std::vector<std::string> args = {"--run-id", *run, "--attempt", std::to_string(attempt), "--log-level",
                                     development ? "debug" : "info"};
    if (development) args.emplace_back("--dev-log");
    return args;
}

HelperLine parse_helper_line_in_mode(std::string_view line, bool development) {
    auto parsed = parse_record(line);
    if (!parsed) return HelperRaw{std::string(line)};
    auto checked = check_record(*parsed);
    if (!checked) {
        // Only an unknown event is told apart; a wrong version or a mismatch sends the whole line
        // on as raw text, and the error's message is dropped.
        if (checked.error().code == RecordErrorCode::unknown_event) return HelperUnknownEvent{parsed->event.str()};
        return HelperRaw{std::string(line)};
    }
    const CatalogEntry& entry = **checked;
    // A matching record still counts as raw if its event belongs to another area, or if it is
    // marked dev while this run is not in development. entry refers to the catalogue, not to
    // parsed, so parsed may be moved from.
    if (entry_area(entry) == Area::helper && (!parsed->dev || development))
        return HelperValid{std::move(parsed).value()};
    return HelperRaw{std::string(line)};
}

}  // namespace detail

std::vector<std::string> helper_log_args(std::uint32_t attempt) {
    return detail::helper_log_args_in_mode(attempt, development_run());
}

HelperLine parse_helper_line(std::string_view line) {
    return detail::parse_helper_line_in_mode(line, development_run());
}

void forward_helper_line(HelperLine line, std::uint32_t attempt, std::uint32_t pid) {
    // The override must be in place before a branch emits, so that it covers the event; the
    // previous one goes back afterwards.
    auto previous = swap_relay_override(RelayOverride{std::to_string(attempt), pid});
    if (auto* valid = std::get_if<HelperValid>(&line)) {
        reemit_record(valid->record);
    } else if (auto* unknown = std::get_if<HelperUnknownEvent>(&line)) {
        emit_helper_unknown_event(unknown->event);
    } else if (auto* raw = std::get_if<HelperRaw>(&line)) {
        emit_helper_raw(raw->line);
    }
    (void)swap_relay_override(std::move(previous));
}

}  // namespace tamsel::observe
