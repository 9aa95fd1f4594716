#include "tamsel/observe/assembly.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "tamsel/observe/catalogue.hpp"
#include "tamsel/core/utf8.hpp"
#include "text_classes.hpp"

namespace tamsel::observe {
namespace {

constexpr std::size_t k_non_text_weight = 8;  // what a Bool or Int value counts towards the cap

std::size_t field_weight(const Field& field) {
    return field.name.size() + (field.value.is_text() ? field.value.as_text().size() : k_non_text_weight);
}

bool needs_quotes(std::string_view text) {
    if (text.empty()) return true;
    std::size_t at = 0;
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
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        const auto [c, length] = core::decode_utf8(text, at);
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (core::is_control(c) || c == 0x2028 || c == 0x2029) {
                    fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<std::uint32_t>(c));
                } else {
                    out.append(text.substr(at, length));
                }
        }
        at += length;
    }
    out += '"';
}

void append_value(std::string& out, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::boolean: out += value.as_bool() ? "true" : "false"; break;
        case Value::Kind::integer: out += fmt::format_int(value.as_int()).c_str(); break;
        case Value::Kind::text: append_quoted(out, value.as_text()); break;
    }
}

std::vector<std::string_view> split_keep_empty(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(separator, from);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(from));
            return parts;
        }
        parts.push_back(text.substr(from, at - from));
        from = at + 1;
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

}  // namespace

std::string format_timestamp(const LocalDateTime& time) {
    // Written by hand: this runs for every record, and a format string costs more than the record.
    std::string out;
    out.reserve(29);
    const auto digits = [&out](unsigned value, int width) {
        char buf[8];
        for (int i = width - 1; i >= 0; --i) {
            buf[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        out.append(buf, static_cast<std::size_t>(width));
    };
    if (time.year < 0 || time.year > 9999) {
        fmt::format_to(std::back_inserter(out), "{:04}", time.year);
    } else {
        digits(static_cast<unsigned>(time.year), 4);
    }
    out += '-';
    digits(time.month, 2);
    out += '-';
    digits(time.day, 2);
    out += 'T';
    digits(time.hour, 2);
    out += ':';
    digits(time.minute, 2);
    out += ':';
    digits(time.second, 2);
    out += '.';
    digits(time.millisecond % 1000u, 3);
    const int offset = time.utc_offset_minutes;
    const auto magnitude = static_cast<unsigned>(offset < 0 ? -offset : offset);
    out += offset < 0 ? '-' : '+';
    digits(magnitude / 60 % 100, 2);
    out += ':';
    digits(magnitude % 60, 2);
    return out;
}

std::size_t cap_limit(std::size_t field_count) noexcept {
    const std::size_t share = field_count == 0 ? k_record_field_budget : k_record_field_budget / field_count;
    return std::clamp(share, k_cap_floor, k_push_limit);
}

Record assemble_record(const PendingEvent& event, const AssemblyContext& context) {
    const CatalogEntry& entry = *event.entry;
    Record record;
    record.trunc.reserve(event.fields.trunc.size());
    for (const std::string_view name : event.fields.trunc) record.trunc.emplace_back(name);

    std::size_t sum = 0;
    for (const Field& field : event.fields.fields) sum += field_weight(field);
    // Only a record over the budget needs its own copy of the values to cut.
    std::vector<Field> capped;
    if (sum > k_record_field_budget) {
        capped = event.fields.fields;
        const std::size_t limit = cap_limit(capped.size());
        for (Field& field : capped) {
            if (!field.value.is_text() || !detail::cut_in_place(field.value.as_text(), limit)) continue;
            if (std::find(record.trunc.begin(), record.trunc.end(), field.name) == record.trunc.end()) {
                record.trunc.emplace_back(field.name);
            }
        }
    }

    const std::vector<Field>& fields = sum > k_record_field_budget ? capped : event.fields.fields;
    record.msg = render_template(entry.template_text, [&fields](std::string_view name) -> const Value* {
        for (const Field& field : fields) {
            if (field.name == name) return &field.value;
        }
        return nullptr;
    });
    record.ts = format_timestamp(context.now);
    record.v = k_record_version;
    record.mono_ms = context.mono_ms;
    record.level = entry_level(entry);
    record.source = entry_area(entry);
    record.origin = context.origin;
    record.event = entry.id;
    record.run = context.run;
    record.pid = context.pid;
    record.ids = context.ids;
    record.dev = event.dev;
    for (const Field& field : fields) record.fields.insert_or_assign(std::string(field.name), field.value);
    return record;
}

std::optional<Record> record_from_pending(const AssemblyContext& context) {
    std::optional<Record> record;
    pending_read_top([&](const PendingEvent& top) {
        if (!top.origin && !top.pid) {
            record = assemble_record(top, context);
            return;
        }
        AssemblyContext adjusted = context;
        if (top.origin) adjusted.origin = top.origin;
        if (top.pid) adjusted.pid = *top.pid;
        record = assemble_record(top, adjusted);
    });
    return record;
}

std::string render_template(std::string_view template_text, const TemplateLookup& lookup) {
    std::string out;
    out.reserve(template_text.size() + 32);
    std::size_t at = 0;
    while (true) {
        const std::size_t open = template_text.find('{', at);
        if (open == std::string_view::npos) {
            out += template_text.substr(at);
            return out;
        }
        out += template_text.substr(at, open - at);
        const std::size_t close = template_text.find('}', open + 1);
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
    const auto parts = split_keep_empty(path, '/');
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
