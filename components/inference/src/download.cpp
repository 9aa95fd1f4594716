// The artifact request over the shared HTTP client: the transfer is driven from the reader's own
// calls, so a set cancel flag is seen within a fraction of a second even on a stalled connection,
// and the body is handed over without a thread of its own.

#include "tamsel/inference/download.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tamsel::inference {
namespace {

constexpr std::string_view kCancelledText = "download cancelled";

// The strict size comparison comes first because it makes the index of the last test valid. Asking
// for a slash right after the origin keeps a longer host name from matching: origin "a.b" accepts
// "a.b/x" but not "a.bc/x", nor "a.b" alone.
bool has_prefix_then_slash(std::string_view url, std::string_view origin) {
    return url.size() > origin.size() && url.substr(0, origin.size()) == origin && url[origin.size()] == '/';
}

// Without a configured mirror only the hub's origin passes.
bool url_allowed(const DownloadConfig& config, std::string_view url) {
    if (has_prefix_then_slash(url, config.hub_origin)) return true;
    return config.mirror_origin && has_prefix_then_slash(url, *config.mirror_origin);
}

net::ClientOptions options_of(const DownloadConfig& config, const DownloadCas& cas) {
    net::ClientOptions options;
    options.user_agent = config.agent.user_agent;
    options.ca_file = cas.file;
    options.ca_folder = cas.folder;
    options.max_redirects = kMaxRedirects;
    options.no_proxy = config.no_proxy;
    options.connect_timeout = config.agent.connect_timeout;
    options.stall_timeout = config.agent.idle_timeout;
    return options;
}

std::shared_ptr<net::HttpClient> curl_client_of(const DownloadConfig& config, const DownloadCas& cas) {
    auto client = net::make_curl_client(options_of(config, cas));
    // Without libcurl no download can run; the process cannot go on usefully.
    if (!client) std::abort();
    return std::move(client).value();
}

// Cuts the response's pieces to the size of the reader's buffer. m_piece is only a view, so the
// response is kept alive beside it, and the next piece is asked for only once the present one is
// used up.
class Body final : public BodyReader {
public:
    explicit Body(std::unique_ptr<net::Response> response) : m_response(std::move(response)) {}

    Result<std::size_t, std::string> read(std::span<std::uint8_t> buffer) override {
        // Also true on the first call, when both are zero. With a piece of 10 bytes and a buffer
        // of 4, three reads give 4, 4 and 2 bytes, and the fourth fetches again. An empty piece is
        // the end of the body and is returned as 0, so the caller should pass a buffer with room:
        // an empty one yields 0 as well.
        while (m_at == m_piece.size()) {
            auto piece = m_response->next_piece();
            if (!piece) {
                if (piece.error().code == net::ErrorCode::Cancelled) return fail(std::string(kCancelledText));
                return fail(std::move(piece).error().message);
            }
            if (piece->empty()) return std::size_t{0};
            m_piece = *piece;
            m_at = 0;
        }
        const std::size_t n = std::min(buffer.size(), m_piece.size() - m_at);
        std::memcpy(buffer.data(), m_piece.data() + m_at, n);
        m_at += n;
        return n;
    }

private:
    std::unique_ptr<net::Response> m_response;
    std::span<const std::uint8_t> m_piece;
    std::size_t m_at = 0;
};

// Sorts errors by whether another try could help. An address or redirect problem would come out
// the same again and fails for good, with status 0 because there is no HTTP status to report;
// codes not named here are retried.
OpenResult transport_failure(const net::Error& error) {
    switch (error.code) {
        case net::ErrorCode::Cancelled:
            return open_result::Retry{std::string(kCancelledText)};
        case net::ErrorCode::MalformedUrl:
            return open_result::Fail{fmt::format("malformed url: {}", error.message), 0};
        case net::ErrorCode::TooManyRedirects:
            return open_result::Fail{fmt::format("more than {} redirects: {}", kMaxRedirects, error.message), 0};
        case net::ErrorCode::UnsupportedProtocol:
            return open_result::Fail{fmt::format("refusing an address that is not https: {}", error.message), 0};
        default:
            return open_result::Retry{error.message};
    }
}

OpenResult open_once(const DownloadClient& client, std::string_view url, std::uint64_t offset,
                     const CancelFlag& cancel, bool may_restart) {
    net::Request request{.url = std::string(url)};
    // No range is sent for a start at zero, so the plain request asks for the whole file.
    if (offset > 0) request.range_from = offset;
    auto opened = client.http().open(request, net::stop_when(cancel));
    if (!opened) return transport_failure(opened.error());
    std::unique_ptr<net::Response> response = std::move(opened).value();
    const long status = response->status();
    // A server may ignore the range and send everything. The start is then 0 whatever offset was
    // asked for, and the caller has to place the bytes by start, not by its own offset.
    if (status == net::kStatusOk) return open_result::Stream{.body = std::make_unique<Body>(std::move(response)), .start = 0};
    if (status == net::kStatusPartial) {
        const std::string* range = response->header("content-range");
        // A missing or unreadable range header is taken to mean that the server began where it was
        // asked to.
        const std::uint64_t start = range != nullptr ? net::content_range_start(*range, net::RangeReading::Exact).value_or(offset) : offset;
        return open_result::Stream{.body = std::make_unique<Body>(std::move(response)), .start = start};
    }
    // The offset asked for does not fit the file, so the whole file is requested instead. The
    // second call has offset 0 and may_restart false, which limits this to one restart. The first
    // response is let go before the new request opens.
    if (status == net::kStatusRangeNotSatisfiable && offset > 0 && may_restart) {
        response.reset();
        return open_once(client, url, 0, cancel, false);
    }
    // A 503 is worth another try, while a 404 falls through to Fail and carries its status.
    if (status == net::kStatusRequestTimeout || status == net::kStatusTooManyRequests || status >= net::kStatusServerError)
        return open_result::Retry{fmt::format("HTTP {}", status)};
    return open_result::Fail{fmt::format("HTTP {}", status), status};
}

}  // namespace

// The client is built from the members, as the parameters have been moved from by then. Members
// are initialised in declaration order, so m_config and m_cas must stay declared before m_http.
DownloadClient::DownloadClient(DownloadConfig config, DownloadCas cas)
    : m_config(std::move(config)), m_cas(std::move(cas)), m_http(curl_client_of(m_config, m_cas)) {}

DownloadClient::DownloadClient(DownloadConfig config, std::optional<std::filesystem::path> ca_file)
    : DownloadClient(std::move(config), DownloadCas{std::move(ca_file), std::nullopt}) {}

// The given client keeps its own settings: options_of is not run, so the time-outs and proxy rules
// in config do not reach it.
DownloadClient::DownloadClient(DownloadConfig config, std::shared_ptr<net::HttpClient> http)
    : m_config(std::move(config)), m_http(std::move(http)) {}

DownloadClient download_client_from(const platform::EnvironmentLookup& environment) {
    return DownloadClient(download_config_from(environment), download_cas_from(environment));
}

OpenResult open_artifact(const DownloadClient& client, std::string_view url, std::uint64_t offset,
                         const CancelFlag& cancel) {
    if (!url_allowed(client.config(), url))
        return open_result::Fail{fmt::format("refusing url outside the allowed download origins: {}", url), 0};
    return open_once(client, url, offset, cancel, true);
}

}  // namespace tamsel::inference
