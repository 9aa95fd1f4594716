#include "tamsel/observe/assembly.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "tamsel/core/escape.hpp"
#include "tamsel/core/split.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/observe/catalogue.hpp"
#include "marked_cut.hpp"

namespace tamsel::observe {
namespace {

constexpr std::size_t k_non_text_weight = 8;  // what a Bool or Int value counts towards the cap

std::size_t field_weight(const Field& field) {
    return field.name.size() + (field.value.is_text() ? field.value.text_view().size() : k_non_text_weight);
}

// Whether any of the eight bytes in `chunk` (in memory order) is not a plain printable ASCII
// byte: below 0x21, above 0x7E, a double quote, an equals sign or a backslash. Exact, as the
// per-byte rules below decide only what such a chunk holds.
constexpr bool chunk_needs_look(std::uint64_t chunk) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto has_zero = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    const bool below = ((chunk - ones * 0x21) & ~chunk & highs) != 0;
    const bool above = (((chunk + ones * (0x7F - 0x7E)) | chunk) & highs) != 0;
    return below || above || has_zero(chunk ^ (ones * '"')) || has_zero(chunk ^ (ones * '=')) ||
           has_zero(chunk ^ (ones * '\\'));
}

bool needs_quotes(std::string_view text) {
    if (text.empty()) return true;
    std::size_t at = 0;
    // Field values are mostly plain words: eight bytes at a time until something needs a look.
    while (at + 8 <= text.size()) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, text.data() + at, 8);
        if (chunk_needs_look(chunk)) break;
        at += 8;
    }
    while (at < text.size()) {
        const char byte = text[at];
        if (byte > 0x20 && byte < 0x7F) {
            if (byte == '"' || byte == '=' || byte == '\\') return true;
            ++at;
            continue;
        }
        const auto [c, length] = core::decode_utf8(text, at);
        if (c == '"' || c == '=' || c == '\\' || core::is_control(c) || c == 0x2028 || c == 0x2029 ||
            core::is_white_space(c)) {
            return true;
        }
        at += length;
    }
    return false;
}

void append_quoted(std::string& out, std::string_view text) {
    if (!needs_quotes(text)) {
        out += text;
        return;
    }
    core::append_json_quoted(out, text, core::JsonEscapes::OneLine);
}

void append_value(std::string& out, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::boolean:
            out += value.as_bool() ? "true" : "false";
            break;
        case Value::Kind::integer: {
            const fmt::format_int digits(value.as_int());
            out.append(digits.data(), digits.size());
            break;
        }
        case Value::Kind::text:
            append_quoted(out, value.text_view());
            break;
    }
}

std::string join_from(const std::vector<std::string_view>& parts, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (i > from) out += '/';
        out += parts[i];
    }
    return out;
}

// The renderer behind render_template, called directly by assembly to spare a std::function
// call per placeholder.
// Templates are short and their braces close together: a plain scan beats a call to memchr.
std::size_t find_byte(std::string_view text, char byte, std::size_t from) noexcept {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == byte) return i;
    }
    return std::string_view::npos;
}

template <class Lookup>
std::string render_with(std::string_view template_text, const Lookup& lookup) {
    std::string out;
    out.reserve(template_text.size() + 32);
    std::size_t at = 0;
    while (true) {
        const std::size_t open = find_byte(template_text, '{', at);
        if (open == std::string_view::npos) {
            out += template_text.substr(at);
            return out;
        }
        out += template_text.substr(at, open - at);
        const std::size_t close = find_byte(template_text, '}', open + 1);
        if (close == std::string_view::npos) {
            out += '{';
            at = open + 1;
            continue;
        }
        const std::string_view name = template_text.substr(open + 1, close - open - 1);
        if (const Value* value = lookup(name)) {
            append_value(out, *value);
        } else {
            out += template_text.substr(open, close - open + 1);
        }
        at = close + 1;
    }
}

}  // namespace

namespace {

std::size_t write_timestamp(const LocalDateTime& time, char* buf) {
    std::size_t at = 0;
    const auto digits = [&](unsigned value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            buf[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        at += static_cast<std::size_t>(width);
    };
    if (time.year < 0 || time.year > 9999) {
        at = static_cast<std::size_t>(fmt::format_to_n(buf, 8, "{:04}", time.year).size);
    } else {
        digits(static_cast<unsigned>(time.year), 4);
    }
    buf[at++] = '-';
    digits(time.month, 2);
    buf[at++] = '-';
    digits(time.day, 2);
    buf[at++] = 'T';
    digits(time.hour, 2);
    buf[at++] = ':';
    digits(time.minute, 2);
    buf[at++] = ':';
    digits(time.second, 2);
    buf[at++] = '.';
    digits(time.millisecond % 1000u, 3);
    const int offset = time.utc_offset_minutes;
    const auto magnitude = static_cast<unsigned>(offset < 0 ? -offset : offset);
    buf[at++] = offset < 0 ? '-' : '+';
    digits(magnitude / 60 % 100, 2);
    buf[at++] = ':';
    digits(magnitude % 60, 2);
    return at;
}

// The thread's last timestamp: records come many to a second, and then only the milliseconds
// change.
struct LastTimestamp {
    LocalDateTime time{};
    char text[40]{};
    std::size_t size = 0;  // 0: nothing kept
};

constexpr std::size_t k_millis_at = 20;  // "YYYY-MM-DDTHH:MM:SS." with a four-digit year

}  // namespace

namespace {

// The timestamp's text, in the thread's kept copy or in `buf`; valid until the thread's next call.
std::string_view timestamp_text(const LocalDateTime& time, char (&buf)[40]) {
    // Written by hand into one buffer: this runs for every record, and a format string costs more
    // than the record.
    thread_local LastTimestamp last;
    const bool four_digit_year = time.year >= 0 && time.year <= 9999;
    if (four_digit_year && last.size != 0 && last.time.year == time.year && last.time.month == time.month &&
        last.time.day == time.day && last.time.hour == time.hour && last.time.minute == time.minute &&
        last.time.second == time.second && last.time.utc_offset_minutes == time.utc_offset_minutes) {
        unsigned ms = time.millisecond % 1000u;
        last.text[k_millis_at + 2] = static_cast<char>('0' + ms % 10);
        ms /= 10;
        last.text[k_millis_at + 1] = static_cast<char>('0' + ms % 10);
        last.text[k_millis_at] = static_cast<char>('0' + ms / 10);
        last.time.millisecond = time.millisecond;
        return {last.text, last.size};
    }
    const std::size_t size = write_timestamp(time, buf);
    if (four_digit_year) {
        std::memcpy(last.text, buf, size);
        last.size = size;
        last.time = time;
    }
    return {buf, size};
}

}  // namespace

std::string format_timestamp(const LocalDateTime& time) {
    char buf[40];
    return std::string(timestamp_text(time, buf));
}

std::size_t cap_limit(std::size_t field_count) noexcept {
    const std::size_t share = field_count == 0 ? k_record_field_budget : k_record_field_budget / field_count;
    return std::clamp(share, k_cap_floor, k_push_limit);
}

namespace {

// Most scopes carry few ids, and the record's are all absent to begin with.
void copy_present_ids(Ids& to, const Ids& from) {
    if (from.session) to.session = from.session;
    if (from.req) to.req = from.req;
    if (from.batch) to.batch = from.batch;
    if (from.install) to.install = from.install;
    if (from.browser) to.browser = from.browser;
    if (from.tab) to.tab = from.tab;
    if (from.doc) to.doc = from.doc;
}

// What assembly needs of one catalogue entry, worked out once for the whole catalogue: the
// template cut at its placeholders (as render_with cuts it) and the entry's fields in name order.
constexpr std::uint8_t k_no_field = 0xFF;
constexpr std::size_t k_plan_fields = 16;

struct TemplatePiece {
    std::string_view literal{};      // the text before the placeholder, or the template's tail
    std::string_view placeholder{};  // "{name}", braces included; empty for the tail
    std::uint8_t field = k_no_field;  // the entry's field of that name
};

struct EntryPlan {
    std::vector<TemplatePiece> pieces{};
    std::array<std::uint8_t, k_plan_fields> by_name{};  // field indices in the map's order
    // Every field name differs and there are at most k_plan_fields: otherwise the general path.
    bool usable = false;
};

EntryPlan plan_entry(const CatalogEntry& entry) {
    EntryPlan plan;
    const std::span<const FieldSpec> specs = entry.fields;
    if (specs.size() > k_plan_fields) return plan;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (FieldMap::name_equal(specs[i].name, specs[j].name)) return plan;
        }
    }
    const std::string_view text = entry.template_text;
    std::size_t literal_from = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t open = find_byte(text, '{', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = find_byte(text, '}', open + 1);
        if (close == std::string_view::npos) {
            at = open + 1;  // the brace stays in the literal text
            continue;
        }
        TemplatePiece piece{.literal = text.substr(literal_from, open - literal_from),
                            .placeholder = text.substr(open, close - open + 1)};
        const std::string_view name = text.substr(open + 1, close - open - 1);
        for (std::size_t i = 0; i < specs.size(); ++i) {
            if (FieldMap::name_equal(specs[i].name, name)) piece.field = static_cast<std::uint8_t>(i);
        }
        plan.pieces.push_back(piece);
        literal_from = at = close + 1;
    }
    plan.pieces.push_back(TemplatePiece{.literal = text.substr(literal_from)});
    for (std::size_t i = 0; i < specs.size(); ++i) {
        std::size_t k = i;
        plan.by_name[k] = static_cast<std::uint8_t>(i);
        for (; k > 0 && FieldMap::name_less(specs[plan.by_name[k]].name, specs[plan.by_name[k - 1]].name); --k)
            std::swap(plan.by_name[k], plan.by_name[k - 1]);
    }
    plan.usable = true;
    return plan;
}

// The plan of a catalogue entry; nothing for an entry from elsewhere.
const EntryPlan* plan_of(const CatalogEntry& entry) {
    static const std::vector<EntryPlan> plans = [] {
        std::vector<EntryPlan> all;
        all.reserve(catalogue().size());
        for (const CatalogEntry& e : catalogue()) all.push_back(plan_entry(e));
        return all;
    }();
    const CatalogEntry* first = catalogue().data();
    const std::less<const CatalogEntry*> before;
    if (before(&entry, first) || !before(&entry, first + catalogue().size())) return nullptr;
    const EntryPlan& plan = plans[static_cast<std::size_t>(&entry - first)];
    return plan.usable ? &plan : nullptr;
}

// Whether the fields are the entry's own, in its order (a typed emitter pushes them so): then the
// field of a name is the one at that name's index.
bool in_entry_order(const FieldList& fields, std::span<const FieldSpec> specs) noexcept {
    if (fields.size() > specs.size()) return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string_view a = fields[i].name;
        const std::string_view b = specs[i].name;
        if (a.size() != b.size() || (a.data() != b.data() && !FieldMap::name_equal(a, b))) return false;
    }
    return true;
}

// The message from the plan into one stack buffer; false when a value needs quotes or the message
// outgrows the buffer, and the general renderer takes over.
bool render_planned(std::string& out, const EntryPlan& plan, const FieldList& fields) {
    char buf[512];
    std::size_t used = 0;
    const auto put = [&](std::string_view text) __attribute__((always_inline)) {
        if (text.size() > sizeof buf - used) return false;
        detail::copy_short(buf + used, text.data(), text.size());
        used += text.size();
        return true;
    };
    for (const TemplatePiece& piece : plan.pieces) {
        if (!put(piece.literal)) return false;
        if (piece.placeholder.empty()) break;
        if (piece.field >= fields.size()) {
            if (!put(piece.placeholder)) return false;
            continue;
        }
        const Value& value = fields[piece.field].value;
        switch (value.kind()) {
            case Value::Kind::boolean:
                if (!put(value.as_bool() ? std::string_view("true") : std::string_view("false"))) return false;
                break;
            case Value::Kind::integer: {
                const fmt::format_int digits(value.as_int());
                if (!put(std::string_view(digits.data(), digits.size()))) return false;
                break;
            }
            case Value::Kind::text: {
                const std::string_view text = value.text_view();
                if ((!value.is_known_word() && needs_quotes(text)) || !put(text)) return false;
                break;
            }
        }
    }
    out = std::string(buf, used);
    return true;
}

void copy_scalars(Record& record, const CatalogEntry& entry, const PendingEvent& event,
                  const AssemblyContext& context, const std::optional<std::string_view>& origin,
                  std::uint32_t pid) {
    char ts_buf[40];
    record.ts = timestamp_text(context.now, ts_buf);
    record.v = k_record_version;
    record.mono_ms = context.mono_ms;
    record.level = entry_level(entry);
    record.source = entry_area(entry);
    if (origin) record.origin.emplace(*origin);
    record.event = entry.id;
    record.run = context.run;
    record.pid = pid;
    copy_present_ids(record.ids, context.ids);
    record.dev = event.dev;
}

// Fills a default Record in place, so that the collector's record is never moved on the way.
void assemble_into(Record& record, const PendingEvent& event, const AssemblyContext& context,
                   const std::optional<std::string_view>& origin, std::uint32_t pid) {
    const CatalogEntry& entry = *event.entry;
    if (!event.fields.trunc.empty()) {
        record.trunc.reserve(event.fields.trunc.size());
        for (const std::string_view name : event.fields.trunc) record.trunc.emplace_back(name);
    }

    std::size_t sum = 0;
    for (const Field& field : event.fields.fields) sum += field_weight(field);
    // Only a record over the budget needs its own copy of the values to cut.
    FieldList capped;
    if (sum > k_record_field_budget) {
        capped = event.fields.fields;
        const std::size_t limit = cap_limit(capped.size());
        for (Field& field : capped) {
            if (!field.value.is_text()) continue;
            std::string text(field.value.text_view());
            if (!detail::cut_in_place(text, limit)) continue;
            field.value = Value::of_text(text);
            if (std::find(record.trunc.begin(), record.trunc.end(), field.name) == record.trunc.end()) {
                record.trunc.emplace_back(field.name);
            }
        }
    }
    const FieldList& fields = sum > k_record_field_budget ? capped : event.fields.fields;
    copy_scalars(record, entry, event, context, origin, pid);

    // A typed emitter's fields: the message from the plan, the map filled in the plan's order with
    // the catalogue's own names.
    const auto first_of_name = [&fields](std::string_view name) -> const Value* {
        for (const Field& field : fields) {
            if (FieldMap::name_equal(field.name, name)) return &field.value;
        }
        return nullptr;
    };
    const EntryPlan* plan = plan_of(entry);
    if (plan != nullptr && in_entry_order(fields, entry.fields)) {
        if (!render_planned(record.msg, *plan, fields)) record.msg = render_with(entry.template_text, first_of_name);
        record.fields.reserve(fields.size());
        for (std::size_t k = 0; k < entry.fields.size(); ++k) {
            const std::uint8_t index = plan->by_name[k];
            if (index < fields.size())
                record.fields.append_static_last(entry.fields[index].name, fields[index].value);
        }
        return;
    }

    record.msg = render_with(entry.template_text, first_of_name);
    // Inserted in name order, each at the end of the map. The sort is stable, so of two equal
    // names the later one is inserted last and is the one kept.
    InlineVector<const Field*, k_pending_inline_fields> order;
    order.reserve(fields.size());
    for (const Field& field : fields) {
        order.push_back(&field);
        for (std::size_t i = order.size() - 1;
             i > 0 && FieldMap::name_less(order[i]->name, order[i - 1]->name); --i)
            std::swap(order[i - 1], order[i]);
    }
    record.fields.reserve(fields.size());
    for (const Field* field : order) record.fields.append_in_order(field->name, field->value);
}

}  // namespace

Record assemble_record(const PendingEvent& event, const AssemblyContext& context) {
    Record record;
    assemble_into(record, event, context, context.origin, context.pid);
    return record;
}

bool record_from_pending(const AssemblyContext& context, Record& record) {
    return pending_read_top([&](const PendingEvent& top) {
        std::optional<std::string_view> origin = context.origin;
        if (top.origin) origin = *top.origin;
        assemble_into(record, top, context, origin, top.pid ? *top.pid : context.pid);
    });
}

std::string render_template(std::string_view template_text, const TemplateLookup& lookup) {
    return render_with(template_text, lookup);
}

std::string value_text(const Value& value) {
    std::string out;
    append_value(out, value);
    return out;
}

std::string quote_text(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

std::string source_location_text(std::string_view file, std::uint32_t line) {
    std::string path(file);
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto parts = core::split(path, '/');
    const bool relative = !path.starts_with('/') && !(path.size() >= 2 && path[1] == ':');
    const bool climbs = std::find(parts.begin(), parts.end(), "..") != parts.end();
    std::string text;
    if (relative && !climbs) {
        text = path;
    } else {
        const auto find = [&](auto pred) -> std::size_t {
            for (std::size_t i = 0; i < parts.size(); ++i) {
                if (pred(i)) return i;
            }
            return parts.size();
        };
        std::size_t from = find([&](std::size_t i) {
            return parts[i] == "apps" || parts[i] == "components" || parts[i] == "packaging";
        });
        if (from == parts.size()) {
            const std::size_t registry = find([&](std::size_t i) {
                return parts[i] == "registry" && i + 3 < parts.size() && parts[i + 1] == "src";
            });
            from = registry == parts.size() ? registry : registry + 3;
        }
        if (from == parts.size()) from = find([&](std::size_t i) { return parts[i] == "library"; });
        text = from == parts.size() ? std::string("{outside}") : join_from(parts, from);
    }
    fmt::format_to(std::back_inserter(text), ":{}", line);
    return text;
}

}  // namespace tamsel::observe
