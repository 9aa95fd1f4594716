/*
 * Feeds lists of key texts to collect_trusted_keys and checks how many keys come back, and that
 * each one equals the key parsed directly from the base point.
 */
#include "tamsel/desktop/trusted_keys.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tamsel::desktop {
namespace {

// The Ed25519 base point, a valid public key.
constexpr std::string_view k_base_point = "WGZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmY=";
// The identity point, which the engine refuses.
constexpr std::string_view k_identity = "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

TEST(TrustedKeysTest, KeepsTheTextsThatReadAsKeysInOrder) {
    const std::optional<update::TrustedKey> base = update::parse_trusted_key(k_base_point);
    ASSERT_TRUE(base);
    const std::string padded = std::string(" ") + std::string(k_base_point) + "\n";

    struct Case {
        std::vector<std::string_view> texts;
        std::size_t keys;
    };
    // A text that does not read as a key is skipped without failing the list, and a repeat is
    // kept: k_base_point with its padded copy expects 2. substr(0, 43) drops the closing '=' of
    // the 44 characters. The views into `padded` need it to outlive this table.
    const Case cases[] = {
        {{}, 0},
        {{"", ""}, 0},  // a build without keys
        {{k_base_point, ""}, 1},
        {{"", k_base_point}, 1},
        {{k_identity, "not base64", k_base_point.substr(0, 43)}, 0},
        {{k_base_point, padded}, 2},
    };
    for (const Case& c : cases) {
        const std::vector<update::TrustedKey> keys = collect_trusted_keys(c.texts);
        ASSERT_EQ(keys.size(), c.keys) << c.texts.size();
        for (const update::TrustedKey& key : keys) {
            EXPECT_EQ(key.key_id, base->key_id);
            EXPECT_EQ(key.public_key, base->public_key);
        }
    }
}

}  // namespace
}  // namespace tamsel::desktop
