#include "tamsel/inference/addresses.hpp"

#include <gtest/gtest.h>

#include <map>

#include "tamsel/inference/manifest.hpp"
#include "tamsel/platform/testing/fixed_environment.hpp"

namespace tamsel::inference {
namespace {

using platform::testing::environment_of;

TEST(Addresses, MirrorUrlDropsEveryTrailingSlash) {
    const auto digest =
        *parse_sha256_digest("C15D8273ADAD2D0A92F014CC69AB2D6C311A06777A55545F2C4EB46F51911F0F");
    struct Row {
        const char* origin;
        const char* url;
    };
    constexpr Row rows[] = {
        {"https://mirror.example", "https://mirror.example/sha256/"},
        {"https://mirror.example//", "https://mirror.example/sha256/"},
        {"///", "/sha256/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.origin);
        EXPECT_EQ(mirror_file_url(row.origin, digest),
                  std::string(row.url) + "c15d8273adad2d0a92f014cc69ab2d6c311a06777a55545f2c4eb46f51911f0f");
    }
}

TEST(Addresses, MirrorOriginIsStoredWithoutTrailingSlashes) {
    DownloadConfig config;
    EXPECT_EQ(config.hub_origin, "https://huggingface.co");
    EXPECT_EQ(config.mirror_origin, std::nullopt);
    config = with_mirror_origin(std::move(config), "https://a.example//");
    EXPECT_EQ(config.mirror_origin, "https://a.example");
    config = with_mirror_origin(std::move(config), "//");
    EXPECT_EQ(config.mirror_origin, "");
}

TEST(Addresses, HubUrlAndAgent) {
    const TextModelManifest& text = text_manifest();
    EXPECT_EQ(
        hub_file_url(text.tokenizer.repo, text.tokenizer.revision, text.tokenizer.file),
        "https://huggingface.co/Xenova/all-MiniLM-L6-v2/resolve/751bff37182d3f1213fa05d7196b954e230abad9/"
        "tokenizer.json");
    const DownloadAgent agent = download_agent_new();
    EXPECT_EQ(agent.user_agent, "tamsel");
    EXPECT_EQ(agent.idle_timeout, std::chrono::seconds(8));
    EXPECT_EQ(agent.connect_timeout, std::chrono::seconds(30));
}

// The variables the hub's own clients read: a mirror at HF_ENDPOINT, the CA bundle of a
// TLS-inspecting proxy, the hosts kept off the proxy. Empty counts as unset.
TEST(Addresses, TheEnvironmentGivesTheHubTheTrustAndTheProxyExceptions) {
    struct Row {
        std::map<std::string, std::string> variables;
        std::string hub_origin;
        std::string no_proxy;
        std::optional<std::filesystem::path> ca_file;
    };
    const std::string loopback(kLoopbackNoProxy);
    const Row rows[] = {
        {{}, "https://huggingface.co", loopback, std::nullopt},
        {{{"HF_ENDPOINT", ""}, {"NO_PROXY", ""}, {"SSL_CERT_FILE", ""}}, "https://huggingface.co", loopback, std::nullopt},
        {{{"HF_ENDPOINT", "https://hf-mirror.example//"}}, "https://hf-mirror.example", loopback, std::nullopt},
        {{{"HF_ENDPOINT", "https://corp.example/hub/"}}, "https://corp.example/hub", loopback, std::nullopt},
        {{{"NO_PROXY", "corp.example,.internal"}, {"no_proxy", "ignored.example"}}, "https://huggingface.co",
         loopback + ",corp.example,.internal", std::nullopt},
        {{{"no_proxy", "corp.example"}}, "https://huggingface.co", loopback + ",corp.example", std::nullopt},
        {{{"NO_PROXY", "*"}}, "https://huggingface.co", "*", std::nullopt},
        {{{"SSL_CERT_FILE", "/a.pem"}, {"REQUESTS_CA_BUNDLE", "/b.pem"}, {"CURL_CA_BUNDLE", "/c.pem"}},
         "https://huggingface.co", loopback, "/a.pem"},
        {{{"REQUESTS_CA_BUNDLE", "/b.pem"}, {"CURL_CA_BUNDLE", "/c.pem"}}, "https://huggingface.co", loopback, "/b.pem"},
        {{{"CURL_CA_BUNDLE", "/c.pem"}}, "https://huggingface.co", loopback, "/c.pem"},
        {{{"REQUESTS_CA_BUNDLE", ""}, {"CURL_CA_BUNDLE", "/c.pem"}}, "https://huggingface.co", loopback, "/c.pem"},
    };
    for (const Row& row : rows) {
        const auto environment = environment_of(row.variables);
        const DownloadConfig config = download_config_from(environment);
        SCOPED_TRACE(config.hub_origin + " " + config.no_proxy);
        EXPECT_EQ(config.hub_origin, row.hub_origin);
        EXPECT_EQ(config.no_proxy, row.no_proxy);
        EXPECT_EQ(config.mirror_origin, std::nullopt);
        EXPECT_EQ(config.agent, download_agent_new());
        EXPECT_EQ(download_ca_file_from(environment), row.ca_file);
    }
}

}  // namespace
}  // namespace tamsel::inference
