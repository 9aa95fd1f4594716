/*
 * Keeps the extraction's lookup data as constants and hands out spans or a pointer into it, so
 * what a caller receives stays valid for the whole run and needs no freeing. A Site row only holds
 * spans over the small arrays declared before it. Two functions search a table instead of
 * returning it; they compare text exactly, so the argument has to be lower-cased first. Row order
 * shows outside, because the extraction fingerprint prints the sites and wrapper lists in
 * sequence.
 */
#include "tables.hpp"

#include <algorithm>

#include "tamsel/domain/media_url.hpp"

namespace tamsel::dns_filter {
namespace {

using namespace std::string_view_literals;

constexpr std::array reddit_pages{"reddit.com"sv, "redd.it"sv};
constexpr std::array reddit_domains{"reddit.com"sv, "redd.it"sv, "redditmedia.com"sv, "redditstatic.com"sv};
constexpr std::array x_pages{"x.com"sv, "twitter.com"sv};
constexpr std::array x_domains{"x.com"sv, "twitter.com"sv, "t.co"sv, "twimg.com"sv};
constexpr std::array facebook_pages{"facebook.com"sv};
constexpr std::array facebook_domains{"facebook.com"sv, "fb.me"sv, "fbcdn.net"sv, "fbsbx.com"sv};
constexpr std::array bluesky_pages{"bsky.app"sv};
constexpr std::array bluesky_domains{"bsky.app"sv, "bsky.social"sv};
constexpr std::array tumblr_pages{"tumblr.com"sv};
// tumblr.com is absent here because this list is matched against the registrable domain and would
// cover every blog below it. The site's own hosts are named one by one in tumblr_hosts, so a link
// to someblog.tumblr.com can still be a destination.
constexpr std::array tumblr_domains{"umblr.com"sv};
constexpr std::array tumblr_hosts{"tumblr.com"sv,        "www.tumblr.com"sv,    "api.tumblr.com"sv,
                                  "assets.tumblr.com"sv, "static.tumblr.com"sv, "*.media.tumblr.com"sv,
                                  "*.srvcs.tumblr.com"sv};
// Covers google.com and google.co.uk, but not google.blogspot.com, since blogspot.com is a suffix
// from the private section.
constexpr std::array google{"google.*"sv};
constexpr std::array bing{"bing.com"sv};
constexpr std::array duckduckgo{"duckduckgo.com"sv};
constexpr std::array yahoo{"yahoo.com"sv};
constexpr std::array brave_pages{"search.brave.com"sv, "brave.com"sv};
constexpr std::array brave_domains{"brave.com"sv};
constexpr std::array ecosia{"ecosia.org"sv};
constexpr std::array startpage{"startpage.com"sv};
constexpr std::array kagi{"kagi.com"sv};
constexpr std::array yandex{"yandex.*"sv};
constexpr std::array baidu{"baidu.com"sv};
constexpr std::span<const std::string_view> none{};

// The spans point into the arrays above, so those must keep static storage; a temporary array here
// would leave a row dangling.
const std::array sites{
    Site{"reddit", reddit_pages, reddit_domains, none},
    Site{"x", x_pages, x_domains, none},
    Site{"facebook", facebook_pages, facebook_domains, none},
    Site{"bluesky", bluesky_pages, bluesky_domains, none},
    Site{"tumblr", tumblr_pages, tumblr_domains, tumblr_hosts},
    Site{"google", google, google, none},
    Site{"bing", bing, bing, none},
    Site{"duckduckgo", duckduckgo, duckduckgo, none},
    Site{"yahoo", yahoo, yahoo, none},
    Site{"brave", brave_pages, brave_domains, none},
    Site{"ecosia", ecosia, ecosia, none},
    Site{"startpage", startpage, startpage, none},
    Site{"kagi", kagi, kagi, none},
    Site{"yandex", yandex, yandex, none},
    Site{"baidu", baidu, baidu, none},
};

constexpr std::array wrapper_host_list{
    k_tumblr_redirector, "r.search.yahoo.com"sv, "l.facebook.com"sv,
    "lm.facebook.com"sv, "l.instagram.com"sv,    k_google_web_cache,
};
constexpr std::array wrapper_domain_list{"googleadservices.com"sv, k_translation_proxy_domain,
                                         k_amp_cache_domain};

// The size is spelled out: an extra row fails to compile, while a missing one leaves an entry with
// an empty name that a lookup of "" would match. With true, imgurl=cdn.pics.example/a yields a
// host; url=cdn.pics.example/a, with false, does not.
constexpr std::array<RedirectParameter, 33> parameters{{
    {"imgurl", true},
    {"imgrefurl", true},
    {"mediaurl", true},
    {"murl", true},
    {"purl", true},
    {"turl", true},
    {"rurl", true},
    {"adurl", false},
    {"url", false},
    {"u", false},
    {"q", false},
    {"uddg", false},
    {"ru", true},
    {"target", false},
    {"dest", false},
    {"destination", false},
    {"redirect", false},
    {"redirect_url", false},
    {"redirect_uri", false},
    {"redirecturl", false},
    {"link", false},
    {"to", false},
    {"out", false},
    {"r", false},
    {"href", false},
    {"src", false},
    {"image", false},
    {"image_url", false},
    {"imageurl", false},
    {"continue", false},
    {"next", false},
    {"goto", false},
    {"location", false},
}};

// Besides the image extensions, which come from domain's one list.
constexpr std::array<std::string_view, 24> file_extensions{
    "html", "htm",  "php", "asp", "aspx", "js",   "css", "json", "txt", "pdf", "xml",  "mp4",
    "webm", "mov",  "mp3", "zip", "exe",  "dll",  "md",  "rs",   "py",  "jsx", "ts",   "tsx",
};

}  // namespace

std::span<const Site> site_table() { return sites; }
std::span<const std::string_view> wrapper_hosts() { return wrapper_host_list; }
std::span<const std::string_view> wrapper_domains() { return wrapper_domain_list; }
std::span<const RedirectParameter> redirect_parameters() { return parameters; }

// Null means the name carries no redirect target. "url" is found, "URL" is not.
const RedirectParameter* find_redirect_parameter(std::string_view lowered_name) {
    const auto* found = std::find_if(parameters.begin(), parameters.end(),
                                     [&](const RedirectParameter& p) { return p.name == lowered_name; });
    return found == parameters.end() ? nullptr : found;
}

// Takes the label without its dot, "png" rather than ".png". bare_host refuses a name whose last
// label passes this test, which keeps photo.jpg from being read as a host.
bool is_file_extension(std::string_view lowered_label) {
    return domain::is_image_extension(lowered_label) ||
           std::find(file_extensions.begin(), file_extensions.end(), lowered_label) != file_extensions.end();
}

}  // namespace tamsel::dns_filter
