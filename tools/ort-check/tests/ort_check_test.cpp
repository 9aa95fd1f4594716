#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ort_runtime.hpp"
#include "stand_in_models.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

// ONNX Runtime keeps a few bytes of process-wide state from its first environment until the
// process ends; a leak check under the sanitizers must not count what the library allocates itself.
// Leaks of our own allocations are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libonnxruntime.so\n";
}

namespace tamsel::ort_check {
namespace {

using platform::testing::TempFolder;

const std::filesystem::path models_dir = TAMSEL_TEST_MODELS_DIR;

std::optional<std::string_view> configured_library() {
    const char* value = std::getenv("TAMSEL_ORT_DYLIB");
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One runtime for the whole run, as the product keeps one. A missing library fails every test:
// setup always installs it, so its absence is a broken machine, not a reason to skip.
class OrtSmoke : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto library = find_runtime_library(configured_library());
        if (!library) {
            s_problem = library.error().message;
            return;
        }
        auto runtime = Runtime::load(*library);
        if (!runtime) {
            s_problem = runtime.error().message;
            return;
        }
        s_runtime = std::move(*runtime);
    }
    static void TearDownTestSuite() { s_runtime.reset(); }

    void SetUp() override { ASSERT_TRUE(s_runtime) << s_problem; }

    const Runtime& runtime() const { return *s_runtime; }

    static inline std::shared_ptr<Runtime> s_runtime;
    static inline std::string s_problem;
};

TEST_F(OrtSmoke, ClassifierLogitsAreTheGemmOfThePlaneMeans) {
    // The classifier's weights, as the generator writes them.
    constexpr float weights[3][2] = {{1.0f, -1.0f}, {0.5f, 0.25f}, {-0.5f, 2.0f}};
    constexpr float bias[2] = {0.1f, -0.1f};
    struct Case {
        const char* name;
        std::array<float, 3> planes;
    };
    const Case cases[] = {
        {"black image gives the bias", {0.0f, 0.0f, 0.0f}},
        {"rising planes", {0.25f, 0.5f, 0.75f}},
        {"mixed signs", {1.0f, -1.0f, 2.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto logits = run_classifier(runtime(), models_dir, c.planes);
        ASSERT_TRUE(logits) << logits.error().message;
        ASSERT_EQ(logits->shape, (std::vector<std::int64_t>{1, 2}));
        ASSERT_EQ(logits->values.size(), 2u);
        for (int j = 0; j < 2; ++j) {
            // The mean of a constant plane is its value; then logits = means x W + B.
            double expected = bias[j];
            for (int k = 0; k < 3; ++k) expected += double(c.planes[k]) * weights[k][j];
            EXPECT_NEAR(logits->values[j], expected, 1e-5) << "logit " << j;
        }
    }
    // Worked out on paper for the first real case: 0.25 + 0.25 - 0.375 + 0.1 and -0.25 + 0.125 + 1.5 - 0.1.
    auto logits = run_classifier(runtime(), models_dir, {0.25f, 0.5f, 0.75f});
    ASSERT_TRUE(logits);
    EXPECT_NEAR(logits->values[0], 0.225, 1e-5);
    EXPECT_NEAR(logits->values[1], 1.275, 1e-5);
}

TEST_F(OrtSmoke, TextEncoderZeroesMaskedPositionsAndRepeatsEqualTokens) {
    const std::vector<std::int64_t> ids{101, 7, 8, 7, 102, 0};
    const std::vector<std::int64_t> mask{1, 1, 1, 1, 1, 0};
    auto hidden = run_text_encoder(runtime(), models_dir, ids, mask);
    ASSERT_TRUE(hidden) << hidden.error().message;
    ASSERT_EQ(hidden->shape, (std::vector<std::int64_t>{1, 6, text_width}));
    const auto row = [&](std::size_t position) {
        auto begin = hidden->values.begin() + static_cast<std::ptrdiff_t>(position * text_width);
        return std::vector<float>(begin, begin + text_width);
    };
    EXPECT_EQ(row(1), row(3));  // the same token with the same type gives the same vector
    EXPECT_NE(row(1), row(2));
    EXPECT_EQ(row(5), std::vector<float>(text_width, 0.0f));
    EXPECT_NE(row(0), std::vector<float>(text_width, 0.0f));
}

TEST_F(OrtSmoke, DetectorGivesZerosOfTheHeadShapeForABlackImage) {
    auto output = run_detector(runtime(), models_dir);
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->shape, (std::vector<std::int64_t>{1, 22, 40 * 40 + 20 * 20 + 10 * 10}));
    EXPECT_EQ(output->values, std::vector<float>(22 * 2100, 0.0f));
}

TEST_F(OrtSmoke, SessionsNameTheirTensors) {
    auto session = runtime().open(models_dir / text_encoder_file);
    ASSERT_TRUE(session) << session.error().message;
    EXPECT_EQ(session->input_names(), (std::vector<std::string>{"input_ids", "attention_mask", "token_type_ids"}));
    EXPECT_EQ(session->output_names(), std::vector<std::string>{"last_hidden_state"});
}

TEST_F(OrtSmoke, BadModelsAndInputsAreErrors) {
    TempFolder folder;
    auto missing = runtime().open(folder.path() / "absent.onnx");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, Code::Model);

    std::ofstream(folder.path() / "garbage.onnx") << "this is not a model";
    auto garbage = runtime().open(folder.path() / "garbage.onnx");
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().code, Code::Runtime);
    EXPECT_NE(garbage.error().message.find("garbage.onnx"), std::string::npos) << garbage.error().message;

    auto session = runtime().open(models_dir / classifier_file);
    ASSERT_TRUE(session);
    const std::vector<float> too_small(3 * 8 * 8, 0.0f);
    const Input input{"pixel_values", {1, 3, 8, 8}, std::span<const float>(too_small)};
    auto wrong_shape = session->run({&input, 1}, "logits");
    ASSERT_FALSE(wrong_shape);
    EXPECT_EQ(wrong_shape.error().code, Code::Runtime);
}

TEST(FindRuntimeLibrary, EnvironmentFirstEmptyCountsAsUnset) {
    TempFolder folder;
    const auto present = folder.path() / "libonnxruntime.so.1";
    std::ofstream(present) << "stand-in";
    const auto absent = folder.path() / "absent.so";

    auto from_env = find_runtime_library(present.string(), absent);
    ASSERT_TRUE(from_env);
    EXPECT_EQ(*from_env, present);

    auto empty_env = find_runtime_library(std::string_view(), present);
    ASSERT_TRUE(empty_env);
    EXPECT_EQ(*empty_env, present);

    auto unset = find_runtime_library(std::nullopt, present);
    ASSERT_TRUE(unset);
    EXPECT_EQ(*unset, present);

    auto neither = find_runtime_library(std::nullopt, absent);
    ASSERT_FALSE(neither);
    EXPECT_EQ(neither.error().code, Code::LibraryNotFound);
    EXPECT_NE(neither.error().message.find("TAMSEL_ORT_DYLIB"), std::string::npos);

    // A named library that is not there is reported, not silently swapped for the default.
    auto wrong_env = find_runtime_library(absent.string(), present);
    ASSERT_FALSE(wrong_env);
    EXPECT_EQ(wrong_env.error().code, Code::LibraryNotFound);

    auto not_a_library = Runtime::load(present);
    ASSERT_FALSE(not_a_library);
    EXPECT_EQ(not_a_library.error().code, Code::LibraryLoad);
}

TEST(WriteStandInModels, WritesTheSameModelsAsTheBuild) {
    TempFolder folder;
    auto written = write_stand_in_models(folder.path());
    ASSERT_TRUE(written) << written.error().message;
    for (const char* file : {classifier_file, text_encoder_file, detector_file}) {
        SCOPED_TRACE(file);
        const std::string bytes = read_bytes(folder.path() / file);
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, read_bytes(models_dir / file));
    }
}

}  // namespace
}  // namespace tamsel::ort_check
