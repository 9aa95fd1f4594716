// The text model's tokenizer and embedder against the published references: the `tokenizers`
// library on the real tokenizer.json, and onnxruntime with the same pooling on the real int8 file.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "reference/real_text_model.hpp"
#include "tamsel/inference/embedding.hpp"
#include "tamsel/inference/manifest.hpp"
#include "tamsel/inference/runtime.hpp"
#include "tamsel/inference/sessions.hpp"
#include "tamsel/inference/tokenizer.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::inference {
namespace {

using testing::kFullPrecisionFile;
using testing::kInt8File;
using testing::kTokenizerFile;

// Token lists in tokens.tsv are comma-separated; the vectors in embeddings.tsv are split at spaces
// instead.
std::vector<std::int64_t> joined(const std::string& field) {
    return testing::numbers<std::int64_t>(field, ',');
}

TEST(TokenizerReference, EveryTextEncodesAsTheTokenizersLibraryDoes) {
    std::string why;
    const auto env = testing::real_models(why, {kTokenizerFile});
    // GTEST_SKIP returns from the test, so env is dereferenced below only when the model files
    // were found, and the skip shows the reason.
    if (!env) GTEST_SKIP() << why;
    const auto tokenizer = testing::load_tokenizer(*env);
    ASSERT_NE(tokenizer, nullptr);
    platform::testing::TempFolder folder;
    // The script gets the same token limit as our tokenizer; with another limit, long texts would
    // differ merely by where they are cut.
    ASSERT_TRUE(
        testing::run_reference(*env, {"tokenize", env->file(kTokenizerFile).string(),
                                      std::to_string(text_manifest().max_tokens), folder.path().string()}));
    const auto rows = testing::read_tsv(folder.path() / "tokens.tsv");
    // A lower bound on the corpus: an empty or shortened table would otherwise pass, as the loop
    // would find nothing differing.
    ASSERT_GE(rows.size(), 2'000U);

    std::size_t differing = 0;
    std::size_t cut = 0;
    for (const auto& row : rows) {
        // Columns are the text in hex, then the library's ids, attention mask and type ids.
        ASSERT_EQ(row.size(), 4U);
        const std::string text = testing::from_hex(row[0]);
        const auto ours = tokenizer->encode(text);
        ASSERT_TRUE(ours.has_value()) << testing::escaped(text);
        const auto ids = joined(row[1]);
        // Counted from the library's ids and before the comparison, so differing rows count too. A
        // text that fills the limit exactly without being cut is also counted.
        cut += ids.size() == text_manifest().max_tokens ? 1 : 0;
        if (ours->ids() == ids && ours->mask() == joined(row[2]) && ours->type_ids() == joined(row[3]))
            continue;
        // Only the first 20 differences are printed, but counting goes on: with 25, the check
        // after the loop reports 25.
        if (++differing <= 20)
            ADD_FAILURE() << "\"" << testing::escaped(text) << "\": ours "
                          << ::testing::PrintToString(ours->ids()) << ", the library's "
                          << ::testing::PrintToString(ids);
    }
    EXPECT_EQ(differing, 0U) << "of " << rows.size() << " texts";
    // The corpus reaches the limit, so the cut itself is compared too.
    EXPECT_GE(cut, 100U);
    std::cout << rows.size() << " texts identical to the tokenizers library, " << cut << " of them cut at "
              << text_manifest().max_tokens << " tokens\n";
}

TEST(EmbeddingReference, OurVectorsMatchOnnxruntimeOnTheSameInt8File) {
    std::string why;
    // The full-precision file is required as well, so the test is skipped unless all three files
    // are present.
    const auto env = testing::real_models(why, {kTokenizerFile, kInt8File, kFullPrecisionFile});
    if (!env) GTEST_SKIP() << why;
    const auto embedder = testing::real_text_embedder(*env);
    // Our pipeline on the full-precision file too: it checks tokenizer, pooling and normalising
    // apart from how a runtime rounds the int8 file's quantised products.
    const auto full_embedder = testing::real_text_embedder(*env, kFullPrecisionFile);
    ASSERT_NE(embedder, nullptr);
    ASSERT_NE(full_embedder, nullptr);
    platform::testing::TempFolder folder;
    // One run writes both runtime.txt and embeddings.tsv into the folder, so it must come before
    // either is read.
    ASSERT_TRUE(testing::run_reference(
        *env,
        {"embed", env->file(kTokenizerFile).string(), std::to_string(text_manifest().max_tokens),
         env->file(kInt8File).string(), env->file(kFullPrecisionFile).string(), folder.path().string()}));
    // The int8 file's quantised products round differently under another runtime release (a cosine
    // down to about 0.992 on some texts): the reference must run the release the product loads.
    const auto runtime = ort_process({});
    ASSERT_TRUE(runtime.has_value()) << to_string(runtime.error());
    const auto reference_runtime = testing::read_tsv(folder.path() / "runtime.txt");
    ASSERT_EQ(reference_runtime.size(), 1U);
    // Asserted before any vector is compared, so a release mismatch ends the test with this one
    // message instead of a failure per text.
    ASSERT_EQ(reference_runtime[0].at(0), (*runtime)->library->version())
        << "the reference environment's onnxruntime is not the release the product loads: make it again "
           "(tools/models/real-models.py venv, the models.reference_env test)";
    const auto rows = testing::read_tsv(folder.path() / "embeddings.tsv");
    ASSERT_GE(rows.size(), 300U);

    float lowest = 1.0F;
    float lowest_same_full = 1.0F;
    float lowest_full = 1.0F;
    double sum_full = 0.0;
    for (const auto& row : rows) {
        // Columns are the text in hex, the reference vector from the int8 file and the one from
        // the full-precision file, both for the same text.
        ASSERT_EQ(row.size(), 3U);
        const std::string text = testing::from_hex(row[0]);
        const auto ours = embedder->embed(text);
        ASSERT_TRUE(ours.has_value()) << testing::escaped(text) << ": " << to_string(ours.error());
        const auto reference = testing::numbers<float>(row[1], ' ');
        const auto full = testing::numbers<float>(row[2], ' ');
        const auto cosine = cosine_similarity(*ours, reference);
        // Our int8 vector against the full-precision reference shows what quantising costs. It is
        // only reported, with no threshold, while the two like-for-like cosines must reach 0.9999.
        const auto cosine_full = cosine_similarity(*ours, full);
        const auto ours_full = full_embedder->embed(text);
        ASSERT_TRUE(ours_full.has_value());
        const auto same_full = cosine_similarity(*ours_full, full);
        // Each cosine may hold no value, so all three are checked before being dereferenced below.
        ASSERT_TRUE(cosine.has_value() && cosine_full.has_value() && same_full.has_value());
        EXPECT_GE(*cosine, 0.9999F) << testing::escaped(text);
        EXPECT_GE(*same_full, 0.9999F) << "full precision: " << testing::escaped(text);
        // The minimums start at 1.0, the top of the cosine range, so each can only fall: cosines
        // of 0.99997 and 0.99995 leave 0.99995.
        lowest = std::min(lowest, *cosine);
        lowest_same_full = std::min(lowest_same_full, *same_full);
        lowest_full = std::min(lowest_full, *cosine_full);
        sum_full += *cosine_full;
    }
    std::cout << rows.size() << " texts: lowest cosine to onnxruntime on the int8 file " << lowest
              << "; to the full-precision model lowest " << lowest_full << ", mean "
              << sum_full / static_cast<double>(rows.size())
              << "; ours on the full-precision file to onnxruntime's, lowest " << lowest_same_full << "\n";
}

}  // namespace
}  // namespace tamsel::inference
