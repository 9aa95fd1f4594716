#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "stand_in_models.hpp"
#include "tamsel/platform/child_process.hpp"
#include "tamsel/platform/testing/child_processes.hpp"
#include "tamsel/platform/testing/fresh_home.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::ort_check {
namespace {

const std::filesystem::path models_dir = TAMSEL_TEST_MODELS_DIR;

// The program loads ONNX Runtime, whose process-wide state a leak checker would report at its exit
// in a sanitizer build; leaks of our own code in it are still reported.
const bool g_suppressions_set = [] {
    ::setenv("LSAN_OPTIONS", (std::string("print_suppressions=0:suppressions=") + TAMSEL_LSAN_SUPPRESSIONS).c_str(), 0);
    return true;
}();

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

// The library's telemetry would write a device id and its event queue under ~/.cache/Microsoft.
// The program is given no variable that turns it off: it must turn it off itself.
TEST(OrtCheckProgram, RunsTheModelsAndLeavesNothingInAFreshHome) {
    const platform::testing::FreshHome home;
    auto child =
        platform::spawn_process({.command = home.command(TAMSEL_ORT_CHECK_PROGRAM, {models_dir.string()}),
                                 .in = platform::Stdio::Null,
                                 .out = platform::Stdio::Pipe,
                                 .err = platform::Stdio::Null});
    ASSERT_TRUE(child);
    const std::string out = platform::testing::read_to_end(child->stdout_pipe().get());
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exit_code(), 0) << out;
    EXPECT_NE(out.find("all three stand-in models ran"), std::string::npos) << out;
    EXPECT_EQ(home.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tamsel::ort_check
