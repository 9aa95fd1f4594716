#include "tamsel/inference/addresses.hpp"

#include <gtest/gtest.h>

#include "tamsel/inference/manifest.hpp"

namespace tamsel::inference {
namespace {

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

}  // namespace
}  // namespace tamsel::inference
