/*
 * Removes private or bulky content from text before it is recorded. One path replaces long base64
 * runs and data URIs with a marker. Another first masks user names in profile paths, then cuts the
 * text into runs of URL characters and replaces each run that looks like a URL, an IP address or a
 * host name. The tests go by shape alone and look nothing up. Paths can also be shown relative to
 * a known root, with a placeholder standing for the root itself.
 */
#include "tamsel/observe/scrub.hpp"

#include <array>
#include <vector>

#include "tamsel/core/ascii.hpp"
#include "tamsel/core/split.hpp"
#include "tamsel/core/utf8.hpp"
#include "marked_cut.hpp"

namespace tamsel::observe {
namespace {

using core::is_ascii_alnum;
using core::is_ascii_alpha;
using core::is_ascii_digit;
using core::is_ascii_hex_digit;

// Covers both the standard and the URL-safe alphabet, plus padding.
constexpr bool is_base64(char c) {
    return is_ascii_alnum(c) || c == '+' || c == '/' || c == '=' || c == '-' || c == '_';
}

// Defines where scrub_runs cuts. Spaces, quotes and braces are not included, so the `{user}` put
// in by the first pass separates the runs around it.
constexpr bool is_url_run(char c) {
    if (is_ascii_alnum(c)) return true;
    switch (c) {
        case '#': case '%': case '&': case '+': case '-': case '.': case '/': case ':':
        case '=': case '?': case '@': case '[': case ']': case '_': case '~': return true;
        default: return false;
    }
}

constexpr bool is_scheme(char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; }
constexpr bool is_label(char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }
constexpr bool is_ipv6(char c) { return is_ascii_hex_digit(c) || c == ':' || c == '.' || c == '%'; }

// Compares without regard to case. `at` must not exceed the text's length, or the unsigned
// subtraction would wrap.
bool starts_data_uri(std::string_view text, std::size_t at) {
    if (text.size() - at < 5) return false;
    constexpr std::string_view k_scheme = "data:";
    for (std::size_t i = 0; i < k_scheme.size(); ++i) {
        if (core::ascii_lower(text[at + i]) != k_scheme[i]) return false;
    }
    return true;
}

bool ends_data_uri(std::string_view text, std::size_t at) {
    const char c = text[at];
    return c == '"' || c == '\'' || c == ')' || c == '<' || c == '>' || core::white_space_length(text, at) > 0;
}

template <class Pred>
bool all_of(std::string_view text, Pred pred) {
    for (const char c : text) {
        if (!pred(c)) return false;
    }
    return true;
}

bool is_url(std::string_view core) {
    const std::size_t at = core.find("://");
    return at != std::string_view::npos && at > 0 && all_of(core.substr(0, at), is_scheme);
}

bool is_ipv4(std::string_view core) {
    const std::string_view head = core.substr(0, core.find_first_of(":/"));
    const auto parts = core::split(head, '.');
    if (parts.size() != 4) return false;
    for (const auto part : parts) {
        if (part.empty() || part.size() > 3 || !all_of(part, is_ascii_digit)) return false;
    }
    return true;
}

bool is_ipv6_address(std::string_view core) {
    if (core.empty()) return false;
    std::string_view candidate = core;
    // For a bracketed form such as `[::1]:443`, only the part between the brackets is examined.
    if (core.front() == '[') {
        candidate = core.substr(1);
        candidate = candidate.substr(0, candidate.find(']'));
    }
    if (candidate.empty() || !all_of(candidate, is_ipv6)) return false;
    std::size_t colons = 0;
    for (const char c : candidate) colons += c == ':';
    // Three colons or a `::` are required, so a clock time such as `12:30:45` is left alone.
    return colons >= 3 || candidate.find("::") != std::string_view::npos;
}

// Looks at the part before any port, path or query, and after a user name with `@`. At least two
// labels are needed, and the last must be two or more letters, which keeps numbers like `3.14`
// from matching.
bool is_host(std::string_view core) {
    std::string_view segment = core.substr(0, core.find_first_of("/?:#"));
    if (const std::size_t at = segment.rfind('@'); at != std::string_view::npos) segment = segment.substr(at + 1);
    const auto labels = core::split(segment, '.');
    if (labels.size() < 2) return false;
    for (const auto label : labels) {
        if (label.empty() || !all_of(label, is_label)) return false;
    }
    const std::string_view last = labels.back();
    return last.size() >= 2 && all_of(last, is_ascii_alpha);
}

// The endings of the files the programs write themselves. None is a top-level domain, so a name
// ending in one is a file of ours and never a host.
constexpr std::array<std::string_view, 10> k_own_file_endings = {
    "json", "jsonl", "log", "toml", "part", "onnx", "lock", "corrupt", "tmp", "msi",
};

bool is_own_file_name(std::string_view core) {
    const std::string_view segment = core.substr(0, core.find_first_of("/?:#@"));
    // The name must make up the entire run: with a path, port or `@` attached it no longer counts
    // as a file name.
    if (segment.size() != core.size()) return false;
    const std::size_t dot = segment.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view ending = segment.substr(dot + 1);
    for (const std::string_view own : k_own_file_endings) {
        if (ending == own) return true;
    }
    return false;
}

// First pass: the user-name segment after a profile prefix becomes "{user}".
std::string scrub_user_names(std::string_view text) {
    static constexpr std::array<std::string_view, 4> k_prefixes = {"\\Users\\", "/Users/", "/home/", "\\users\\"};
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        bool matched = false;
        for (const std::string_view prefix : k_prefixes) {
            if (text.substr(at).starts_with(prefix)) {
                out += prefix;
                at += prefix.size();
                // The name ends at a space, quote or slash, and that character is kept:
                // `/home/abc/x` becomes `/home/{user}/x`. An empty name also yields the
                // placeholder.
                while (at < text.size()) {
                    const char c = text[at];
                    if (c == ' ' || c == '"' || c == '\'' || c == '/' || c == '\\') break;
                    ++at;
                }
                out += "{user}";
                matched = true;
                break;
            }
        }
        if (!matched) out += text[at++];
    }
    return out;
}

}  // namespace

// Most texts are short words or sentences: without 256 bytes there is no long run, and without
// "data" before a colon there is no URI.
bool may_hold_binary(std::string_view text) noexcept {
    if (text.size() > k_base64_run_limit) return true;
    for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
        // Looks back four characters from a colon for the word before it. A true result means only
        // that a closer scan is worthwhile; `metadata:` passes here and is sorted out by
        // withhold_binary.
        if (colon >= 4 && starts_data_uri(text, colon - 4)) return true;
    }
    return false;
}

// Returns the text unchanged when the quick test rules binary content out. Otherwise it makes one
// pass, checking for a data URI before a base64 run so that the URI's header is removed along with
// its payload.
std::string withhold_binary(std::string_view text) {
    if (!may_hold_binary(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    std::size_t short_run_end = 0;  // positions before this lie in a base64 run known to be short
    while (at < text.size()) {
        // The preceding character must not be a letter or digit, or the end of `metadata:` would
        // be taken for a URI.
        if (starts_data_uri(text, at) && (out.empty() || !is_ascii_alnum(out.back()))) {
            std::size_t end = at + 5;
            while (end < text.size() && !ends_data_uri(text, end)) ++end;
            out += k_binary_withheld;
            at = end;
            continue;
        }
        // A run is measured once, at its start. Rescanning from each of its characters would make
        // the cost grow with the square of the run length. A run of exactly the limit is kept.
        if (at >= short_run_end) {
            std::size_t end = at;
            while (end < text.size() && is_base64(text[end])) ++end;
            if (end - at > k_base64_run_limit) {
                out += k_binary_withheld;
                at = end;
                continue;
            }
            short_run_end = end;
        }
        out += text[at++];
    }
    return out;
}

namespace {

// Failure messages are the programs' own words, and name the programs' own files; library
// messages may name anything.
enum class OwnFileNames : std::uint8_t { scrub, keep };

std::string scrub_token(std::string_view run, OwnFileNames own) {
    std::size_t core_end = run.size();
    // Trailing punctuation belongs to the sentence, not the address: `db.example.` becomes
    // `<host>.` with the full stop retained.
    while (core_end > 0 && (run[core_end - 1] == ',' || run[core_end - 1] == '.' || run[core_end - 1] == ':')) {
        --core_end;
    }
    const std::string_view core = run.substr(0, core_end);
    const std::string_view tail = run.substr(core_end);
    std::string out;
    if (is_url(core)) {
        out = "<url>";
    } else if (is_ipv4(core) || is_ipv6_address(core)) {
        out = "<ip>";
    } else if (is_host(core) && !(own == OwnFileNames::keep && is_own_file_name(core))) {
        out = "<host>";
    } else {
        out = core;
    }
    out += tail;
    return out;
}

std::string scrub_runs(std::string_view text, OwnFileNames own) {
    // User names go first, while the path prefixes are still intact. `named` must outlive `first`,
    // which is a view into it.
    const std::string named = scrub_user_names(text);
    const std::string_view first(named);
    std::string out;
    out.reserve(first.size());
    std::size_t at = 0;
    while (at < first.size()) {
        if (!is_url_run(first[at])) {
            out += first[at++];
            continue;
        }
        std::size_t end = at;
        while (end < first.size() && is_url_run(first[end])) ++end;
        out += scrub_token(first.substr(at, end - at), own);
        at = end;
    }
    return out;
}

}  // namespace

// Treats its argument as one run and does not split it, so a text with spaces is judged as a
// whole.
std::string scrub_url_token(std::string_view run) { return scrub_token(run, OwnFileNames::scrub); }

std::string scrub_user_paths(std::string_view text) { return scrub_runs(text, OwnFileNames::scrub); }

// Differs from scrub_user_paths in a single point: `run.json` stays readable here but becomes
// `<host>` there.
std::string scrub_cause_message(std::string_view text) { return scrub_runs(text, OwnFileNames::keep); }

std::string_view root_placeholder(RootKind kind) noexcept {
    switch (kind) {
        case RootKind::config: return "{config}";
        case RootKind::exe: return "{exe}";
        case RootKind::models: return "{models}";
    }
    return k_outside;
}

namespace {

// Normalising is purely lexical: `a/../b` becomes `b` without touching the disk, and links are not
// resolved. Empty components, as from a trailing slash, are dropped so that they cannot spoil the
// comparison.
std::vector<std::filesystem::path> components_of(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : path.lexically_normal()) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

// `full` carries the entire path, with only invalid UTF-8 replaced, while `display` is the
// shortened form.
PathValue path_under_root(RootKind kind, const std::filesystem::path& root, const std::filesystem::path& path) {
    PathValue value;
    value.full = core::replace_invalid_utf8(path.string());
    const auto root_parts = components_of(root);
    const auto path_parts = components_of(path);
    // Compares whole components, so `/a/bc` is not below `/a/b`, and `/a/b/../c` has already
    // become `/a/c`. An empty root matches nothing, and its size check keeps std::equal within
    // path_parts.
    const bool below = !root_parts.empty() && root_parts.size() <= path_parts.size() &&
                       std::equal(root_parts.begin(), root_parts.end(), path_parts.begin());
    if (!below) {
        value.display = k_outside;
        return value;
    }
    std::string rest;
    for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i) {
        if (!rest.empty()) rest += '/';
        rest += path_parts[i].string();
    }
    rest = core::replace_invalid_utf8(rest);
    // Backslashes become slashes so that the displayed form uses a single separator.
    for (char& c : rest) {
        if (c == '\\') c = '/';
    }
    value.display = root_placeholder(kind);
    // A path equal to the root is shown as the bare placeholder, without a trailing slash.
    if (!rest.empty()) {
        value.display += '/';
        value.display += rest;
    }
    return value;
}

// A fixed sample whose display comes out as `{config}/models/m.onnx`.
PathValue sample_model_path() {
    const std::filesystem::path root = "/home/corpus-user/.local/share/tamsel";
    return path_under_root(RootKind::config, root, root / "models" / "m.onnx");
}

}  // namespace tamsel::observe
