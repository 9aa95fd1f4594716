#include "registry_hive.hpp"
#include "tamsel/core/ascii.hpp"

#include <fmt/format.h>

#include "tamsel/json/reader.hpp"
#include "tamsel/json/writer.hpp"

namespace tamsel::platform::registry {
namespace {

Result<std::string, json::Error> decode_hex(json::Reader& reader) {
    const std::string_view hex = TAMSEL_TRY(reader.read_string());
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    bool ok = hex.size() % 2 == 0;
    for (std::size_t i = 0; ok && i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        ok = high >= 0 && low >= 0;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    if (!ok) return fail(reader.error(json::Code::InvalidValue, "invalid value: not lower-case hex pairs"));
    return bytes;
}

Result<NamedValue, json::Error> read_value(json::Reader& reader) {
    NamedValue named;
    bool has_name = false;
    bool has_kind = false;
    bool has_data = false;
    // The data's form depends on the kind, so the kind must come before it.
    TAMSEL_TRY(reader.begin_object());
    while (const auto member = TAMSEL_TRY(reader.next_member())) {
        const std::string field(*member);
        if (field == "name" && !has_name) {
            named.name = std::string(TAMSEL_TRY(reader.read_string()));
            has_name = true;
        } else if (field == "kind" && !has_kind && !has_data) {
            const std::string_view word = TAMSEL_TRY(reader.read_string());
            const auto kind = core::parse_word<RegistryKind>(word);
            if (!kind)
                return fail(
                    reader.error(json::Code::UnknownVariant, fmt::format("unknown variant `{}`", word)));
            named.value.kind = *kind;
            has_kind = true;
        } else if (field == "data" && has_kind && !has_data) {
            switch (named.value.kind) {
                case RegistryKind::Sz:
                case RegistryKind::ExpandSz:
                    named.value.data = std::string(TAMSEL_TRY(reader.read_string()));
                    break;
                case RegistryKind::Dword:
                    named.value.dword = TAMSEL_TRY(reader.read_u32());
                    break;
                case RegistryKind::Binary:
                case RegistryKind::Other:
                    named.value.data = TAMSEL_TRY(decode_hex(reader));
                    break;
            }
            has_data = true;
        } else {
            return fail(reader.error(json::Code::UnknownField, fmt::format("unexpected field `{}`", field)));
        }
    }
    if (!has_name || !has_kind || !has_data)
        return fail(reader.error(json::Code::MissingField, "missing field of a value: name, kind and data"));
    return named;
}

Result<StoredKey, json::Error> read_key(json::Reader& reader) {
    StoredKey key;
    bool has_path = false;
    bool has_values = false;
    TAMSEL_TRY(reader.begin_object());
    while (const auto member = TAMSEL_TRY(reader.next_member())) {
        const std::string field(*member);
        if (field == "path" && !has_path) {
            key.path = clean_path(TAMSEL_TRY(reader.read_string()));
            has_path = true;
        } else if (field == "values" && !has_values) {
            TAMSEL_TRY(reader.begin_array());
            while (TAMSEL_TRY(reader.next_item())) {
                NamedValue value = TAMSEL_TRY(read_value(reader));
                for (const NamedValue& earlier : key.values)
                    if (same_name(earlier.name, value.name))
                        return fail(reader.error(json::Code::DuplicateField, "a value name is listed twice"));
                key.values.push_back(std::move(value));
            }
            has_values = true;
        } else {
            return fail(reader.error(json::Code::UnknownField, fmt::format("unexpected field `{}`", field)));
        }
    }
    if (!has_path || !has_values)
        return fail(reader.error(json::Code::MissingField, "missing field of a key: path and values"));
    return key;
}

Result<HiveDocument, json::Error> read_document(std::string_view text) {
    json::Reader reader(text);
    HiveDocument document;
    bool has_keys = false;
    TAMSEL_TRY(reader.begin_object());
    while (const auto member = TAMSEL_TRY(reader.next_member())) {
        if (*member != "keys" || has_keys)
            return fail(reader.error(json::Code::UnknownField, "expected only `keys`"));
        TAMSEL_TRY(reader.begin_array());
        while (TAMSEL_TRY(reader.next_item())) {
            StoredKey key = TAMSEL_TRY(read_key(reader));
            for (const StoredKey& earlier : document.keys)
                if (same_name(earlier.path, key.path))
                    return fail(reader.error(json::Code::DuplicateField, "a key is listed twice"));
            document.keys.push_back(std::move(key));
        }
        has_keys = true;
    }
    if (!has_keys) return fail(reader.error(json::Code::MissingField, "missing field `keys`"));
    TAMSEL_TRY(reader.finish());
    return document;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) { return core::equals_ignoring_ascii_case(a, b); }

std::string clean_path(std::string_view path) {
    std::string out;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('\\', at);
        if (end == std::string_view::npos) end = path.size();
        if (end > at) {
            if (!out.empty()) out.push_back('\\');
            out.append(path, at, end - at);
        }
        at = end + 1;
    }
    return out;
}

Result<HiveDocument, std::string> parse_hive(std::string_view text) {
    auto document = read_document(text);
    if (!document) return fail(json::to_string(document.error()));
    return std::move(document).value();
}

std::string write_hive(const HiveDocument& document) {
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    writer.key("keys");
    writer.begin_array();
    for (const StoredKey& key : document.keys) {
        writer.begin_object();
        writer.key("path");
        writer.string(key.path);
        writer.key("values");
        writer.begin_array();
        for (const NamedValue& named : key.values) {
            writer.begin_object();
            writer.key("name");
            writer.string(named.name);
            writer.key("kind");
            writer.string(core::word(named.value.kind));
            writer.key("data");
            switch (named.value.kind) {
                case RegistryKind::Sz:
                case RegistryKind::ExpandSz:
                    writer.string(named.value.data);
                    break;
                case RegistryKind::Dword:
                    writer.u64(named.value.dword);
                    break;
                case RegistryKind::Binary:
                case RegistryKind::Other: {
                    std::string hex;
                    for (const char c : named.value.data)
                        fmt::format_to(std::back_inserter(hex), "{:02x}", static_cast<unsigned char>(c));
                    writer.string(hex);
                    break;
                }
            }
            writer.end_object();
        }
        writer.end_array();
        writer.end_object();
    }
    writer.end_array();
    writer.end_object();
    out.push_back('\n');
    return out;
}

}  // namespace tamsel::platform::registry
