#pragma once
// Outbound HTTP: the requests the product makes (DNS over HTTPS, model downloads, the release
// host) and the tests' and benchmarks' clients. One port, `HttpClient`, with its libcurl
// implementation here and a recording fake in tamsel/net/testing. Each caller keeps its own rules
// (redirects, limits, time-outs, trust) in the `ClientOptions` it builds its client with.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamsel/core/result.hpp"

namespace tamsel::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// What every request of one client shares.
struct ClientOptions {
    std::string user_agent;                      // empty: no User-Agent header
    // The CAs trusted instead of the system's: a bundle file, a folder of certificates named by
    // their subject hashes (as `openssl rehash` makes it), or both, whose CAs are then all trusted.
    // Neither: the system's.
    std::optional<std::filesystem::path> ca_file;
    std::optional<std::filesystem::path> ca_folder;
    // Host pins, "host:port:address[,address...]": the host is reached at these addresses only.
    std::vector<std::string> pinned;
    std::string protocols = "https";  // the schemes a request (and a followed redirect) may use
    long max_redirects = 0;           // redirects followed; 0: the first answer is the final one
    std::string no_proxy = "*";       // the hosts reached without a proxy; "*": every host
    std::chrono::milliseconds connect_timeout{0};  // 0: libcurl's own
    std::chrono::milliseconds timeout{0};          // for the whole transfer; 0: none
    // A transfer that moves less than one byte per second for this long is given up; 0: never.
    std::chrono::seconds stall_timeout{0};
    std::size_t receive_buffer = 0;  // the largest body piece handed over at once; 0: libcurl's own
    // Handles kept between requests, so that connections and TLS sessions are reused; 0: every
    // request has connections of its own.
    std::size_t idle_handles = 0;
};

struct Request {
    std::string method = "GET";
    std::string url{};
    // Sent after the client's own headers, in this order. An empty value removes a header the
    // client would send itself (such as Host).
    Headers headers{};
    std::string body{};  // sent with POST and PUT, and with any other method when not empty
    // A byte range from here to the end, placed where libcurl places its Range header.
    std::optional<std::uint64_t> range_from{};
    // Replaces the client's time-out and connect time-out for this request.
    std::optional<std::chrono::milliseconds> timeout{};
};

enum class ErrorCode : std::uint8_t {
    Setup = 1,                // the client could not be set up
    Cancelled = 2,            // the caller's cancel flag was set
    TimedOut = 3,             // a time-out of the options ran out
    MalformedUrl = 4,
    TooManyRedirects = 5,
    UnsupportedProtocol = 6,  // a scheme outside the options' protocols
    BodyTooLarge = 7,         // `read_body` was given a limit the body passed
    Transport = 8,            // any other failure of the connection or the exchange
};

struct Error {
    ErrorCode code = ErrorCode::Transport;
    std::string message{};  // libcurl's own text for transport failures
    friend bool operator==(const Error&, const Error&) = default;
};

std::string to_string(const Error& error);

// Set means stop. May be set from any thread; a null flag is never set.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
[[nodiscard]] CancelFlag cancel_flag_new();
[[nodiscard]] bool is_cancelled(const CancelFlag& flag) noexcept;

// Asked while a transfer runs, on the thread that drives it; true stops it. Empty: never stops.
using StopCheck = std::function<bool()>;
[[nodiscard]] StopCheck stop_when(CancelFlag flag);

// A response whose final head has arrived, its body read on the thread that opened it.
class Response {
public:
    virtual ~Response() = default;

    [[nodiscard]] virtual long status() const = 0;
    // The final response's headers, names in lower case, values trimmed, in arrival order.
    [[nodiscard]] virtual const Headers& headers() const = 0;
    // The next piece of the body as it arrived, empty at its end. The span stays valid until the
    // next call.
    [[nodiscard]] virtual Result<std::span<const std::uint8_t>, Error> next_piece() = 0;

    // The first header of that lower-case name.
    [[nodiscard]] const std::string* header(std::string_view name) const;
};

// Every function may be called from any thread at once.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Sends the request and waits for the final response's head. `stop` is asked while connecting
    // and while waiting for data, at least ten times a second, and whenever a piece arrives.
    [[nodiscard]] virtual Result<std::unique_ptr<Response>, Error> open(const Request& request,
                                                                       StopCheck stop = {}) = 0;
};

// The libcurl client under these options. Fails only when libcurl cannot start.
[[nodiscard]] Result<std::shared_ptr<HttpClient>, Error> make_curl_client(ClientOptions options);

// A whole exchange, for small bodies.
struct Reply {
    long status = 0;
    Headers headers{};
    std::string body{};

    [[nodiscard]] const std::string* header(std::string_view name) const;
};

// The rest of the body; BodyTooLarge as soon as it passes `limit` bytes.
[[nodiscard]] Result<std::string, Error> read_body(Response& response,
                                                   std::size_t limit = static_cast<std::size_t>(-1));

// `open` then `read_body`.
[[nodiscard]] Result<Reply, Error> fetch(HttpClient& client, const Request& request,
                                         std::size_t limit = static_cast<std::size_t>(-1),
                                         StopCheck stop = {});

// The host of a URL as this client reads it, or none when it reads no host there.
[[nodiscard]] std::optional<std::string> host_of(const std::string& url);

// Whether every byte is visible ASCII (0x20 to 0x7E) or a tab, as a header value read as text must be.
[[nodiscard]] bool is_visible_ascii(std::string_view text) noexcept;

// The answer statuses the client's callers tell apart (Response::status).
inline constexpr long kStatusOk = 200;
inline constexpr long kStatusPartial = 206;
inline constexpr long kStatusNotModified = 304;
inline constexpr long kStatusNotFound = 404;
inline constexpr long kStatusRequestTimeout = 408;
inline constexpr long kStatusRangeNotSatisfiable = 416;
inline constexpr long kStatusTooManyRequests = 429;
inline constexpr long kStatusServerError = 500;

// How a 206 answer's Content-Range is read: the model download takes only the exact form, the
// installer download also a padded or signed one. Either way a value read as none leaves the
// caller's own offset standing.
enum class RangeReading {
    Exact,    // "bytes {first}-...": no white space, no sign, a "-" after the number
    Lenient,  // also white space around the value and around the number, one "+", and no "-"
};

// The first byte position a Content-Range value names, or none when the value is not visible ASCII
// or tabs, or not read as `reading` allows; a number above 2^64 - 1 is none.
[[nodiscard]] std::optional<std::uint64_t> content_range_start(std::string_view value,
                                                               RangeReading reading) noexcept;

}  // namespace tamsel::net
