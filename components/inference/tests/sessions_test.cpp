#include "tamsel/inference/sessions.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "tamsel/inference/manifest_source.hpp"
#include "tamsel/inference/output_checks.hpp"
#include "test_models.hpp"

// ONNX Runtime's own process-wide allocations are not ours to police; leaks in our code still fail.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }

namespace tamsel::inference {
namespace {

using testing::read_model;

constexpr std::size_t kWidth = 384;  // the tiny text encoder's width

// Builds a planar image in which channel c fills the elements from c * side * side on with one
// value. The mean of each plane is then exactly that value, whatever the side, which lets the
// classifier's logits be worked out by hand.
imaging::ImageTensor planes(std::uint64_t side, std::array<float, 3> values) {
    const auto plane = static_cast<std::size_t>(side * side);
    imaging::ImageTensor input{std::vector<float>(3 * plane), {1, 3, side, side}};
    for (std::size_t c = 0; c < 3; ++c)
        std::fill_n(input.data.begin() + static_cast<std::ptrdiff_t>(c * plane), plane, values[c]);
    return input;
}

std::string error_text(const ProviderError& error) { return to_string(error); }

// The logits are the same run after run (the arena keeps what the earlier runs took).
TEST(ImageSession, MarqoLikeLogitsAreTheGemmOfThePlaneMeans) {
    auto session = open_image_session({.library = std::nullopt, .intra_threads = 0},
                                      read_model("classifier-384.onnx"), ExecutionProvider::Cpu);
    ASSERT_TRUE(session) << error_text(session.error());
    EXPECT_EQ(session->input_name, "pixel_values");
    EXPECT_EQ(session->output_name, "logits");
    struct Row {
        const char* name;
        std::array<float, 3> planes;
        // For the rising planes: 0.25 * 1 + 0.5 * 0.5 - 0.75 * 0.5 + 0.1 = 0.225, and for the
        // second logit -0.25 + 0.125 + 1.5 - 0.1 = 1.275.
        float logit0;
        float logit1;
    };
    // logits = plane means x [[1, -1], [0.5, 0.25], [-0.5, 2]] + [0.1, -0.1], worked out by hand.
    constexpr Row rows[] = {
        {"black image gives the bias", {0.0F, 0.0F, 0.0F}, 0.1F, -0.1F},
        {"rising planes", {0.25F, 0.5F, 0.75F}, 0.225F, 1.275F},
        {"mixed signs", {1.0F, -1.0F, 2.0F}, -0.4F, 2.65F},
    };
    // Both rounds use the one session, so state left over from an earlier run would show as a
    // changed logit.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            auto output = run_image_session(*session, planes(384, row.planes));
            ASSERT_TRUE(output) << error_text(output.error());
            EXPECT_EQ(output->shape, (std::vector<std::uint64_t>{1, 2}));
            ASSERT_EQ(output->data.size(), 2u);
            EXPECT_NEAR(output->data[0], row.logit0, 1e-5);
            EXPECT_NEAR(output->data[1], row.logit1, 1e-5);
            EXPECT_TRUE(check_smoke_output(ImageModel::Marqo, *output));
        }
    }
}

TEST(ImageSession, DetectorSmokeRunPassesAndAFailedRunLeavesTheSessionUsable) {
    auto session = open_image_session({.library = std::nullopt, .intra_threads = 2},
                                      read_model("detector-320.onnx"), ExecutionProvider::Cpu);
    ASSERT_TRUE(session) << error_text(session.error());
    // An 8 x 8 image is consistent in itself, with 192 values for its shape, so it passes the
    // count check and fails because the model wants another size.
    auto wrong = run_image_session(*session, planes(8, {0, 0, 0}));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, ProviderError::Code::Inference);
    // Values that do not match the shape are refused before the runtime reads them.
    struct Row {
        const char* name;
        std::array<std::uint64_t, 4> shape;
        // Kept apart from the shape so that the two can disagree, which planes() cannot produce.
        std::size_t values;
        const char* error;
    };
    // The count is the product of the dimensions, 3 * 320 * 320 = 307200 in the first row. The
    // last two rows have no usable count: 2^63 is one more than a signed 64-bit dimension can
    // hold, while each 2^30 is fine alone but four of them multiply to 2^120. An unchecked 64-bit
    // product of those would wrap round to 0.
    const Row rows[] = {
        {"fewer values than the shape names",
         {1, 3, 320, 320},
         10,
         "inference failed: the input shape [1, 3, 320, 320] names 307200 values, the input has 10"},
        {"more values than the shape names",
         {1, 3, 2, 2},
         13,
         "inference failed: the input shape [1, 3, 2, 2] names 12 values, the input has 13"},
        {"a dimension past the runtime's signed range",
         {1, 3, 1ULL << 63, 320},
         10,
         "inference failed: the input shape [1, 3, 9223372036854775808, 320] names no valid tensor"},
        {"a count past the size type",
         {1 << 30, 1 << 30, 1 << 30, 1 << 30},
         10,
         "inference failed: the input shape [1073741824, 1073741824, 1073741824, 1073741824] names no valid "
         "tensor"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto refused = run_image_session(
            *session, imaging::ImageTensor{std::vector<float>(row.values, 0.0F), row.shape});
        ASSERT_FALSE(refused);
        EXPECT_EQ(error_text(refused.error()), row.error);
    }
    // The same session must still work after the failed run and the four refusals.
    auto output = run_image_session(*session, planes(320, {0, 0, 0}));
    ASSERT_TRUE(output) << error_text(output.error());
    // 22 rows for 2100 anchors make 46200 values, the count named in the refusal further down.
    EXPECT_EQ(output->shape, (std::vector<std::uint64_t>{1, 22, 2100}));
    EXPECT_TRUE(check_smoke_output(ImageModel::NudeNet, *output));
    // The same output read as Marqo's is refused by its count.
    EXPECT_EQ(error_text(check_smoke_output(ImageModel::Marqo, *output).error()),
              "invalid model output: unexpected output tensor: expected two logits, found 46200");
}

TEST(ImageSession, ModelsWithOtherTensorsAreRefused) {
    // The number of tensors is checked when the session is opened, so such a model never gets as
    // far as a run.
    auto two = open_image_session({}, read_model("two-outputs.onnx"), ExecutionProvider::Cpu);
    ASSERT_FALSE(two);
    EXPECT_EQ(error_text(two.error()),
              "could not create session: expected exactly one model output, found 2");

    // The same model opens as a text session in a later test; it is the image session that insists
    // on a single input.
    auto two_inputs = open_image_session({}, read_model("text-two-inputs.onnx"), ExecutionProvider::Cpu);
    ASSERT_FALSE(two_inputs);
    EXPECT_EQ(error_text(two_inputs.error()),
              "could not create session: expected exactly one model input, found 2");

    // The element type is not checked on opening: the session is created, and the run is what
    // reports the output as invalid. Type 7 is ONNX's number for int64.
    auto int64 = open_image_session({}, read_model("int64-output.onnx"), ExecutionProvider::Cpu);
    ASSERT_TRUE(int64) << error_text(int64.error());
    auto output = run_image_session(*int64, planes(4, {0, 0, 0}));
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().code, ProviderError::Code::InvalidOutput);
    EXPECT_EQ(error_text(output.error()),
              "invalid model output: output shape is not a tensor of 32-bit floats (element type 7)");
}

// Token 7 stands at positions 1 and 3 with the same mask and type, so both must get the same
// vector, while token 8 between them must not. Position 5 has mask 0 and must come back as all
// zeros.
TEST(TextSession, ZeroesMaskedPositionsAndRepeatsEqualTokens) {
    auto session =
        open_text_session({}, text_manifest(), read_model("text-encoder.onnx"), ExecutionProvider::Cpu);
    ASSERT_TRUE(session) << error_text(session.error());
    EXPECT_EQ(session->inputs,
              (std::vector<TextInputKind>{TextInputKind::InputIds, TextInputKind::AttentionMask,
                                          TextInputKind::TokenTypeIds}));
    auto inputs = make_text_inputs({101, 7, 8, 7, 102, 0}, {1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(inputs);
    auto hidden = run_text_session(*session, *inputs);
    ASSERT_TRUE(hidden) << error_text(hidden.error());
    ASSERT_EQ(hidden->shape, (std::vector<std::uint64_t>{1, 6, kWidth}));
    // Copies one position's vector out of the flat output: position 5 covers elements 1920 to
    // 2303, the last 384 of 6 * 384. The position is not checked, so the shape assertion has to
    // come first.
    const auto row = [&](std::size_t position) {
        auto begin = hidden->data.begin() + static_cast<std::ptrdiff_t>(position * kWidth);
        return std::vector<float>(begin, begin + kWidth);
    };
    EXPECT_EQ(row(1), row(3));
    EXPECT_NE(row(1), row(2));
    EXPECT_EQ(row(5), std::vector<float>(kWidth, 0.0F));

    // Token types change the vectors: all three inputs reach the model.
    auto typed = make_text_inputs({101, 7, 8, 7, 102, 0}, {1, 1, 1, 1, 1, 0}, {0, 1, 0, 0, 0, 0});
    // Position 1 has type 1 here and type 0 in the run above, with the same token and mask. A
    // difference in its vector can therefore come only from the token types.
    auto with_types = run_text_session(*session, *typed);
    ASSERT_TRUE(with_types);
    EXPECT_NE(std::vector<float>(with_types->data.begin() + kWidth, with_types->data.begin() + 2 * kWidth),
              row(1));
}

TEST(TextSession, InputsByNameInAnyOrderOrSubset) {
    // The two-input model's output is input_ids + attention_mask per position.
    auto session =
        open_text_session({}, text_manifest(), read_model("text-two-inputs.onnx"), ExecutionProvider::Cpu);
    ASSERT_TRUE(session) << error_text(session.error());
    // The list holds the inputs the model declares. A model without token types is accepted, and
    // what make_text_inputs was given for them is left out of the run.
    EXPECT_EQ(session->inputs,
              (std::vector<TextInputKind>{TextInputKind::InputIds, TextInputKind::AttentionMask}));
    // The sums are 5 + 1, 6 + 1 and 7 + 0, so 6, 7, 7. Type ids of 100 are far from the mask's 0
    // and 1 and would stand out if they were fed in its place.
    auto inputs = make_text_inputs({5, 6, 7}, {1, 1, 0}, {100, 100, 100});
    auto output = run_text_session(*session, *inputs);
    ASSERT_TRUE(output) << error_text(output.error());
    EXPECT_EQ(output->shape, (std::vector<std::uint64_t>{1, 3, 1}));
    EXPECT_EQ(output->data, (std::vector<float>{6, 7, 7})) << "the type ids are not fed";
}

TEST(TextSession, RefusedModels) {
    struct Row {
        const char* name;
        const char* file;
        const char* output_name;
        const char* text;
    };
    // The image model both has an input of another name and lacks `input_ids`; the expected text
    // shows that the unsupported input is reported first. The last row uses a model that opens
    // elsewhere, so the output name alone is what gets it refused.
    constexpr Row rows[] = {
        {"a fourth input", "text-extra-input.onnx", "last_hidden_state",
         "could not create session: the text model has an unsupported input `position_ids`"},
        {"no input_ids", "text-no-ids.onnx", "last_hidden_state",
         "could not create session: the text model has no `input_ids` input"},
        {"an image model", "classifier-384.onnx", "last_hidden_state",
         "could not create session: the text model has an unsupported input `pixel_values`"},
        {"a wrong output name", "text-encoder.onnx", "pooler_output",
         "could not create session: the text model has no output named `pooler_output`"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh manifest for each row, with nothing but the output name changed. It is not
        // pinned to the bytes, and opening a session this way does not compare them.
        TextModelManifest manifest = text_manifest();
        manifest.output_name = row.output_name;
        auto session = open_text_session({}, manifest, read_model(row.file), ExecutionProvider::Cpu);
        ASSERT_FALSE(session);
        EXPECT_EQ(error_text(session.error()), row.text);
    }
}

// All three lists need the same length, and one list that is short by a single entry is enough to
// refuse. Three empty lists agree, so they are accepted and give empty ids.
TEST(MakeTextInputs, LengthsMustAgree) {
    EXPECT_FALSE(make_text_inputs({1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}, {0, 0, 0, 0}));
    EXPECT_FALSE(make_text_inputs({1}, {}, {0}));
    auto empty = make_text_inputs({}, {}, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->ids().empty());
}

TEST(VerifyModelBytes, SizeThenDigestBeforeTheRuntimeSeesThem) {
    const auto bytes = read_model("classifier-384.onnx");
    const ModelManifest manifest = pinned_to(marqo_manifest(), bytes);

    auto verified = verify_model_bytes(manifest, bytes);
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->model, ImageModel::Marqo);
    EXPECT_EQ(verified->digest, manifest.sha256);
    // The image session is built from the verified bytes, not from the raw ones, so verification
    // comes first.
    auto session = build_image_session(*verified, ExecutionProvider::Cpu, {});
    ASSERT_TRUE(session) << error_text(session.error());

    auto truncated = bytes;
    // One byte short also changes the digest, yet the error names the sizes: size is compared
    // before the digest.
    truncated.pop_back();
    auto short_file = verify_model_bytes(manifest, truncated);
    ASSERT_FALSE(short_file);
    EXPECT_EQ(to_string(short_file.error()),
              fmt::format("installed model file is {} bytes, expected {}", bytes.size() - 1, bytes.size()));

    auto flipped = bytes;
    // XOR with 0xFF changes the byte whatever it was and leaves the length alone, so the size
    // check passes and the digest check has to find it.
    flipped[flipped.size() / 2] ^= 0xFF;
    auto garbage = verify_model_bytes(manifest, flipped);
    ASSERT_FALSE(garbage);
    ASSERT_TRUE(std::holds_alternative<store_error::DigestMismatch>(garbage.error()));

    // The real pin refuses the stand-in: it is the wrong model.
    auto wrong_model = verify_model_bytes(marqo_manifest(), bytes);
    ASSERT_FALSE(wrong_model);
    EXPECT_TRUE(std::holds_alternative<store_error::SizeMismatch>(wrong_model.error()));
}

TEST(BuildTextSession, UnderTheManifestsOutputName) {
    const auto bytes = read_model("text-encoder.onnx");
    // No output name is passed here; the session takes it from the manifest.
    auto session = build_text_session(bytes, ExecutionProvider::Cpu, {}, pinned_to(text_manifest(), bytes));
    ASSERT_TRUE(session) << error_text(session.error());
    EXPECT_EQ(session->output_name, "last_hidden_state");
    // The bytes are the ones that have just opened on the CPU, so the refusal comes from asking
    // for Core ML. It has a code of its own, Unavailable, which sets it apart from a model that
    // fails to open or run.
    auto refused = build_text_session(bytes, ExecutionProvider::CoreMl, {}, text_manifest());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ProviderError::Code::Unavailable);
}

}  // namespace
}  // namespace tamsel::inference
