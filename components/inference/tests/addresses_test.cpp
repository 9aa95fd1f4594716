/*
 * Checks how the download addresses and settings are put together: mirror and hub file URLs, the
 * defaults of the configuration and the agent, and what a set of environment variables turns into.
 * Nothing is fetched; the tests compare strings and fields. The larger cases are tables whose rows
 * hold both the input and the expected result, so one loop body serves them all and a new case is
 * a new row.
 */
#include "tamsel/inference/addresses.hpp"

#include <gtest/gtest.h>

#include <map>

#include "tamsel/inference/manifest.hpp"
#include "tamsel/platform/testing/fixed_environment.hpp"

namespace tamsel::inference {
namespace {

using platform::testing::environment_of;

TEST(Addresses, MirrorUrlDropsEveryTrailingSlash) {
    // The digest is parsed from upper-case hex while the expected URLs end in lower case, so each
    // row also pins the spelling used in the path.
    const auto digest =
        *parse_sha256_digest("C15D8273ADAD2D0A92F014CC69AB2D6C311A06777A55545F2C4EB46F51911F0F");
    struct Row {
        const char* origin;
        const char* url;
    };
    // Slashes are cut from the end of the origin only: the pair after "https:" stays. An origin of
    // nothing but slashes shrinks to an empty string, which leaves "/sha256/" plus the digest.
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
    // The configuration is moved in and handed back, so the result has to be assigned before the
    // next call uses it.
    config = with_mirror_origin(std::move(config), "https://a.example//");
    EXPECT_EQ(config.mirror_origin, "https://a.example");
    config = with_mirror_origin(std::move(config), "//");
    // "//" is trimmed to an empty string, but the optional still holds a value: this comparison
    // would fail on nullopt.
    EXPECT_EQ(config.mirror_origin, "");
}

TEST(Addresses, HubUrlAndAgent) {
    const TextModelManifest& text = text_manifest();
    // Repo, revision and file come from the built-in text manifest, so moving its tokenizer pin
    // means changing the expected URL too.
    EXPECT_EQ(
        hub_file_url(text.tokenizer.repo, text.tokenizer.revision, text.tokenizer.file),
        "https://huggingface.co/Xenova/all-MiniLM-L6-v2/resolve/751bff37182d3f1213fa05d7196b954e230abad9/"
        "tokenizer.json");
    const DownloadAgent agent = download_agent_new();
    EXPECT_EQ(agent.user_agent, "tamsel");
    EXPECT_EQ(agent.idle_timeout, std::chrono::seconds(8));
    EXPECT_EQ(agent.connect_timeout, std::chrono::seconds(30));
}

// The variables the hub's own clients read: a mirror at HF_ENDPOINT, the CAs of a TLS-inspecting
// proxy (a bundle or a folder), the hosts kept off the proxy. Empty counts as unset.
TEST(Addresses, TheEnvironmentGivesTheHubTheTrustAndTheProxyExceptions) {
    struct Row {
        std::map<std::string, std::string> variables;
        std::string hub_origin;
        std::string no_proxy;
        DownloadCas cas;
    };
    const std::string loopback(kLoopbackNoProxy);
    const std::string hub = "https://huggingface.co";
    const auto file = [](const char* path) { return DownloadCas{path, std::nullopt}; };
    const auto folder = [](const char* path) { return DownloadCas{std::nullopt, path}; };
    const Row rows[] = {
        {{}, hub, loopback, {}},
        {{{"HF_ENDPOINT", ""}, {"NO_PROXY", ""}, {"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}}, hub, loopback, {}},
        {{{"HF_ENDPOINT", "https://hf-mirror.example//"}}, "https://hf-mirror.example", loopback, {}},
        {{{"HF_ENDPOINT", "https://corp.example/hub/"}}, "https://corp.example/hub", loopback, {}},
        {{{"NO_PROXY", "corp.example,.internal"}, {"no_proxy", "ignored.example"}}, hub,
         loopback + ",corp.example,.internal", {}},
        {{{"no_proxy", "corp.example"}}, hub, loopback + ",corp.example", {}},
        {{{"NO_PROXY", "*"}}, hub, "*", {}},
        {{{"SSL_CERT_FILE", "/a.pem"}, {"REQUESTS_CA_BUNDLE", "/b.pem"}, {"CURL_CA_BUNDLE", "/c.pem"}}, hub, loopback,
         file("/a.pem")},
        {{{"REQUESTS_CA_BUNDLE", "/b.pem"}, {"CURL_CA_BUNDLE", "/c.pem"}}, hub, loopback, file("/b.pem")},
        {{{"CURL_CA_BUNDLE", "/c.pem"}}, hub, loopback, file("/c.pem")},
        {{{"REQUESTS_CA_BUNDLE", ""}, {"CURL_CA_BUNDLE", "/c.pem"}}, hub, loopback, file("/c.pem")},
        // The folder: after SSL_CERT_FILE, which leaves it unread, and before the earlier client's bundles.
        {{{"SSL_CERT_DIR", "/d"}}, hub, loopback, folder("/d")},
        {{{"SSL_CERT_FILE", "/a.pem"}, {"SSL_CERT_DIR", "/d"}}, hub, loopback, file("/a.pem")},
        {{{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", "/d"}}, hub, loopback, folder("/d")},
        {{{"SSL_CERT_DIR", "/d"}, {"REQUESTS_CA_BUNDLE", "/b.pem"}, {"CURL_CA_BUNDLE", "/c.pem"}}, hub, loopback,
         folder("/d")},
        {{{"SSL_CERT_DIR", ""}, {"CURL_CA_BUNDLE", "/c.pem"}}, hub, loopback, file("/c.pem")},
    };
    for (const Row& row : rows) {
        const auto environment = environment_of(row.variables);
        const DownloadConfig config = download_config_from(environment);
        // Rows have no name, so the computed hub and proxy list label a failure; rows that differ
        // only in certificates share the same label.
        SCOPED_TRACE(config.hub_origin + " " + config.no_proxy);
        EXPECT_EQ(config.hub_origin, row.hub_origin);
        EXPECT_EQ(config.no_proxy, row.no_proxy);
        // None of the variables in the table may set a mirror or change the agent's defaults.
        EXPECT_EQ(config.mirror_origin, std::nullopt);
        EXPECT_EQ(config.agent, download_agent_new());
        const DownloadCas cas = download_cas_from(environment);
        EXPECT_EQ(cas.file, row.cas.file);
        EXPECT_EQ(cas.folder, row.cas.folder);
    }
}

}  // namespace
}  // namespace tamsel::inference
