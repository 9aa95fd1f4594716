/*
 * Turns a Record into one JSON object and back. Writing puts the keys out in one fixed order.
 * Parsing accepts them in whatever order they come, but is strict about everything else: unknown,
 * repeated and missing keys are errors, with `origin` alone allowed to be absent. The parser runs
 * on a single json::Reader that the helpers advance in turn, so each helper must consume exactly
 * the value it was called for. Reader failures stay json::Error until parse_record converts them
 * to RecordError, and the version number is checked last, on a record that has already been read
 * in full.
 */
#include "tamsel/observe/record_json.hpp"

#include <array>
#include <bitset>

#include "tamsel/json/error.hpp"
#include "tamsel/json/reader.hpp"
#include "tamsel/json/writer.hpp"

namespace tamsel::observe {
namespace {

// The enumerators double as indexes into k_keys and into the `seen` bits of read_record, so both
// lists must keep the same order. `key_count` has to stay last: it gives the number of keys and
// also serves as the "no such key" result of the name lookup.
enum Key : std::size_t { v, ts, mono_ms, level, source, origin, event, msg, run, pid, ids, fields, dev, trunc, key_count };

constexpr std::array<std::string_view, key_count> k_keys = {
    "v", "ts", "mono_ms", "level", "source", "origin", "event", "msg", "run", "pid", "ids", "fields", "dev", "trunc"};

// Entry i names the member that id_slots returns at position i. Reordering one list without the
// other would store ids under the wrong names, both when reading and when writing.
constexpr std::array<std::string_view, 7> k_id_names = {"session", "req", "batch", "install", "browser", "tab", "doc"};

// The returned pointers point into `ids`, so they are valid only while that object lives and stays
// in place.
std::array<std::optional<std::string>*, 7> id_slots(Ids& ids) {
    return {&ids.session, &ids.req, &ids.batch, &ids.install, &ids.browser, &ids.tab, &ids.doc};
}

std::array<const std::optional<std::string>*, 7> id_slots(const Ids& ids) {
    return {&ids.session, &ids.req, &ids.batch, &ids.install, &ids.browser, &ids.tab, &ids.doc};
}

RecordError json_error(const json::Error& error) {
    return RecordError{.code = RecordErrorCode::json, .message = json::to_string(error)};
}

template <class T>
using JsonResult = Result<T, json::Error>;

JsonResult<std::string> read_text(json::Reader& reader) {
    return std::string(TAMSEL_TRY(reader.read_string()));
}

// JSON null becomes an empty optional. It has to be consumed here as well as recognised, or the
// reader would still stand in front of it when the next member is asked for.
JsonResult<std::optional<std::string>> read_optional_text(json::Reader& reader) {
    if (TAMSEL_TRY(reader.peek()) == json::Kind::Null) {
        TAMSEL_TRY(reader.read_null());
        return std::optional<std::string>();
    }
    return std::optional<std::string>(TAMSEL_TRY(read_text(reader)));
}

// Reads a string and maps it to an enum through `from_word`. A word that the function does not
// know fails the parse and is quoted in the message together with `expected`, which is free text
// and not a list of the valid words.
template <class E>
JsonResult<E> read_word(json::Reader& reader, std::optional<E> (*from_word)(std::string_view) noexcept,
                        std::string_view expected) {
    const std::string word(TAMSEL_TRY(reader.read_string()));
    if (const auto value = from_word(word)) return *value;
    return fail(reader.error(json::Code::UnknownVariant, "unknown variant `" + word + "`, expected " +
                                                             std::string(expected)));
}

// Every id may be missing, and an explicit null leaves its slot empty too. Null still counts as
// seen, so `{"tab":null,"tab":"x"}` is a duplicate.
JsonResult<Ids> read_ids(json::Reader& reader) {
    Ids ids;
    auto slots = id_slots(ids);
    std::bitset<7> seen;
    TAMSEL_TRY(reader.begin_object());
    while (const auto name = TAMSEL_TRY(reader.next_member())) {
        std::size_t which = k_id_names.size();
        for (std::size_t i = 0; i < k_id_names.size(); ++i) {
            if (k_id_names[i] == *name) which = i;
        }
        if (which == k_id_names.size()) {
            return fail(reader.error(json::Code::UnknownField, "unknown field `" + std::string(*name) +
                                                                   "`, expected one of the correlation ids"));
        }
        if (seen[which]) {
            return fail(reader.error(json::Code::DuplicateField,
                                     "duplicate field `" + std::string(k_id_names[which]) + "`"));
        }
        seen[which] = true;
        *slots[which] = TAMSEL_TRY(read_optional_text(reader));
    }
    return ids;
}

// A field value is a boolean, a string or an unsigned integer. Anything else is consumed first and
// then rejected with one shared message, so malformed JSON inside a skipped value is reported as
// its own error instead.
JsonResult<Value> read_field_value(json::Reader& reader) {
    switch (TAMSEL_TRY(reader.peek())) {
        case json::Kind::Bool: return Value::of_bool(TAMSEL_TRY(reader.read_bool()));
        case json::Kind::String: return Value::of_text(TAMSEL_TRY(read_text(reader)));
        case json::Kind::Number: {
            const json::Number number = TAMSEL_TRY(reader.read_number());
            // Numbers that the reader did not classify as U64 leave the switch and end in the
            // mismatch error below; they are not rounded or converted.
            if (number.form == json::Number::Form::U64) return Value::of_int(number.u);
            break;
        }
        default: TAMSEL_TRY(reader.skip()); break;
    }
    return fail(reader.error(json::Code::Custom, "data did not match any variant of untagged enum Value"));
}

JsonResult<FieldMap> read_fields(json::Reader& reader) {
    FieldMap map;
    TAMSEL_TRY(reader.begin_object());
    while (const auto name = TAMSEL_TRY(reader.next_member())) {
        // The name is copied before the value is read, so the key does not depend on what the
        // reader does next. Unlike record keys and ids, a repeated field name is no error: the
        // later value replaces the earlier one.
        std::string key(*name);
        map.insert_or_assign(std::move(key), TAMSEL_TRY(read_field_value(reader)));
    }
    return map;
}

JsonResult<std::vector<std::string>> read_trunc(json::Reader& reader) {
    std::vector<std::string> names;
    TAMSEL_TRY(reader.begin_array());
    while (TAMSEL_TRY(reader.next_item())) names.push_back(TAMSEL_TRY(read_text(reader)));
    return names;
}

// Collects the members first and checks for completeness afterwards, since a missing key can be
// known only once the object has ended.
JsonResult<Record> read_record(json::Reader& reader) {
    Record record;
    std::bitset<key_count> seen;
    TAMSEL_TRY(reader.begin_object());
    while (const auto name = TAMSEL_TRY(reader.next_member())) {
        std::size_t key = key_count;
        for (std::size_t i = 0; i < key_count; ++i) {
            if (k_keys[i] == *name) key = i;
        }
        if (key == key_count) {
            return fail(reader.error(json::Code::UnknownField,
                                     "unknown field `" + std::string(*name) + "`, expected one of the record keys"));
        }
        if (seen[key]) {
            return fail(reader.error(json::Code::DuplicateField, "duplicate field `" + std::string(k_keys[key]) + "`"));
        }
        seen[key] = true;
        switch (static_cast<Key>(key)) {
            case Key::v: record.v = TAMSEL_TRY(reader.read_u8()); break;
            case Key::ts: record.ts = TAMSEL_TRY(read_text(reader)); break;
            case Key::mono_ms: record.mono_ms = TAMSEL_TRY(reader.read_u64()); break;
            case Key::level: record.level = TAMSEL_TRY(read_word<Level>(reader, &core::parse_word<Level>, "a level word")); break;
            case Key::source: record.source = TAMSEL_TRY(read_word<Area>(reader, &core::parse_word<Area>, "an area word")); break;
            case Key::origin: record.origin = TAMSEL_TRY(read_optional_text(reader)); break;
            case Key::event: record.event = TAMSEL_TRY(read_text(reader)); break;
            case Key::msg: record.msg = TAMSEL_TRY(read_text(reader)); break;
            case Key::run: record.run = TAMSEL_TRY(read_text(reader)); break;
            case Key::pid: record.pid = TAMSEL_TRY(reader.read_u32()); break;
            case Key::ids: record.ids = TAMSEL_TRY(read_ids(reader)); break;
            case Key::fields: record.fields = TAMSEL_TRY(read_fields(reader)); break;
            case Key::dev: record.dev = TAMSEL_TRY(reader.read_bool()); break;
            case Key::trunc: record.trunc = TAMSEL_TRY(read_trunc(reader)); break;
            case Key::key_count: break;
        }
    }
    // Reports the first missing key in enum order, not in text order. `origin` is exempt, so
    // leaving it out and writing null both give an empty optional.
    for (std::size_t i = 0; i < key_count; ++i) {
        if (!seen[i] && i != Key::origin) {
            return fail(reader.error(json::Code::MissingField, "missing field `" + std::string(k_keys[i]) + "`"));
        }
    }
    TAMSEL_TRY(reader.finish());
    return record;
}

}  // namespace

std::string_view to_string(RecordErrorCode code) noexcept {
    switch (code) {
        case RecordErrorCode::json: return "json";
        case RecordErrorCode::version: return "version";
        case RecordErrorCode::unknown_event: return "unknown_event";
        case RecordErrorCode::mismatch: return "mismatch";
    }
    // Reached only for a value outside the enumerators. The switch has no default, which lets
    // compilers warn when a new code is added without a word here.
    return "unknown";
}

// Produces what parse_record accepts, so a key added here also needs an entry in Key, k_keys and
// the switch of read_record. Otherwise the parser would reject the new output as an unknown field.
void write_record_json(const Record& record, std::string& out) {
    json::Writer w(out);
    w.begin_object();
    w.key("v");
    w.u64(record.v);
    w.key("ts");
    w.string(record.ts);
    w.key("mono_ms");
    w.u64(record.mono_ms);
    w.key("level");
    w.string(core::word(record.level));
    w.key("source");
    w.string(core::word(record.source));
    // An absent origin is written as null so that the key is present in each record, whereas
    // absent ids are left out of their object altogether.
    w.key("origin");
    if (record.origin) {
        w.string(*record.origin);
    } else {
        w.null();
    }
    w.key("event");
    w.string(record.event);
    w.key("msg");
    w.string(record.msg);
    w.key("run");
    w.string(record.run);
    w.key("pid");
    w.u64(record.pid);
    w.key("ids");
    w.begin_object();
    const auto slots = id_slots(record.ids);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!*slots[i]) continue;
        w.key(k_id_names[i]);
        w.string(**slots[i]);
    }
    w.end_object();
    w.key("fields");
    w.begin_object();
    for (const auto& [name, value] : record.fields) {
        w.key(name);
        switch (value.kind()) {
            case Value::Kind::boolean: w.boolean(value.as_bool()); break;
            case Value::Kind::integer: w.u64(value.as_int()); break;
            case Value::Kind::text: w.string(value.text_view()); break;
        }
    }
    w.end_object();
    w.key("dev");
    w.boolean(record.dev);
    w.key("trunc");
    w.begin_array();
    for (const std::string& name : record.trunc) w.string(name);
    w.end_array();
    w.end_object();
}

Result<Record, RecordError> parse_record(std::string_view text) {
    json::Reader reader(text);
    auto record = read_record(reader);
    if (!record) return fail(json_error(record.error()));
    // A version error means that the text was otherwise a complete record of this shape. The
    // number found is handed back in the error, so a caller can tell which version it met.
    if (record->v != k_record_version) {
        return fail(RecordError{.code = RecordErrorCode::version,
                                .message = "record version " + std::to_string(record->v),
                                .version = record->v});
    }
    return std::move(record).value();
}

}  // namespace tamsel::observe
