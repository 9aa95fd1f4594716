#pragma once
// Where model files are fetched from: the pinned file's address on the model hub, the maker's
// mirror (addressed by digest), and the settings of the HTTP agent that fetches them.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/domain/media.hpp"

namespace tamsel::inference {

class HfRepo;
class Revision;
class RepoFile;

inline constexpr std::string_view kHubOrigin = "https://huggingface.co";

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

    friend bool operator==(const DownloadConfig&, const DownloadConfig&) = default;
};

// Stores the origin, without its trailing "/" characters, as the mirror, replacing any earlier one.
[[nodiscard]] DownloadConfig with_mirror_origin(DownloadConfig config, std::string_view origin);

}  // namespace tamsel::inference
