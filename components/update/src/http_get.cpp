/*
 * Opens GET requests to the release host. A reserved host name is refused first; then the request
 * goes through the client's own HTTP client or, without one, through a curl client made for this
 * call.
 */
#include "http_get.hpp"

#include <algorithm>

namespace tamsel::update::detail {
namespace {

// Loopback hosts are reached directly, even where a proxy is set.
constexpr std::string_view kNoProxy = "localhost,127.0.0.1,::1";

net::ClientOptions options_of(const ReleaseClient& client) {
    net::ClientOptions options;
    options.user_agent = client.user_agent;
    options.ca_file = client.ca_file;
    options.no_proxy = std::string(kNoProxy);
    options.connect_timeout = client.connect_timeout;
    options.stall_timeout = client.stall_timeout;
    options.receive_buffer = kCopyChunk;
    return options;
}

// A host under the reserved top-level name "invalid" never resolves; it is refused here rather than
// asked of the system's resolver, so that a build without a release host sends nothing anywhere.
bool under_reserved_invalid_name(const std::string& url) {
    // A URL without a readable host is not refused here but passed on to the HTTP client.
    std::optional<std::string> host = net::host_of(url);
    if (!host) return false;
    std::string name = std::move(*host);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    while (!name.empty() && name.back() == '.') name.pop_back();
    // The dot in the suffix matters: "A.Invalid." becomes "a.invalid" and matches, while
    // "notinvalid" does not.
    return name == "invalid" || name.ends_with(".invalid");
}

}  // namespace

Result<std::unique_ptr<net::Response>, net::Error> open_release(const ReleaseClient& client, net::Request request,
                                                               net::StopCheck stop) {
    if (under_reserved_invalid_name(request.url))
        return fail(net::Error{net::ErrorCode::Transport, "the release host's name is reserved and never resolves"});
    // A client set by the caller takes precedence, and the timeouts and other options below are
    // then not applied to it.
    std::shared_ptr<net::HttpClient> http = client.http;
    if (!http) {
        auto made = net::make_curl_client(options_of(client));
        if (!made) return fail(net::Error{net::ErrorCode::Setup, "the HTTP client could not be set up"});
        http = std::move(made).value();
    }
    request.method = "GET";
    return http->open(request, std::move(stop));
}

}  // namespace tamsel::update::detail
