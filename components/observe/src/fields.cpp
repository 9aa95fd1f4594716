#include "tamsel/observe/fields.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "tamsel/observe/scrub.hpp"
#include "tamsel/core/utf8.hpp"
#include "marked_cut.hpp"

namespace tamsel::observe {
namespace {

std::string_view io_kind_name(const std::error_code& error) {
    if (error.category() != std::generic_category() && error.category() != std::system_category()) {
        return "Other";
    }
    switch (error.value()) {
        case ENOENT: return "NotFound";
        case EACCES:
        case EPERM: return "PermissionDenied";
        case ECONNREFUSED: return "ConnectionRefused";
        case ECONNRESET: return "ConnectionReset";
        case EPIPE: return "BrokenPipe";
        case EEXIST: return "AlreadyExists";
        case EAGAIN: return "WouldBlock";
        case EILSEQ: return "InvalidData";
        case ETIMEDOUT: return "TimedOut";
        case ENOSPC: return "StorageFull";
        default: return "Other";
    }
}

enum Plain : std::uint8_t { word = 0, text = 1, no = 2 };

// Per byte: `no` for a byte that sends a text to the full checks (not ASCII, or the colon that a
// data URI needs); `text` for an ASCII byte that a message cannot show bare (a control byte, a
// space, DEL, a double quote, an equals sign or a backslash).
constexpr auto k_byte_class = [] {
    std::array<std::uint8_t, 256> classes{};
    for (std::size_t b = 0; b < classes.size(); ++b) {
        if (b >= 0x80 || b == ':') classes[b] = Plain::no;
        else if (b <= 0x20 || b == 0x7F || b == '"' || b == '=' || b == '\\') classes[b] = Plain::text;
    }
    return classes;
}();

// Whether `text` is plain ASCII without a colon and short enough that no base64 run in it can be
// withheld: such a text is valid UTF-8 and holds no binary payload (a data URI needs a colon), so
// one pass over it stands for both checks. The same pass tells whether a message can show it bare
// (`word`).
Plain plain_short_ascii(std::string_view text) noexcept {
    if (text.size() > k_base64_run_limit) return Plain::no;
    if (text.empty()) return Plain::text;
    unsigned seen = 0;
    for (const char c : text) seen |= k_byte_class[static_cast<unsigned char>(c)];
    return (seen & Plain::no) != 0 ? Plain::no : static_cast<Plain>(seen);
}

}  // namespace

std::string cause_text(const Cause& cause) {
    std::string out(cause.domain);
    if (cause.kind) {
        out += '/';
        out += *cause.kind;
    }
    if (cause.code) fmt::format_to(std::back_inserter(out), "#{}", *cause.code);
    if (cause.message) {
        out += ": ";
        out += *cause.message;
    }
    return out;
}

Cause cause_from_io_error(const std::error_code& error) {
    Cause cause{.domain = "io", .kind = io_kind_name(error)};
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        cause.code = error.value();
    }
    cause.message = error.message();
    return cause;
}

Cause cause_from_display(std::string_view area, std::string_view code, std::string text) {
    return Cause{.domain = area, .kind = code, .code = std::nullopt, .message = std::move(text)};
}

CutText cut_text(std::string_view text, std::size_t limit) {
    CutText result{std::string(text), false};
    result.cut = detail::cut_in_place(result.text, limit);
    return result;
}

void fields_push_text(FieldSet& set, std::string_view name, std::string_view text) {
    // The usual text is short and clean and goes in as it is, without a working copy.
    // Built in place: a value copied right after its bytes were written costs more than the copy.
    if (const Plain plain = plain_short_ascii(text); plain != Plain::no) {
        Field& field = set.fields.emplace_back();
        field.name = name;
        field.value.assign_text(text, plain == Plain::word);
        return;
    }
    if (!may_hold_binary(text) && text.size() <= k_push_limit && core::is_valid_utf8(text)) {
        set.fields.emplace_back(name, Value::of_text(text));
        return;
    }
    std::string value = withhold_binary(text);
    // Records are UTF-8 JSON; stray bytes from a caller must not break the line.
    if (!core::is_valid_utf8(value)) value = core::replace_invalid_utf8(value);
    if (detail::cut_in_place(value, k_push_limit)) set.trunc.push_back(name);
    set.fields.emplace_back(name, Value::of_text(value));
}

// A failure message is free text from anywhere (an OS error naming a file, a library error
// naming a host), so it is scrubbed like a library message before the text push; the names of
// the programs' own files stay, so that the record says which file failed.
void fields_push_cause(FieldSet& set, std::string_view name, const Cause& cause) {
    std::string text(cause.domain);
    if (cause.kind) {
        text += '/';
        text += *cause.kind;
    }
    if (cause.code) fmt::format_to(std::back_inserter(text), "#{}", *cause.code);
    if (cause.message) {
        text += ": ";
        text += scrub_cause_message(*cause.message);
    }
    fields_push_text(set, name, text);
}

std::optional<Token> token_from_str(std::string_view text) {
    if (text.empty() || text.size() > k_token_max) return std::nullopt;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return std::nullopt;
    }
    return Token(std::string(text));
}

Token fixed_token(std::string_view text) { return Token(std::string(text)); }

Token token_unknown() { return fixed_token("unknown"); }
Token token_browser_fallback() { return fixed_token("unknown"); }
Token token_p_7f3a() { return fixed_token("p-7f3a"); }
Token token_c91e04() { return fixed_token("c91e04"); }
Token token_r_2() { return fixed_token("r-2"); }

}  // namespace tamsel::observe
