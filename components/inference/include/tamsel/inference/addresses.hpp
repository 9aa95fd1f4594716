#pragma once
// Where model files are fetched from: the pinned file's address on the model hub, the maker's
// mirror (addressed by digest), and the settings of the HTTP agent that fetches them.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/domain/media.hpp"
#include "tamsel/platform/folders.hpp"

namespace tamsel::inference {

class HfRepo;
class Revision;
class RepoFile;

inline constexpr std::string_view kHubOrigin = "https://huggingface.co";
// Hosts never reached through a proxy, whatever the environment says (libcurl's NO_PROXY form).
inline constexpr std::string_view kLoopbackNoProxy = "localhost,127.0.0.1,::1";

// "{hub}/{repo}/resolve/{revision}/{path}".
[[nodiscard]] std::string hub_file_url(const HfRepo& repo, const Revision& revision, const RepoFile& file);
// The origin without its trailing "/" characters, "/sha256/", the digest in lowercase hex.
[[nodiscard]] std::string mirror_file_url(std::string_view mirror_origin, const domain::Sha256Digest& digest);

// The agent's settings: the user agent, how long a request may go without progress, and how long
// connecting may take.
struct DownloadAgent {
    std::string user_agent;
    std::chrono::seconds idle_timeout{};
    std::chrono::seconds connect_timeout{};

    friend bool operator==(const DownloadAgent&, const DownloadAgent&) = default;
};

// "tamsel", 8 s without progress, 30 s to connect.
[[nodiscard]] DownloadAgent download_agent_new();

struct DownloadConfig {
    std::string hub_origin{kHubOrigin};
    std::optional<std::string> mirror_origin;
    DownloadAgent agent = download_agent_new();
    // The hosts reached without the proxy that libcurl takes from https_proxy or HTTPS_PROXY.
    std::string no_proxy{kLoopbackNoProxy};

    friend bool operator==(const DownloadConfig&, const DownloadConfig&) = default;
};

// Stores the origin, without its trailing "/" characters, as the mirror, replacing any earlier one.
[[nodiscard]] DownloadConfig with_mirror_origin(DownloadConfig config, std::string_view origin);

// What the model hub's own clients read from the environment, read the same way, so that a user
// behind a mirror of the hub or a TLS-inspecting proxy sets it once for every tool. A variable that
// is unset or empty counts as absent.
//   HF_ENDPOINT    the hub's origin, without its trailing "/" characters; absent: the built-in one
//   NO_PROXY, no_proxy (the first present)   hosts reached without the proxy, besides loopback
// The proxy itself (https_proxy, HTTPS_PROXY) is read by libcurl on every request.
[[nodiscard]] DownloadConfig download_config_from(const platform::EnvironmentLookup& environment);
// The CAs that replace the system's trusted certificates: a bundle file or a folder of hashed
// certificates, never both. The first present of
//   SSL_CERT_FILE       a bundle  } the hub's current client (httpx), which takes the file when
//   SSL_CERT_DIR        a folder  } both are set and ignores the folder then
//   REQUESTS_CA_BUNDLE  a bundle  } the hub's earlier client (requests)
//   CURL_CA_BUNDLE      a bundle  }
// Neither keeps the system's. No value turns checking off.
struct DownloadCas {
    std::optional<std::filesystem::path> file;
    std::optional<std::filesystem::path> folder;

    friend bool operator==(const DownloadCas&, const DownloadCas&) = default;
};
[[nodiscard]] DownloadCas download_cas_from(const platform::EnvironmentLookup& environment);

}  // namespace tamsel::inference
