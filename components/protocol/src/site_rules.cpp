// The checks of a site snapshot and the text rules for site keys.

#include <algorithm>
#include <utility>

#include "tamsel/protocol/sites.hpp"
#include "text.hpp"
#include "view_set.hpp"

namespace tamsel::protocol {
namespace {

constexpr std::size_t k_max_key_bytes = 253;
constexpr std::size_t k_max_label_bytes = 63;
constexpr std::size_t k_min_bracket_key = 4;   // "[" + 2 characters + "]"
constexpr std::size_t k_max_bracket_key = 47;  // "[" + 45 characters + "]"

bool is_bracket_byte(char c) { return detail::is_lower_hex_digit(c) || c == ':' || c == '.'; }
bool is_label_byte(char c) { return (c >= 'a' && c <= 'z') || detail::is_ascii_digit(c) || c == '-'; }

}  // namespace

// Accepts a key only in its final form: capitals are refused and not folded, and "a.example."
// fails on the empty label after its last dot. One label is enough, so "localhost" passes,
// although parse_hostname asks for two.
bool is_valid_site_key(std::string_view key) noexcept {
    if (key.empty() || key.size() > k_max_key_bytes) return false;
    if (key.front() == '[' && key.back() == ']' && key.size() >= 2) {
        if (key.size() < k_min_bracket_key || key.size() > k_max_bracket_key) return false;
        const std::string_view inner = key.substr(1, key.size() - 2);
        // Tests the characters between the brackets one by one, without parsing them as an
        // address.
        return std::all_of(inner.begin(), inner.end(), is_bracket_byte);
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = key.find('.', start);
        const std::string_view label = key.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || label.size() > k_max_label_bytes || label.front() == '-' ||
            label.back() == '-' || !std::all_of(label.begin(), label.end(), is_label_byte)) {
            return false;
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool is_ip_literal(std::string_view key) noexcept {
    if (!key.empty() && key.front() == '[') return true;
    std::size_t labels = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = key.find('.', start);
        const std::string_view label = key.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || !std::all_of(label.begin(), label.end(), detail::is_ascii_digit)) return false;
        ++labels;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return labels == 4;
}

Validated validate_site_snapshot(const SiteSnapshot& snapshot) noexcept {
    if (snapshot.protocol_version != k_protocol_version) {
        return fail(ValidationError::unsupported_version(snapshot.protocol_version));
    }
    // Must stay ahead of the loop, because the set below is sized for this number of entries. A
    // snapshot without entries is valid.
    if (snapshot.entries.size() > k_max_site_entries) {
        return fail(ValidationError::too_many("entries", k_max_site_entries));
    }
    detail::BoundedViewSet<std::pair<std::string_view, SiteScope>, k_max_site_entries> seen;
    for (const SiteEntry& entry : snapshot.entries) {
        // The domain scope is refused for addresses; with another scope the same key passes.
        if (!is_valid_site_key(entry.key) || (entry.scope == SiteScope::Domain && is_ip_literal(entry.key))) {
            return fail(ValidationError::of(ValidationKind::BadSiteKey));
        }
        // Uniqueness applies to key and scope together, so one key may appear once under each
        // scope. The set holds views into the snapshot's own strings.
        if (!seen.insert({entry.key, entry.scope})) return fail(ValidationError::duplicate("entries"));
    }
    return {};
}

}  // namespace tamsel::protocol
