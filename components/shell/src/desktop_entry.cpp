// Reading desktop entries and default-application lists, and the Exec command line's quoting.
#include "tamsel/shell/desktop_entry.hpp"

#include <algorithm>

#include "tamsel/core/utf8.hpp"

namespace tamsel::shell {
namespace {

// Space and tab around keys, values and "=" are not part of them.
std::string_view trim_blanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string unescape(std::string_view value, bool keep_semicolon_escape) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char c = value[at];
        if (c != '\\' || at + 1 == value.size()) {
            out += c;
            continue;
        }
        const char next = value[++at];
        switch (next) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            case ';':
                if (keep_semicolon_escape) out += '\\';
                out += ';';
                break;
            default:
                out += '\\';
                out += next;
        }
    }
    return out;
}

// The field codes of the Exec key, deprecated ones included; all of them expand to nothing here.
bool is_field_code(char c) {
    constexpr std::string_view codes = "fFuUdDnNickvm";
    return codes.find(c) != std::string_view::npos;
}

// The argument with its field codes removed; "%%" gives "%".
Result<std::string, ExecError> without_field_codes(const std::string& argument, bool& only_codes) {
    std::string out;
    only_codes = true;
    for (std::size_t at = 0; at < argument.size(); ++at) {
        if (argument[at] != '%') {
            out += argument[at];
            only_codes = false;
            continue;
        }
        if (at + 1 == argument.size()) return fail(ExecError::BadFieldCode);
        const char code = argument[++at];
        if (code == '%') {
            out += '%';
            only_codes = false;
        } else if (!is_field_code(code)) {
            return fail(ExecError::BadFieldCode);
        }
    }
    return out;
}

}  // namespace

std::optional<std::string_view> DesktopGroup::raw(std::string_view key) const {
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        if (it->first == key) return std::string_view(it->second);
    }
    return std::nullopt;
}

std::optional<std::string> DesktopGroup::text(std::string_view key) const {
    const auto value = raw(key);
    if (!value) return std::nullopt;
    return unescape(*value, false);
}

bool DesktopGroup::flag(std::string_view key) const {
    const auto value = raw(key);
    return value && *value == "true";
}

std::vector<std::string> DesktopGroup::list(std::string_view key) const {
    std::vector<std::string> items;
    const auto value = raw(key);
    if (!value) return items;
    const std::string text = unescape(*value, true);
    std::string item;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == ';') {
            item += ';';
            ++at;
        } else if (text[at] == ';') {
            if (!item.empty()) items.push_back(std::move(item));
            item.clear();
        } else {
            item += text[at];
        }
    }
    if (!item.empty()) items.push_back(std::move(item));
    return items;
}

Result<DesktopGroup, DesktopEntryError> read_desktop_group(std::string_view text, std::string_view group) {
    if (!core::is_valid_utf8(text) || text.find('\0') != std::string_view::npos)
        return fail(DesktopEntryError::NotText);
    DesktopGroup found;
    bool inside = false;
    bool seen = false;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view trimmed = trim_blanks(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        if (trimmed.front() == '[') {
            if (trimmed.back() != ']') return fail(DesktopEntryError::BadGroup);
            if (inside) break;  // the group's first copy is read to its end
            inside = trimmed.substr(1, trimmed.size() - 2) == group && !seen;
            seen = seen || inside;
            continue;
        }
        if (!inside) continue;
        const std::size_t equals = trimmed.find('=');
        if (equals == std::string_view::npos || equals == 0) return fail(DesktopEntryError::BadLine);
        const std::string_view key = trim_blanks(trimmed.substr(0, equals));
        if (key.empty()) return fail(DesktopEntryError::BadLine);
        found.keys.emplace_back(std::string(key), std::string(trim_blanks(trimmed.substr(equals + 1))));
    }
    if (!seen) return fail(DesktopEntryError::NoGroup);
    return found;
}

Result<DesktopGroup, DesktopEntryError> read_desktop_entry(std::string_view text) {
    return read_desktop_group(text, k_desktop_entry_group);
}

namespace {

// The Exec value split into its arguments, quotes and their escapes removed, field codes untouched.
Result<std::vector<std::string>, ExecError> split_exec(std::string_view exec) {
    std::vector<std::string> raw;
    std::string argument;
    bool in_argument = false;
    bool quoted = false;
    for (std::size_t at = 0; at < exec.size(); ++at) {
        const char c = exec[at];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && at + 1 < exec.size() &&
                       std::string_view("\"`$\\").find(exec[at + 1]) != std::string_view::npos) {
                argument += exec[++at];
            } else {
                argument += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_argument) raw.push_back(std::move(argument));
            argument.clear();
            in_argument = false;
            continue;
        }
        in_argument = true;
        if (c == '"')
            quoted = true;
        else
            argument += c;
    }
    if (quoted) return fail(ExecError::UnbalancedQuote);
    if (in_argument) raw.push_back(std::move(argument));
    return raw;
}

}  // namespace

Result<std::vector<std::string>, ExecError> exec_arguments(std::string_view exec) {
    auto raw = split_exec(exec);
    if (!raw) return fail(raw.error());
    std::vector<std::string> arguments;
    for (const std::string& item : *raw) {
        bool only_codes = false;
        auto expanded = without_field_codes(item, only_codes);
        if (!expanded) return fail(expanded.error());
        // An argument that was nothing but field codes expands to no argument at all.
        if (only_codes && !item.empty()) continue;
        arguments.push_back(std::move(*expanded));
    }
    if (arguments.empty() || arguments.front().empty()) return fail(ExecError::Empty);
    return arguments;
}

Result<std::vector<std::string>, ExecError> exec_command(std::string_view exec, const ExecFields& fields) {
    auto raw = split_exec(exec);
    if (!raw) return fail(raw.error());
    std::vector<std::string> arguments;
    for (const std::string& item : *raw) {
        // "%i" alone is the icon option and its value, two arguments, or none without an icon.
        if (item == "%i") {
            if (fields.icon && !fields.icon->empty()) {
                arguments.emplace_back("--icon");
                arguments.push_back(*fields.icon);
            }
            continue;
        }
        std::string out;
        bool only_codes = !item.empty();
        for (std::size_t at = 0; at < item.size(); ++at) {
            if (item[at] != '%') {
                out += item[at];
                only_codes = false;
                continue;
            }
            if (at + 1 == item.size()) return fail(ExecError::BadFieldCode);
            const char code = item[++at];
            switch (code) {
                case '%':
                    out += '%';
                    only_codes = false;
                    break;
                // One address, whether the entry asks for files or URLs, one or a list: a
                // browser takes the web address as it is.
                case 'u':
                case 'U':
                case 'f':
                case 'F':
                    out += fields.url;
                    only_codes = false;
                    break;
                case 'c':
                    if (fields.name && !fields.name->empty()) {
                        out += *fields.name;
                        only_codes = false;
                    }
                    break;
                case 'k':
                    if (!fields.entry_path.empty()) {
                        out += fields.entry_path;
                        only_codes = false;
                    }
                    break;
                default:
                    // Inside a longer argument the icon has no place; the deprecated codes are
                    // removed.
                    if (!is_field_code(code)) return fail(ExecError::BadFieldCode);
            }
        }
        if (only_codes) continue;
        arguments.push_back(std::move(out));
    }
    if (arguments.empty() || arguments.front().empty()) return fail(ExecError::Empty);
    return arguments;
}

std::string exec_value_for(std::string_view program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    quoted += '"';
    std::string stored;
    for (const char c : quoted) {
        switch (c) {
            case '\\':
                stored += "\\\\";
                break;
            case '\n':
                stored += "\\n";
                break;
            case '\t':
                stored += "\\t";
                break;
            case '\r':
                stored += "\\r";
                break;
            default:
                stored += c;
        }
    }
    return stored;
}

std::vector<std::string> default_applications(std::string_view mimeapps_text, std::string_view type) {
    auto group = read_desktop_group(mimeapps_text, "Default Applications");
    if (!group) return {};
    return group->list(type);
}

}  // namespace tamsel::shell
