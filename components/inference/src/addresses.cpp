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

// A variable that is set to something; an empty one counts as unset, as the hub's clients take it.
std::optional<std::string> present(const platform::EnvironmentLookup& environment, const char* name) {
    std::optional<std::string> value = environment(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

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

DownloadConfig download_config_from(const platform::EnvironmentLookup& environment) {
    DownloadConfig config;
    if (const auto endpoint = present(environment, "HF_ENDPOINT"))
        config.hub_origin = std::string(without_trailing_slashes(*endpoint));
    std::optional<std::string> no_proxy = present(environment, "NO_PROXY");
    if (!no_proxy) no_proxy = present(environment, "no_proxy");
    // libcurl reads "*" as every host only when it stands alone.
    if (no_proxy) config.no_proxy = *no_proxy == "*" ? *no_proxy : fmt::format("{},{}", kLoopbackNoProxy, *no_proxy);
    return config;
}

DownloadCas download_cas_from(const platform::EnvironmentLookup& environment) {
    if (auto file = present(environment, "SSL_CERT_FILE")) return DownloadCas{std::move(*file), std::nullopt};
    if (auto folder = present(environment, "SSL_CERT_DIR")) return DownloadCas{std::nullopt, std::move(*folder)};
    for (const char* name : {"REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE"})
        if (auto file = present(environment, name)) return DownloadCas{std::move(*file), std::nullopt};
    return {};
}

}  // namespace tamsel::inference
