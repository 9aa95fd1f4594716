#include "tamsel/inference/addresses.hpp"

#include <fmt/format.h>

#include "tamsel/inference/manifest.hpp"

namespace tamsel::inference {
namespace {

std::string_view without_trailing_slashes(std::string_view origin) {
    while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
    return origin;
}

// Connecting may take long on a poor link; a transfer that stops moving is given up soon, so a
// dropped link is resumed rather than waited on.
constexpr std::chrono::seconds kIdleTimeout{8};
constexpr std::chrono::seconds kConnectTimeout{30};

}  // namespace

std::string hub_file_url(const HfRepo& repo, const Revision& revision, const RepoFile& file) {
    return fmt::format("{}/{}/resolve/{}/{}", kHubOrigin, repo.text(), revision.text(), file.text());
}

std::string mirror_file_url(std::string_view mirror_origin, const domain::Sha256Digest& digest) {
    return fmt::format("{}/sha256/{}", without_trailing_slashes(mirror_origin),
                       domain::sha256_to_hex(digest));
}

DownloadAgent download_agent_new() {
    return DownloadAgent{
        .user_agent = "tamsel", .idle_timeout = kIdleTimeout, .connect_timeout = kConnectTimeout};
}

DownloadConfig with_mirror_origin(DownloadConfig config, std::string_view origin) {
    config.mirror_origin = std::string(without_trailing_slashes(origin));
    return config;
}

}  // namespace tamsel::inference
