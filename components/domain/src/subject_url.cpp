// The normal forms of subject URLs: tracking keys go from both forms; the media form also loses
// size keys and the size variants of the image hosts in `k_subject_hosts`.

#include "tamsel/domain/subject_url.hpp"

#include <algorithm>
#include <vector>

#include "subject_path.hpp"
#include "url_text.hpp"

namespace tamsel::domain {
namespace {

constexpr std::string_view k_tracking_prefix = "utm_";

constexpr std::array<std::string_view, 17> k_tracking_keys = {
    "gclid",  "dclid",  "yclid",  "_hsmi",  "msclkid", "ref_src", "ref_url", "s_kwcid", "fbclid",
    "igshid", "mc_cid", "mc_eid", "_hsenc", "twclid",  "ttclid",  "wbraid",  "gbraid",
};

constexpr std::array<std::string_view, 11> k_image_size_keys = {
    "w", "h", "width", "height", "quality", "fm", "dpr", "fit", "format", "auto", "crop",
};

constexpr std::array<std::string_view, 4> k_forum_host_keys = {"s", "v", "blur", "frame"};
constexpr std::string_view k_social_host_key = "name";

// Exact byte comparison against lowercase tables, so callers pass a key already lowered by
// `LowerKey`.
template <std::size_t N>
bool in(const std::array<std::string_view, N>& table, std::string_view word) noexcept {
    return std::find(table.begin(), table.end(), word) != table.end();
}

bool is_tracking_key(std::string_view key) noexcept {
    // Only the first four bytes are lowered here, so the prefix is recognised even on a key too
    // long for `LowerKey`: "UTM_Source" matches through "utm_".
    if (key.size() >= k_tracking_prefix.size() &&
        detail::LowerKey(key.substr(0, k_tracking_prefix.size())).view() == k_tracking_prefix) {
        return true;
    }
    const detail::LowerKey lower(key);
    return !lower.too_long() && in(k_tracking_keys, lower.view());
}

struct Param {
    std::string_view key;
    std::string_view value;
};

}  // namespace

bool keep_subject_query_key(std::string_view key, SubjectForm form, std::string_view host) noexcept {
    if (is_tracking_key(key)) return false;
    if (form == SubjectForm::Page) return true;
    const detail::LowerKey lower(key);
    // A key that overflows the buffer has an empty view and can match no table, so it is kept.
    if (lower.too_long()) return true;
    if (in(k_image_size_keys, lower.view())) return false;
    // These short keys are dropped on the forum's image hosts alone; elsewhere "v" or "s" may
    // select the content itself.
    if (in(k_subject_hosts.forum_image_hosts, host) && in(k_forum_host_keys, lower.view())) return false;
    return !(host == k_subject_hosts.social_image_host && lower.view() == k_social_host_key);
}

std::optional<std::string> normalize_subject_url(std::string_view url, SubjectForm form) {
    auto split = detail::split_scheme(url);
    if (!split) return std::nullopt;
    const std::string_view rest = split->rest;
    const std::size_t question = rest.find('?');
    const std::string_view address = rest.substr(0, question);
    const std::size_t slash = address.find('/');
    std::string_view authority_text = address.substr(0, slash);
    const std::string_view path_text =
        slash == std::string_view::npos ? std::string_view("/") : address.substr(slash);
    if (const std::size_t at = authority_text.rfind('@'); at != std::string_view::npos) {
        authority_text.remove_prefix(at + 1);
    }
    std::string authority(authority_text);
    if (!detail::settle_authority(authority, split->default_port)) return std::nullopt;
    // A view into `authority`, which must stay unchanged while the host rules still use it. The
    // default port is already gone; cutting at ':' drops any other port from the comparison but
    // not from the output.
    const std::string_view host = std::string_view(authority).substr(0, authority.find(':'));

    std::vector<Param> kept;
    if (question != std::string_view::npos) {
        std::string_view query = rest.substr(question + 1);
        while (true) {
            const std::size_t amp = query.find('&');
            const std::string_view piece = query.substr(0, amp);
            // Empty pieces vanish, so "a=1&&b=2" and "a=1&b=2" give the same result.
            if (!piece.empty()) {
                const std::size_t eq = piece.find('=');
                const Param param{piece.substr(0, eq),
                                  eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1)};
                if (keep_subject_query_key(param.key, form, host)) kept.push_back(param);
            }
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
        // Parameter order does not affect the normal form. Keys and values compare as raw bytes,
        // case included, and repeated pairs all stay.
        std::stable_sort(kept.begin(), kept.end(), [](const Param& a, const Param& b) {
            return a.key != b.key ? a.key < b.key : a.value < b.value;
        });
    }

    std::string path(path_text);
    if (form == SubjectForm::Media) {
        // The host rule goes first because it can uncover a size suffix: on a user content host
        // "/pic-640x480=s1600" becomes "/pic-640x480", and only then "/pic".
        detail::apply_host_rule(path, host);
        detail::apply_size_suffix_rule(path);
    }

    std::string out = std::move(split->scheme);
    // The four extra bytes cover "://" and the "/" supplied when the address has no path.
    out.reserve(rest.size() + out.size() + 4);
    out.append("://").append(authority).append(path);
    char separator = '?';
    for (const Param& param : kept) {
        out.push_back(separator);
        separator = '&';
        out.append(param.key);
        // "a=" and "a" are both written as "a". For a page, "b=2&utm_source=x&a=" therefore ends
        // as "?a&b=2".
        if (!param.value.empty()) out.append("=").append(param.value);
    }
    return out;
}

std::optional<std::string> normalize_page_url(std::string_view url) {
    return normalize_subject_url(url, SubjectForm::Page);
}

std::optional<std::string> normalize_media_url(std::string_view url) {
    return normalize_subject_url(url, SubjectForm::Media);
}

}  // namespace tamsel::domain
