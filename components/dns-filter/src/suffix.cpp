// Registrable domains over libpsl. The list is loaded once (the newest of the built-in and the
// system's copy) and only read afterwards, which libpsl allows from any thread.

#include "suffix.hpp"

#include <libpsl.h>

#include <optional>
#include <string>

#include "tamsel/dns-filter/candidates.hpp"

namespace tamsel::dns_filter {
namespace {

const psl_ctx_t* suffix_list() {
    // The pointer can still be null if both sources fail. Callers test for that, and suffixes then
    // fall back to the last label.
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* loaded = psl_latest(nullptr);
        return loaded != nullptr ? loaded : psl_builtin();
    }();
    return list;
}

bool listed_in(const std::string& suffix, int section) {
    const psl_ctx_t* list = suffix_list();
    // Without PSL_TYPE_NO_STAR_RULE, libpsl's implicit "*" rule would accept any single label, and
    // an unknown ending could not be told from a listed one.
    return list != nullptr &&
           psl_is_public_suffix2(list, suffix.c_str(), section | PSL_TYPE_NO_STAR_RULE) != 0;
}

std::optional<std::string> listed_suffix(std::string_view host) {
    const psl_ctx_t* list = suffix_list();
    const std::string text(host);
    const char* suffix = list != nullptr ? psl_unregistrable_domain(list, text.c_str()) : nullptr;
    if (suffix == nullptr) return std::nullopt;
    // libpsl returns a pointer into text, so the suffix is copied before text goes away.
    return std::string(suffix);
}

std::size_t last_label_length(std::string_view host) {
    const auto dot = host.rfind('.');
    return dot == std::string_view::npos ? host.size() : host.size() - dot - 1;
}

}  // namespace

std::size_t public_suffix_length(std::string_view host) {
    const auto found = listed_suffix(host);
    return found ? found->size() : last_label_length(host);
}

SuffixInfo public_suffix_of(std::string_view host) {
    const auto listed = listed_suffix(host);
    if (!listed) return {.length = last_label_length(host), .section = SuffixSection::DefaultRule};
    const std::string& found = *listed;
    // An ending found only through the implicit rule is in neither section and stays DefaultRule.
    SuffixSection section = SuffixSection::DefaultRule;
    if (listed_in(found, PSL_TYPE_ICANN)) {
        section = SuffixSection::Icann;
    } else if (listed_in(found, PSL_TYPE_PRIVATE)) {
        section = SuffixSection::Private;
    }
    return {.length = found.size(), .section = section};
}

std::string registrable_domain(std::string_view host) {
    std::string_view bare = host;
    if (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
    if (bare.empty()) return std::string(host);
    const std::size_t suffix_length = public_suffix_length(bare);
    // A host that is itself a suffix is returned unchanged. Past this check suffix_start is at
    // least 2, so the subtraction below cannot wrap.
    if (suffix_length + 1 >= bare.size()) return std::string(host);
    const std::size_t suffix_start = bare.size() - suffix_length;
    const auto label_dot = bare.rfind('.', suffix_start - 2);
    const std::size_t start = label_dot == std::string_view::npos ? 0 : label_dot + 1;
    // Cutting from host, not bare, keeps a trailing dot.
    return std::string(host.substr(start));
}

}  // namespace tamsel::dns_filter
