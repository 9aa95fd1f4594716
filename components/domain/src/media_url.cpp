// The canonical media URL: signing, expiry, timestamp and cache-busting parameters go from URLs
// that look like one stored object; the rest is ordered so that parameter order does not matter.

#include "tamsel/domain/media_url.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "url_text.hpp"

namespace tamsel::domain {
namespace {

using core::is_ascii_digit;
using core::is_ascii_hex_digit;

// Compared with lowercased parameter names, so entries must be lowercase. The count in the type
// must match the list: a larger one would pad it with empty names, which would match a parameter
// such as "=x".
constexpr std::array<std::string_view, 26> k_signing_names = {
    "sig",
    "hdnea",
    "hdnts",
    "token",
    "expire",
    "policy",
    "__gda__",
    "expires",
    "__token__",
    "signature",
    "x-amz-date",
    "key-pair-id",
    "x-goog-date",
    "x-amz-expires",
    "awsaccesskeyid",
    "googleaccessid",
    "x-goog-expires",
    "x-amz-algorithm",
    "x-amz-signature",
    "x-amz-credential",
    "x-goog-algorithm",
    "x-goog-signature",
    "x-goog-credential",
    "x-amz-signedheaders",
    "x-amz-security-token",
    "x-goog-signedheaders",
};

// Shared-access-signature names; dropped only when "sig" and "sv" show such a signature.
constexpr std::array<std::string_view, 18> k_sas_names = {
    "se",  "si",  "sp",  "sr",  "ss",  "st",  "sv",  "sdd",   "ses",
    "sip", "ske", "sks", "skt", "skv", "spr", "srt", "skoid", "sktid",
};

struct TimestampName {
    std::string_view name;
    std::size_t min_digits;
};
// The digit minimum keeps small numbers that may select content: "ts=42" and "t=90" stay, while a
// ts of nine digits or a t of ten goes.
constexpr std::array<TimestampName, 5> k_timestamp_names = {{
    {"_t", 9},
    {"ts", 9},
    {"exp", 9},
    {"timestamp", 9},
    {"t", 10},
}};

// A name from this list is not enough for removal; is_cache_buster also looks at the value.
constexpr std::array<std::string_view, 12> k_cache_buster_names = {
    "_",  "bust", "cache-bust", "cache-buster", "cachebust", "cachebuster",
    "cb", "nc",   "nocache",    "rand",         "random",    "rnd",
};

constexpr std::array<std::string_view, 14> k_image_extensions = {
    "bmp", "gif", "ico", "jpg", "png", "svg", "tif", "avif", "heic", "heif", "jfif", "jpeg", "tiff", "webp",
};

// An object id in a path: 16 hexadecimal digits in a row, or a run of 20 letters, digits, '-' and
// '_' that mixes digits and letters.
constexpr std::size_t k_hex_id_run = 16;
constexpr std::size_t k_token_id_run = 20;

template <std::size_t N>
bool in(const std::array<std::string_view, N>& table, std::string_view word) noexcept {
    return std::find(table.begin(), table.end(), word) != table.end();
}

constexpr bool is_token_char(char c) noexcept { return core::is_ascii_alnum(c) || c == '-' || c == '_'; }

// Runs never cross '.' or '/', so one scan over the whole path sees every segment's runs.
bool path_is_media_like(std::string_view path) noexcept {
    std::size_t hex_run = 0;
    std::size_t token_run = 0;
    bool token_digit = false;
    bool token_letter = false;
    for (const char c : path) {
        // '-', '_' and letters after f end a hexadecimal run but not a token run, so the two are
        // counted apart.
        hex_run = core::is_ascii_hex_digit(c) ? hex_run + 1 : 0;
        if (hex_run >= k_hex_id_run) return true;
        if (is_token_char(c)) {
            ++token_run;
            token_digit = token_digit || core::is_ascii_digit(c);
            token_letter = token_letter || core::is_ascii_alpha(c);
            // Letters alone do not make an id, so a long slug of plain words does not count. One
            // with a digit does: "top-10-pictures-of-the" has 22 characters of both sorts.
            if (token_run >= k_token_id_run && token_digit && token_letter) return true;
        } else {
            token_run = 0;
            token_digit = token_letter = false;
        }
    }
    return path_has_image_extension(path);
}

// The views point into the query text and must not outlive it. An absent value differs from an
// empty one, so "a" and "a=" are each written back as they came. The lowered name serves
// comparison only; output keeps the original case.
struct Param {
    std::string_view name;
    std::optional<std::string_view> value;
    detail::LowerKey lower;
};

// Empty pieces vanish, so "a=1&&b" gives two parameters. Only the first '=' separates: "a=b=c" has
// the value "b=c".
std::vector<Param> split_query(std::string_view query) {
    std::vector<Param> params;
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        if (!piece.empty()) {
            const std::size_t eq = piece.find('=');
            const std::string_view name = piece.substr(0, eq);
            std::optional<std::string_view> value;
            if (eq != std::string_view::npos) value = piece.substr(eq + 1);
            params.push_back(Param{name, value, detail::LowerKey(name)});
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return params;
}

bool is_timestamp(std::string_view name, std::string_view value) noexcept {
    for (const TimestampName& entry : k_timestamp_names) {
        if (entry.name == name)
            return value.size() >= entry.min_digits && detail::all_of(value, core::is_ascii_digit);
    }
    return false;
}

bool is_cache_buster(std::string_view name, std::string_view value) noexcept {
    if (!in(k_cache_buster_names, name) || value.empty()) return false;
    // Digits count at any length, but hexadecimal text needs six characters, so that short words
    // stay: "cb=7" and "cb=deadbeef" go, "cb=cafe" stays.
    return detail::all_of(value, core::is_ascii_digit) ||
           (value.size() >= 6 && detail::all_of(value, core::is_ascii_hex_digit));
}

bool dropped(const Param& param, bool signature_mode) noexcept {
    // A name too long for LowerKey cannot be compared with the tables, so its parameter is kept.
    if (param.lower.too_long()) return false;
    const std::string_view name = param.lower.view();
    const std::string_view value = param.value.value_or(std::string_view());
    // Signing names go whatever their value; timestamps and cache busters go only when the value
    // fits as well.
    return in(k_signing_names, name) || (signature_mode && in(k_sas_names, name)) ||
           is_timestamp(name, value) || is_cache_buster(name, value);
}

void append_query(std::string& out, std::string_view query, bool media_like) {
    std::vector<Param> params = split_query(query);
    // An escape or '+' in a name means that its spelling may differ from the name it stands for,
    // so table lookups and sorting could go wrong. The whole query is then copied unchanged, in
    // its given order. Values are not tested: "a=%20" does not cause this.
    const bool raw = std::any_of(params.begin(), params.end(), [](const Param& p) {
        return p.name.find_first_of("%+") != std::string_view::npos;
    });
    if (raw) {
        if (!query.empty()) out.append("?").append(query);
        return;
    }
    // For other paths such a parameter may select the content, so none is removed and the query is
    // only sorted.
    if (media_like) {
        const auto named = [&](std::string_view word) {
            return std::any_of(params.begin(), params.end(),
                               [&](const Param& p) { return p.lower.view() == word; });
        };
        // Settled before the removal, which takes away "sig" and "sv" themselves.
        // "sig=x&sv=1&sp=r&w=200" leaves "w=200"; without "sv", "sig" still goes but "sp" stays.
        const bool signature_mode = named("sig") && named("sv");
        std::erase_if(params, [&](const Param& p) { return dropped(p, signature_mode); });
    }
    // Sorted by the bytes of the original name, then by value; repeated parameters are all kept.
    // "a" and "a=" compare equal here, so they keep their given order.
    std::stable_sort(params.begin(), params.end(), [](const Param& a, const Param& b) {
        if (a.name != b.name) return a.name < b.name;
        return a.value.value_or(std::string_view()) < b.value.value_or(std::string_view());
    });
    // The '?' is written only with the first parameter, so a query that lost all of them leaves no
    // trailing '?'.
    char separator = '?';
    for (const Param& param : params) {
        out.push_back(separator);
        separator = '&';
        out.append(param.name);
        if (param.value) out.append("=").append(*param.value);
    }
}

}  // namespace

// Expects the extension in lowercase and without its dot; "JPG" would not match.
bool is_image_extension(std::string_view lowered_extension) noexcept {
    return in(k_image_extensions, lowered_extension);
}

bool path_has_image_extension(std::string_view path) noexcept {
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is taken.
    const std::string_view last = path.substr(path.rfind('/') + 1);
    const std::size_t dot = last.rfind('.');
    // A name that ends in a dot has no extension. A name that is only ".jpg" does count as having
    // one.
    if (dot == std::string_view::npos || dot + 1 == last.size()) return false;
    const detail::LowerKey extension(last.substr(dot + 1));
    return !extension.too_long() && is_image_extension(extension.view());
}

std::optional<std::string> canonical_media_url(std::string_view url) {
    auto split = detail::split_scheme(url);
    if (!split) return std::nullopt;
    const std::string_view rest = split->rest;
    // The query is cut off first, so that a slash inside it is not taken for the start of the
    // path.
    const std::size_t question = rest.find('?');
    const std::string_view address = rest.substr(0, question);
    const std::size_t slash = address.find('/');
    if (slash == 0) return std::nullopt;
    const std::string_view authority_text = address.substr(0, slash);
    // A URL without a path gets "/", so it maps to the same text as one written with the slash.
    const std::string_view path =
        slash == std::string_view::npos ? std::string_view("/") : address.substr(slash);
    // A URL with user information is refused as a whole, not stripped of it.
    if (authority_text.empty() || authority_text.find('@') != std::string_view::npos) return std::nullopt;
    std::string authority(authority_text);
    if (!detail::settle_authority(authority, split->default_port)) return std::nullopt;

    std::string out = std::move(split->scheme);
    // The four extra bytes are for "://" and the slash that a missing path receives.
    out.reserve(rest.size() + out.size() + 4);
    out.append("://").append(authority).append(path);
    if (question != std::string_view::npos)
        append_query(out, rest.substr(question + 1), path_is_media_like(path));
    return out;
}

}  // namespace tamsel::domain
