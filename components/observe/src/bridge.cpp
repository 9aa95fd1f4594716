/*
 * Turns log messages from libraries into dep.log records for the installed Collector. The SQLite
 * entry points shape a message and hand it to bridge_library_event, which filters by target and
 * level, masks secrets and user paths, assembles the record and gives it to the consumer at once,
 * without the pending events that the emitters use. The redact helpers share one contract: on a
 * match they append to the output, move the index past what they consumed and return true;
 * otherwise they leave both untouched.
 */
#include "tamsel/observe/bridge.hpp"
#include "tamsel/core/ascii.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "tamsel/observe/assembly.hpp"
#include "tamsel/observe/catalogue.hpp"
#include "tamsel/observe/collector.hpp"
#include "tamsel/observe/facility.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/observe/scrub.hpp"

namespace tamsel::observe {
namespace {

// The ONNX Runtime binding, the HTTP server (Boost.Beast) and the HTTP client under the DNS check.
constexpr std::array<std::string_view, 3> k_allow_list = {"onnxruntime", "beast", "curl"};

constexpr int k_sqlite_schema = 17;
constexpr int k_sqlite_notice = 27;
constexpr int k_sqlite_warning = 28;
constexpr std::size_t k_session_token_min = 32;
constexpr std::size_t k_pairing_code_digits = 6;

// Atomic, since library messages may arrive on other threads than the one that sets it. While it
// is false, only warnings and errors from allowed targets get through.
std::atomic<bool> g_development{false};

using core::ascii_lower;
using core::is_ascii_alnum;
using core::is_ascii_hex_digit;
bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_credential_char(char c) {
    return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
}

// Case-insensitive match of `word` at `at`, not preceded by a letter or digit.
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    // The hyphen counts as part of a word, so "cookie" is not found inside "set-cookie".
    if (at > 0 && (is_ascii_alnum(text[at - 1]) || text[at - 1] == '-')) return false;
    // Only the text is lowered, so `word` must be given in lower case.
    for (std::size_t i = 0; i < word.size(); ++i)
        if (ascii_lower(text[at + i]) != word[i]) return false;
    return true;
}

// "Bearer <credential>" keeps the word and hides the credential.
bool redact_bearer(std::string_view text, std::size_t& i, std::string& out) {
    constexpr std::string_view word = "bearer";
    if (!word_at(text, i, word)) return false;
    std::size_t j = i + word.size();
    std::size_t spaces = j;
    while (spaces < text.size() && is_space(text[spaces])) ++spaces;
    // Without a space and then a credential character, "bearer" is an ordinary word and stays.
    // "Bearer abc.def failed" becomes "Bearer <redacted> failed".
    if (spaces == j || spaces >= text.size() || !is_credential_char(text[spaces])) return false;
    std::size_t end = spaces;
    while (end < text.size() && is_credential_char(text[end])) ++end;
    out.append(text.substr(i, spaces - i));
    out += k_redacted;
    i = end;
    return true;
}

// "Authorization: ...", "Cookie=..." and the like: the value up to the end of the line goes.
bool redact_header(std::string_view text, std::size_t& i, std::string& out) {
    static constexpr std::array<std::string_view, 4> names = {"proxy-authorization", "authorization", "set-cookie",
                                                              "cookie"};
    for (std::string_view name : names) {
        if (!word_at(text, i, name)) continue;
        std::size_t j = i + name.size();
        while (j < text.size() && is_space(text[j])) ++j;
        // A name without a separator is prose: "cookie jar" stays. "Cookie: a=1; b=2" becomes
        // "Cookie: <redacted>", as the value may itself hold spaces and semicolons.
        if (j >= text.size() || (text[j] != ':' && text[j] != '=')) continue;
        ++j;
        while (j < text.size() && is_space(text[j])) ++j;
        std::size_t end = j;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        out.append(text.substr(i, j - i));
        out += k_redacted;
        i = end;
        return true;
    }
    return false;
}

// A run of hex digits long enough to be a session token, or exactly six digits (a pairing code),
// standing alone.
bool redact_run(std::string_view text, std::size_t& i, std::string& out) {
    // This looks back at the input, not the output. Once a run is refused at its first character,
    // its later characters cannot start a new one, so a seven-digit number never loses its last
    // six digits.
    if (i > 0 && is_ascii_alnum(text[i - 1])) return false;
    std::size_t end = i;
    bool digits_only = true;
    while (end < text.size() && is_ascii_hex_digit(text[end])) {
        digits_only = digits_only && text[end] >= '0' && text[end] <= '9';
        ++end;
    }
    if (end < text.size() && is_ascii_alnum(text[end])) return false;
    const std::size_t length = end - i;
    // "482913" is hidden; "48291a" also has six characters but is not all digits, so it stays.
    if (length >= k_session_token_min || (digits_only && length == k_pairing_code_digits)) {
        out += k_redacted;
        i = end;
        return true;
    }
    return false;
}

std::optional<Level> sqlite_level(int code) {
    // Extended SQLite codes keep the primary code in the low byte: 283 is 256 + 27, so it is
    // treated as 27 and gives info.
    switch (code & 0xff) {
        // A statement that met a changed schema is prepared again and run: SQLite says so and goes
        // on. One that cannot be prepared again fails with that error, logged on its own.
        case k_sqlite_schema:
        case k_sqlite_notice: return Level::info;
        case k_sqlite_warning: return Level::warn;
        default: return Level::error;
    }
}

}  // namespace

std::string redact_secrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // A helper that returns true has already advanced `i`, so the loop moves on. Headers go
        // before bare runs because their values are hidden whole, whatever characters they hold.
        if (redact_bearer(text, i, out) || redact_header(text, i, out)) continue;
        if (is_ascii_hex_digit(text[i]) && redact_run(text, i, out)) continue;
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

bool allowed_target(std::string_view target) {
    for (std::string_view name : k_allow_list) {
        if (target == name) return true;
        // The "::" keeps longer names out: "curl::easy" passes, "curly" does not, and neither does
        // "curl::" with nothing after it.
        if (target.size() > name.size() + 2 && target.starts_with(name) && target.substr(name.size(), 2) == "::")
            return true;
    }
    return false;
}

void set_bridge_development(bool development) { g_development.store(development); }

void bridge_library_event(std::string_view target, Level level, std::string_view message) {
    if (core::parse_word<Area>(target)) return;  // the program's own events take the emitter path
    if (!level_admitted(level)) return;
    // Another kind of subscriber gives null here and the message is dropped. The shared pointer
    // also keeps `config`, a reference into the collector, valid until the end.
    auto collector = std::dynamic_pointer_cast<Collector>(current_subscriber());
    if (!collector) return;
    const CollectorConfig& config = collector->config();
    if (config.filter && !config.filter->admits(target, level)) return;
    if (!g_development.load() && !(allowed_target(target) && (level == Level::error || level == Level::warn)))
        return;
    const CatalogEntry* entry = find_entry("dep.log");
    if (entry == nullptr || entry->fields.empty() || !config.consumer) return;

    PendingEvent pending;
    pending.entry = entry;
    fields_push_text(pending.fields, entry->fields[0].name, scrub_user_paths(redact_secrets(message)));

    AssemblyContext context = collector->context();
    // Drops the ids that context() picked up, so that the record is not tied to whatever work is
    // current.
    context.ids = Ids{};
    // "beast::http" gives "beast"; without "::", find returns npos and the whole target is kept.
    context.origin = target.substr(0, target.find("::"));
    Record record = assemble_record(pending, context);
    // One catalogue entry serves messages of different levels, so the message's own level replaces
    // the one set during assembly.
    record.level = level;
    config.consumer->consume(std::move(record));
}

void bridge_sqlite_log(int code, const char* message) {
    const std::string text = "(" + std::to_string(code) + ") " + (message != nullptr ? message : "");
    // Each branch of sqlite_level returns a value, so the dereference holds.
    bridge_library_event("sqlite", *sqlite_level(code), text);
}

void sqlite_log_callback(void* /*context*/, int code, const char* message) { bridge_sqlite_log(code, message); }

}  // namespace tamsel::observe
