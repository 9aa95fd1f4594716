#pragma once
// The network and file side of the update engine: the release host's client, the conditional
// fetch and cache of the manifest, the checks with and without the network, and the installer
// download with resume, size cap, SHA-256 check and staging in the updates folder.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/net/http.hpp"
#include "tamsel/platform/error.hpp"
#include "tamsel/update/manifest.hpp"
#include "tamsel/update/offer.hpp"
#include "tamsel/update/state.hpp"

namespace tamsel::update {

inline constexpr std::string_view kManifestPath = "update/v1/stable.json";
inline constexpr std::string_view kManifestFileName = "manifest.json";
inline constexpr std::size_t kLargestManifest = 262144;
inline constexpr std::size_t kCopyChunk = 262144;
inline constexpr std::string_view kPartialSuffix = ".part";

// The release host's HTTPS client: User-Agent "Tamsel", 10 s to connect, and a transfer that
// brings no byte for 30 s is given up. Only https is spoken and redirects are not followed.
struct ReleaseClient {
    std::string base_url;  // without trailing "/"
    std::string user_agent = "Tamsel";
    std::chrono::seconds connect_timeout{10};
    std::chrono::seconds stall_timeout{30};
    // Replaces the system's trusted certificates; only tests hand one in.
    std::optional<std::filesystem::path> ca_file;
    // The HTTP client the requests go through, keeping the rules above; none: one over libcurl
    // for each request. Tests hand in a fake.
    std::shared_ptr<net::HttpClient> http;
};

[[nodiscard]] ReleaseClient release_client_new(std::string_view base_url,
                                               std::optional<std::filesystem::path> ca_file = std::nullopt);

enum class PlatformChoice : std::uint8_t { WindowsX64 = 0, MacosArm64 = 1 };

struct UpdateEngine {
    ReleaseClient client;
    std::vector<TrustedKey> keys;
    std::filesystem::path folder;  // the updates folder
    Version current;
    PlatformChoice platform = PlatformChoice::WindowsX64;
};

[[nodiscard]] UpdateEngine engine_new(ReleaseClient client, std::vector<TrustedKey> keys,
                                      std::filesystem::path folder, Version current, PlatformChoice platform);

// fetch_manifest's answers.
namespace fetched {
struct Body {
    std::string bytes;
    std::optional<std::string> etag;
};
struct NotModified {};
struct Unavailable {};
struct Error {
    std::string message;
};
}  // namespace fetched
using FetchedManifest =
    std::variant<fetched::Body, fetched::NotModified, fetched::Unavailable, fetched::Error>;

[[nodiscard]] FetchedManifest fetch_manifest(const UpdateEngine& engine,
                                             const std::optional<std::string>& etag);

// Asked before every request, before every body chunk and while a transfer waits for bytes; false
// stops a download with busy, keeping what was received.
using MayContinue = std::function<bool()>;

// The receiver of an installer's body, fed by fetch_installer as the bytes arrive: `start` once
// with the file position of the first byte, then `chunk` for each piece. False from either stops
// the transfer, and so does false from `keep_going`, which is also asked while no byte arrives.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual bool start(std::uint64_t start_offset) = 0;
    virtual bool chunk(std::span<const std::uint8_t> bytes) = 0;
    virtual bool keep_going() { return true; }
};

struct FetchError {
    int kind = 0;     // 0 no status arrived, 1 a status other than 200 and 206, 2 a url refused
    long status = 0;  // kind 1 only
};

// How the body's transfer ended once a 200 or 206 had arrived: complete, or broken (with the
// transport's text) or stopped by the sink.
struct BodyEnd {
    bool complete = false;
    bool stopped_by_sink = false;
    std::string failure;
};

[[nodiscard]] Result<BodyEnd, FetchError> fetch_installer(const UpdateEngine& engine, std::string_view url,
                                                          std::uint64_t offset, BodySink& sink);

// Two draws, each uniform in [0, 1): the first for the rollout bucket, the second for the
// next-check jitter.
struct RandomSource {
    std::function<double()> first;
    std::function<double()> second;
};
// A uniform real in [0, 1) from the system's random bytes (53 bits).
[[nodiscard]] double random_unit();
[[nodiscard]] RandomSource system_random_source();

namespace outcome {
struct Available {
    Offer offer;
};
struct NotOffered {
    NotOfferedReason reason;
};
struct Unavailable {};
struct Rejected {
    RejectReason reason;
};
struct Unreachable {};
}  // namespace outcome
using CheckOutcome = std::variant<outcome::Available, outcome::NotOffered, outcome::Unavailable,
                                  outcome::Rejected, outcome::Unreachable>;

// The offer of the cached manifest, if it still verifies and offers; changes nothing.
[[nodiscard]] std::optional<Offer> check_offline(const UpdateEngine& engine, std::int64_t now,
                                                 const State& state);
// Fetches, verifies and evaluates the manifest, updating `state` in memory (the caller saves it).
[[nodiscard]] CheckOutcome check_online(const UpdateEngine& engine, std::int64_t now, State& state,
                                        const RandomSource& random);

struct StagedInstaller {
    std::filesystem::path path;
    std::string sha256;
    std::uint64_t size = 0;
    Version version;
    bool forced = false;
};

namespace download_error {
struct Busy {};
struct Network {
    std::string message;
};
struct Rejected {
    RejectReason reason;
};
struct Http {
    int kind = 0;
    long status = 0;
};
struct Io {
    platform::Error error;
};
}  // namespace download_error
using DownloadError = std::variant<download_error::Busy, download_error::Network, download_error::Rejected,
                                   download_error::Http, download_error::Io>;

[[nodiscard]] Result<StagedInstaller, DownloadError> download_installer(const UpdateEngine& engine,
                                                                        const Offer& offer,
                                                                        const MayContinue& may_continue);

// Re-checks a staged installer just before it is handed over; deletes it when it changed.
[[nodiscard]] Result<void, RejectReason> verify_staged(const UpdateEngine& engine,
                                                       const StagedInstaller& staged);

// The capped copy of a body into the open partial file: the running total starts at the bytes
// already in the file; a chunk that would take it past min(expected, 300 MiB) is not written.
enum class CopyStatus : std::uint8_t { Running, Done, ReadFailed, Stopped, TooLarge, WriteFailed };
class CopyCapped {
public:
    CopyCapped(int fd, std::uint64_t offset, std::uint64_t expected, MayContinue may_continue);
    // One delivered chunk; false when the copy must stop (status tells why).
    bool chunk(std::span<const std::uint8_t> bytes);
    // The body ended: cleanly (Done) or with a failed read.
    void end(bool complete);
    // The transfer was stopped from outside between chunks.
    void stop();
    [[nodiscard]] CopyStatus status() const { return m_status; }
    [[nodiscard]] std::uint64_t total() const { return m_total; }

private:
    int m_fd;
    std::uint64_t m_total;
    std::uint64_t m_cap;
    MayContinue m_may_continue;
    CopyStatus m_status = CopyStatus::Running;
};

// Whether the file has exactly `size` bytes whose SHA-256 in lowercase hex is `sha256`; the
// content is read only when the size matches.
[[nodiscard]] Result<bool, platform::Error> file_sha256_matches(const std::filesystem::path& path,
                                                                std::string_view sha256, std::uint64_t size);

}  // namespace tamsel::update
