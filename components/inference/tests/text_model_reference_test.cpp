// The text model's tokenizer and embedder against the published references: the `tokenizers`
// library on the real tokenizer.json, and onnxruntime with the same pooling on the real int8 file.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "reference/reference_run.hpp"
#include "tamsel/inference/embedding.hpp"
#include "tamsel/inference/manifest.hpp"
#include "tamsel/inference/sessions.hpp"
#include "tamsel/inference/tokenizer.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::inference {
namespace {

using testing::RealModels;

constexpr std::string_view kTokenizerFile = "minilm-l6-v2-int8-tokenizer.json";
constexpr std::string_view kInt8File = "minilm-l6-v2-int8.onnx";
constexpr std::string_view kFullPrecisionFile = "minilm-l6-v2-fp32.onnx";

std::shared_ptr<WordPieceTokenizer> load_tokenizer(const RealModels& env) {
    const auto bytes = testing::read_bytes(env.file(kTokenizerFile));
    auto tokenizer = WordPieceTokenizer::load(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), text_manifest().max_tokens);
    return tokenizer ? *tokenizer : nullptr;
}

std::vector<std::int64_t> joined(const std::string& field) { return testing::numbers<std::int64_t>(field, ','); }

TEST(TokenizerReference, EveryTextEncodesAsTheTokenizersLibraryDoes) {
    std::string why;
    const auto env = testing::real_models(why, {kTokenizerFile});
    if (!env) GTEST_SKIP() << why;
    const auto tokenizer = load_tokenizer(*env);
    ASSERT_NE(tokenizer, nullptr);
    platform::testing::TempFolder folder;
    ASSERT_TRUE(testing::run_reference(*env, {"tokenize", env->file(kTokenizerFile).string(),
                                              std::to_string(text_manifest().max_tokens), folder.path().string()}));
    const auto rows = testing::read_tsv(folder.path() / "tokens.tsv");
    ASSERT_GE(rows.size(), 2'000U);

    std::size_t differing = 0;
    std::size_t cut = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4U);
        const std::string text = testing::from_hex(row[0]);
        const auto ours = tokenizer->encode(text);
        ASSERT_TRUE(ours.has_value()) << testing::escaped(text);
        const auto ids = joined(row[1]);
        cut += ids.size() == text_manifest().max_tokens ? 1 : 0;
        if (ours->ids() == ids && ours->mask() == joined(row[2]) && ours->type_ids() == joined(row[3])) continue;
        if (++differing <= 20)
            ADD_FAILURE() << "\"" << testing::escaped(text) << "\": ours " << ::testing::PrintToString(ours->ids())
                          << ", the library's " << ::testing::PrintToString(ids);
    }
    EXPECT_EQ(differing, 0U) << "of " << rows.size() << " texts";
    // The corpus reaches the limit, so the cut itself is compared too.
    EXPECT_GE(cut, 100U);
    std::cout << rows.size() << " texts identical to the tokenizers library, " << cut << " of them cut at "
              << text_manifest().max_tokens << " tokens\n";
}

// The real text model in this process, as the service runs it.
class SessionRunner final : public TextModelRunner {
public:
    explicit SessionRunner(TextSession session) : m_session(std::move(session)) {}
    Result<OutputTensor, ModelSessionError> run_text(const TextInputs& inputs) override {
        auto out = run_text_session(m_session, inputs);
        if (!out) return fail(ModelSessionError(std::move(out).error()));
        return std::move(*out);
    }

private:
    TextSession m_session;
};

TEST(EmbeddingReference, OurVectorsMatchOnnxruntimeOnTheSameInt8File) {
    std::string why;
    const auto env = testing::real_models(why, {kTokenizerFile, kInt8File, kFullPrecisionFile});
    if (!env) GTEST_SKIP() << why;
    const auto tokenizer = load_tokenizer(*env);
    ASSERT_NE(tokenizer, nullptr);
    auto session = open_text_session({}, text_manifest(), testing::read_bytes(env->file(kInt8File)),
                                     ExecutionProvider::Cpu);
    ASSERT_TRUE(session.has_value()) << to_string(session.error());
    const TextEmbedder embedder(std::make_shared<SessionRunner>(std::move(*session)), tokenizer,
                                text_manifest().embedding_dim, Normalize::Yes);
    platform::testing::TempFolder folder;
    ASSERT_TRUE(testing::run_reference(
        *env, {"embed", env->file(kTokenizerFile).string(), std::to_string(text_manifest().max_tokens),
               env->file(kInt8File).string(), env->file(kFullPrecisionFile).string(), folder.path().string()}));
    const auto rows = testing::read_tsv(folder.path() / "embeddings.tsv");
    ASSERT_GE(rows.size(), 300U);

    float lowest = 1.0F;
    float lowest_full = 1.0F;
    double sum_full = 0.0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3U);
        const std::string text = testing::from_hex(row[0]);
        const auto ours = embedder.embed(text);
        ASSERT_TRUE(ours.has_value()) << testing::escaped(text) << ": " << to_string(ours.error());
        const auto reference = testing::numbers<float>(row[1], ' ');
        const auto full = testing::numbers<float>(row[2], ' ');
        const auto cosine = cosine_similarity(*ours, reference);
        const auto cosine_full = cosine_similarity(*ours, full);
        ASSERT_TRUE(cosine.has_value() && cosine_full.has_value());
        EXPECT_GE(*cosine, 0.9999F) << testing::escaped(text);
        lowest = std::min(lowest, *cosine);
        lowest_full = std::min(lowest_full, *cosine_full);
        sum_full += *cosine_full;
    }
    std::cout << rows.size() << " texts: lowest cosine to onnxruntime on the int8 file " << lowest
              << "; to the full-precision model lowest " << lowest_full << ", mean "
              << sum_full / static_cast<double>(rows.size()) << "\n";
}

}  // namespace
}  // namespace tamsel::inference
