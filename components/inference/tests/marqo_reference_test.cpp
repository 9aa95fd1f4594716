// The classifier's input tensor of our decoding and preprocessing against the same recipe made
// with PIL, on the sample photos. The classifier itself cannot be had on every machine (its hub
// copy may be refused): this compares what reaches it, which needs no model file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "reference/reference_run.hpp"
#include "tamsel/imaging/decode.hpp"
#include "tamsel/imaging/preprocess.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::inference {
namespace {

std::vector<float> read_floats(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> out(3U * 384U * 384U);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
    if (in.gcount() != static_cast<std::streamsize>(out.size() * sizeof(float))) out.clear();
    return out;
}

TEST(MarqoReference, OurTensorMatchesTheRecipeMadeWithPil) {
    std::string why;
    const auto env = testing::real_models(why, {});
    if (!env) GTEST_SKIP() << why;
    platform::testing::TempFolder folder;
    ASSERT_TRUE(testing::run_reference(*env, {"marqo", folder.path().string()}));
    const auto photos = testing::read_tsv(folder.path() / "photos.tsv");
    ASSERT_GE(photos.size(), 20U);

    float largest = 0.0F;
    std::cout << "| photo | size | largest difference | mean difference |\n|---|---|---|---|\n";
    for (const auto& row : photos) {
        const auto decoded = imaging::decode_image(testing::read_bytes(row.at(1)), imaging::DecodeLimits{});
        ASSERT_TRUE(decoded.has_value()) << row.at(0);
        const auto ours = imaging::preprocess_marqo(decoded->still);
        ASSERT_TRUE(ours.has_value()) << row.at(0);
        const auto theirs = read_floats(folder.path() / (row.at(0) + ".marqo"));
        ASSERT_EQ(ours->data.size(), theirs.size()) << row.at(0);
        float most = 0.0F;
        double sum = 0.0;
        for (std::size_t i = 0; i < theirs.size(); ++i) {
            const float d = std::abs(ours->data[i] - theirs[i]);
            most = std::max(most, d);
            sum += d;
        }
        const double mean = sum / static_cast<double>(theirs.size());
        largest = std::max(largest, most);
        std::cout << "| " << row.at(0) << " | " << row.at(2) << " x " << row.at(3) << " | " << most << " | "
                  << mean << " |\n";
        // Both resample with the Catmull-Rom kernel but round and clamp their passes apart (PIL keeps
        // 8 bits between its passes and clips the kernel's overshoot there), which moves a few pixels
        // at hard edges by up to about 12 levels (steps of 2/255 here). A wrong size, crop, scale or
        // channel order moves the mean by tenths; the mean must stay within half a level.
        EXPECT_LE(most, 16.0F * 2.0F / 255.0F) << row.at(0);
        EXPECT_LE(mean, 0.5 * 2.0 / 255.0) << row.at(0);
    }
    std::cout << "largest difference over all photos " << largest << "\n";
}

}  // namespace
}  // namespace tamsel::inference
