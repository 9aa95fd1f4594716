#pragma once
// The one request that opens a model file's byte stream over HTTPS: only addresses on the model
// hub or the configured mirror are asked for, a download already partly on disk is resumed with
// a byte range, and each answer becomes one of three outcomes the download loop acts on: try
// again (Retry), give up on this address (Fail), or read the body from a known position (Stream).
// Redirects are followed (at most 5, https only); the pinned SHA-256 guards what arrives.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "tamsel/core/result.hpp"
#include "tamsel/inference/addresses.hpp"
#include "tamsel/net/http.hpp"

namespace tamsel::inference {

// Set means stop. Made by the caller for one download run; may be set from any thread.
using net::CancelFlag;
using net::cancel_flag_new;
// A null flag is never set.
using net::is_cancelled;

inline constexpr long kMaxRedirects = 5;

// The HTTP client of the downloads: the allowed origins and the agent's settings. Shared between
// threads; every request uses a connection of its own.
class DownloadClient {
public:
    // `cas` replace the system's trusted certificates (tests hand in their own CA).
    DownloadClient(DownloadConfig config, DownloadCas cas);
    explicit DownloadClient(DownloadConfig config,
                            std::optional<std::filesystem::path> ca_file = std::nullopt);
    // Over another HTTP client (a test's fake), which keeps the rules above.
    DownloadClient(DownloadConfig config, std::shared_ptr<net::HttpClient> http);

    [[nodiscard]] const DownloadConfig& config() const noexcept { return m_config; }
    [[nodiscard]] const DownloadCas& cas() const noexcept { return m_cas; }
    [[nodiscard]] net::HttpClient& http() const noexcept { return *m_http; }

private:
    DownloadConfig m_config;
    DownloadCas m_cas;
    std::shared_ptr<net::HttpClient> m_http;
};

// The product's client: the hub, the proxy exceptions and the trusted CAs as the environment gives
// them (download_config_from, download_cas_from).
[[nodiscard]] DownloadClient download_client_from(const platform::EnvironmentLookup& environment);

// A response body, read on the thread that opened it.
class BodyReader {
public:
    virtual ~BodyReader() = default;
    // Up to `buffer.size()` bytes, 0 at the end of the body; a failure carries the transport's
    // text (a broken connection, a stall, a set cancel flag).
    [[nodiscard]] virtual Result<std::size_t, std::string> read(std::span<std::uint8_t> buffer) = 0;
};

namespace open_result {
struct Retry {
    std::string message;
};
struct Fail {
    std::string message;
    long status = 0;  // the HTTP status of a refusal, 0 for one made before any answer
};
struct Stream {
    std::unique_ptr<BodyReader> body;
    std::uint64_t start = 0;  // the file position of the body's first byte
};
}  // namespace open_result

using OpenResult = std::variant<open_result::Retry, open_result::Fail, open_result::Stream>;

// `offset` is the number of bytes already on disk (0 for a fresh download). The cancel flag is
// looked at while connecting and while waiting for data, so a set flag ends a stalled request
// within a fraction of a second (as a Retry, or a body read failure).
[[nodiscard]] OpenResult open_artifact(const DownloadClient& client, std::string_view url,
                                       std::uint64_t offset, const CancelFlag& cancel = nullptr);

}  // namespace tamsel::inference
