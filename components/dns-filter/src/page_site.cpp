/*
 * Works out which site a page belongs to, then tests link hosts against it. A page is matched
 * first against the built-in site table; failing that, its registrable domain alone stands for the
 * site. The later tests read the resulting PageSite, which has neither when the page gave no host.
 */
#include "page_site.hpp"

#include "suffix.hpp"

namespace tamsel::dns_filter {
namespace {

bool is_dot_suffix(std::string_view host, std::string_view entry) {
    // The dot check keeps "notexample.com" from matching "example.com".
    return host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                             host[host.size() - entry.size() - 1] == '.');
}

// "name.*": the registrable domain is that name, a dot and exactly the host's ICANN suffix.
bool matches_domain_pattern(std::string_view pattern, std::string_view host, std::string_view registrable) {
    if (!pattern.ends_with(".*")) return pattern == registrable;
    const std::string_view name = pattern.substr(0, pattern.size() - 2);
    const SuffixInfo suffix = public_suffix_of(host);
    // A suffix from the private section never satisfies "name.*", only an ICANN one does.
    if (suffix.section != SuffixSection::Icann) return false;
    const std::string_view host_suffix = host.substr(host.size() - suffix.length);
    return registrable.size() == name.size() + 1 + host_suffix.size() && registrable.starts_with(name) &&
           registrable[name.size()] == '.' && registrable.ends_with(host_suffix);
}

bool matches_host_pattern(std::string_view pattern, std::string_view host) {
    if (pattern.starts_with("*.")) {
        // Keeping the dot means "*.example.com" matches "a.example.com" but not "example.com"
        // itself.
        const std::string_view rest = pattern.substr(1);  // ".rest"
        return host.size() > rest.size() && host.ends_with(rest);
    }
    return pattern == host;
}

bool matches_site(const Site& site, std::string_view host) {
    const std::string registrable = registrable_domain(host);
    for (const std::string_view pattern : site.domains)
        if (matches_domain_pattern(pattern, host, registrable)) return true;
    for (const std::string_view pattern : site.hosts)
        if (matches_host_pattern(pattern, host)) return true;
    return false;
}

}  // namespace

PageSite page_site_of(std::optional<std::string> page_host) {
    PageSite page{.host = std::move(page_host)};
    if (!page.host) return page;
    const std::string registrable = registrable_domain(*page.host);
    for (const Site& site : site_table()) {
        for (const std::string_view pattern : site.pages) {
            if (pattern == *page.host || matches_domain_pattern(pattern, *page.host, registrable)) {
                page.site = &site;
                return page;
            }
        }
    }
    page.registrable = registrable;
    return page;
}

bool is_wrapper(std::string_view host) {
    for (const std::string_view entry : wrapper_hosts())
        if (is_dot_suffix(host, entry)) return true;
    for (const std::string_view entry : wrapper_domains())
        if (is_dot_suffix(host, entry)) return true;
    return false;
}

bool is_same_site(const PageSite& page, std::string_view host) {
    if (page.host && *page.host == host) return true;
    if (page.site != nullptr) return matches_site(*page.site, host);
    return page.registrable && registrable_domain(host) == *page.registrable;
}

bool keeps_host(const PageSite& page, std::string_view host, CandidateKind kind) {
    if (is_wrapper(host)) return false;
    if (kind == CandidateKind::Media) {
        if (page.host && *page.host == host) return true;
        return page.site == nullptr || !matches_site(*page.site, host);
    }
    return !is_same_site(page, host);
}

}  // namespace tamsel::dns_filter
