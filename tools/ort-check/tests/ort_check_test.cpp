#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "stand_in_models.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::ort_check {
namespace {

const std::filesystem::path models_dir = TAMSEL_TEST_MODELS_DIR;

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WriteStandInModels, WritesTheSameModelsAsTheBuild) {
    platform::testing::TempFolder folder;
    auto written = write_stand_in_models(folder.path());
    ASSERT_TRUE(written) << written.error();
    for (const char* file : {classifier_file, text_encoder_file, detector_file}) {
        SCOPED_TRACE(file);
        const std::string bytes = read_bytes(folder.path() / file);
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, read_bytes(models_dir / file));
    }
}

}  // namespace
}  // namespace tamsel::ort_check
