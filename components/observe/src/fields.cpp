#include "tamsel/observe/fields.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "tamsel/observe/scrub.hpp"
#include "tamsel/core/utf8.hpp"
#include "text_classes.hpp"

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

// Whether `text` is plain ASCII without a colon and short enough that no base64 run in it can be
// withheld: such a text is valid UTF-8 and holds no binary payload (a data URI needs a colon), so
// one pass over it, eight bytes at a time, stands for both checks.
bool plain_short_ascii(std::string_view text) noexcept {
    if (text.size() > k_base64_run_limit) return false;
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    constexpr std::uint64_t colons = ones * ':';
    std::uint64_t flagged = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, text.data() + at, 8);
        const std::uint64_t x = chunk ^ colons;
        flagged |= (chunk & highs) | ((x - ones) & ~x & highs);
    }
    if (flagged != 0) return false;
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80 || byte == ':') return false;
    }
    return true;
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
    if (plain_short_ascii(text) ||
        (!may_hold_binary(text) && text.size() <= k_push_limit && core::is_valid_utf8(text))) {
        set.fields.push_back(Field{name, Value::of_text(text)});
        return;
    }
    std::string value = withhold_binary(text);
    // Records are UTF-8 JSON; stray bytes from a caller must not break the line.
    if (!core::is_valid_utf8(value)) value = core::replace_invalid_utf8(value);
    if (detail::cut_in_place(value, k_push_limit)) set.trunc.push_back(name);
    set.fields.push_back(Field{name, Value::of_text(value)});
}

// A failure message is free text from anywhere (an OS error naming a file, a library error
// naming a host), so it is scrubbed like a library message before the text push.
void fields_push_cause(FieldSet& set, std::string_view name, const Cause& cause) {
    std::string text(cause.domain);
    if (cause.kind) {
        text += '/';
        text += *cause.kind;
    }
    if (cause.code) fmt::format_to(std::back_inserter(text), "#{}", *cause.code);
    if (cause.message) {
        text += ": ";
        text += scrub_user_paths(*cause.message);
    }
    fields_push_text(set, name, text);
}

void fields_push_bool(FieldSet& set, std::string_view name, bool value) {
    set.fields.push_back(Field{name, Value::of_bool(value)});
}

void fields_push_int(FieldSet& set, std::string_view name, std::uint64_t value) {
    set.fields.push_back(Field{name, Value::of_int(value)});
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
