#include "tamsel/update/release.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsel::update {
namespace {

// The Ed25519 base point, a valid public key.
constexpr std::string_view k_base_point = "WGZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmY=";
// The identity point, which the engine refuses.
constexpr std::string_view k_identity = "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

TEST(CollectTrustedKeys, KeepsTheTextsThatReadAsKeysInOrder) {
    const std::optional<TrustedKey> base = parse_trusted_key(k_base_point);
    ASSERT_TRUE(base);
    const std::string padded = std::string(" ") + std::string(k_base_point) + "\n";

    struct Case {
        std::vector<std::string_view> texts;
        std::size_t keys;
    };
    const Case cases[] = {
        {{}, 0},
        {{"", ""}, 0},  // a build without keys
        {{k_base_point, ""}, 1},
        {{"", k_base_point}, 1},
        {{k_identity, "not base64", k_base_point.substr(0, 43)}, 0},
        {{k_base_point, padded}, 2},
    };
    for (const Case& c : cases) {
        const std::vector<TrustedKey> keys = collect_trusted_keys(c.texts);
        ASSERT_EQ(keys.size(), c.keys) << c.texts.size();
        for (const TrustedKey& key : keys) {
            EXPECT_EQ(key.key_id, base->key_id);
            EXPECT_EQ(key.public_key, base->public_key);
        }
    }
}

TEST(ReleaseConfig, BuildsInTwoKeysAndAnOriginThatReachesNoOne) {
    const ReleaseConfig config = release_config();
    ASSERT_EQ(config.keys.size(), 2u);
    EXPECT_NE(config.keys[0].key_id, config.keys[1].key_id);
    EXPECT_EQ(config.keys[0].key_id, parse_trusted_key(builtin_update_keys()[0])->key_id);
    // A reserved top-level name: no release host answers for it.
    EXPECT_TRUE(config.base_url.starts_with("https://")) << config.base_url;
    EXPECT_TRUE(config.base_url.ends_with(".invalid")) << config.base_url;
}

TEST(ReleaseConfig, TheCurrentVersionReadsAsItsText) {
    EXPECT_EQ(fmt_version(current_version()), current_version_text());
}

}  // namespace
}  // namespace tamsel::update
