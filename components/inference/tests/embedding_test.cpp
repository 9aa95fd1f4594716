/*
 * Runs TextEmbedder on a fake encoder and a fake session, so that the pooling, the normalising and
 * the refusals can be worked out by hand, and checks cosine_similarity on small vectors. Text goes
 * through the embedder to the encoder, whose mask and ids go to the session; the session's rows
 * are then pooled over that mask. A test sets the mask and the answer before it calls embed, and
 * the two have to agree in token count unless the mismatch is the point.
 */
#include "tamsel/inference/embedding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamsel::inference {
namespace {

// Gives a fixed encoding and records the texts it was asked for.
class FixedEncoder final : public TextEncoder {
public:
    // Also sets the length of the encoding: ids and type ids are made as long as the mask.
    std::vector<std::int64_t> mask;
    // Mutable because encode is const in the interface.
    mutable std::vector<std::string> texts;
    std::optional<std::string> failure;

    Result<TextInputs, TokenizerError> encode(std::string_view text) const override {
        // Recorded before the failure check, so an empty list proves that the encoder was not
        // called at all.
        texts.emplace_back(text);
        if (failure) return fail(TokenizerError{*failure});
        std::vector<std::int64_t> ids(mask.size(), 7);
        // The result is dereferenced unchecked, which relies on the three vectors having equal
        // length.
        return *make_text_inputs(std::move(ids), mask, std::vector<std::int64_t>(mask.size(), 0));
    }
};

class FixedSession final : public TextModelRunner {
public:
    // Returned by copy on each run, so one answer serves several embed calls.
    Result<OutputTensor, ModelSessionError> answer = OutputTensor{};
    int runs = 0;
    Result<OutputTensor, ModelSessionError> run_text(const TextInputs&) override {
        ++runs;
        return answer;
    }
};

// T rows of width D, row t filled with the values f(t, i).
template <class F>
OutputTensor hidden(std::size_t tokens, std::size_t width, F f) {
    // One batch, stored row by row: the value for token t and column i lands at t * width + i.
    OutputTensor out{.shape = {1, tokens, width}, .data = {}};
    for (std::size_t t = 0; t < tokens; ++t)
        for (std::size_t i = 0; i < width; ++i) out.data.push_back(f(t, i));
    return out;
}

// The embedder is built from the two pointers above it, so it has to stay declared last. Sharing
// them lets a test change the fakes after the embedder exists.
struct Fixture {
    std::shared_ptr<FixedEncoder> encoder = std::make_shared<FixedEncoder>();
    std::shared_ptr<FixedSession> session = std::make_shared<FixedSession>();
    TextEmbedder embedder{session, encoder, 4, Normalize::Yes};
};

TEST(TextEmbedder, PoolsOverTheMaskAndNormalises) {
    Fixture f;
    f.encoder->mask = {1, 1, 0};
    // Rows (1, 2, 3, 4), (3, 2, 1, 0) and a masked row of large values.
    f.session->answer = hidden(3, 4, [](std::size_t t, std::size_t i) {
        // The mask is 0 for this row. If it were counted, each mean would be 1004 / 3, about
        // 334.7, instead of 2.
        if (t == 2) return 1000.0F;
        return t == 0 ? static_cast<float>(i + 1) : static_cast<float>(3 - i);
    });
    const auto vector = f.embedder.embed("  some page text  ");
    ASSERT_TRUE(vector) << to_string(vector.error());
    // Mean (2, 2, 2, 2), norm 4.
    EXPECT_EQ(*vector, (std::vector<float>{0.5F, 0.5F, 0.5F, 0.5F}));
    // The encoder gets the text with the outer blanks trimmed and the inner ones kept.
    EXPECT_EQ(f.encoder->texts, std::vector<std::string>{"some page text"});

    // The unnormalised vector is what shows the mask at work: equal elements always normalise to
    // 0.5 at width 4, whatever their size.
    TextEmbedder raw(f.session, f.encoder, 4, Normalize::No);
    EXPECT_EQ(*raw.embed("x"), (std::vector<float>{2, 2, 2, 2}));
}

TEST(TextEmbedder, RefusesWhatCannotBeEmbedded) {
    struct Row {
        const char* name;
        std::vector<std::int64_t> mask;
        Result<OutputTensor, ModelSessionError> answer;
        std::string text;
        std::string expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // In the overflow row each 3e38 is a finite float, but the norm of four of them is 6e38, above
    // float's limit of about 3.4e38. A zero, overflowing or infinite norm gives the same error,
    // since none of them can be divided by to get a unit vector.
    const Row rows[] = {
        {"blank text",
         {1},
         hidden(1, 4, [](auto, auto) { return 1.0F; }),
         " \t\n ",
         "there is no text to embed"},
        {"mask selects nothing",
         {0, 0},
         hidden(2, 4, [](auto, auto) { return 1.0F; }),
         "a",
         "unusable model output: the attention mask selects no tokens"},
        {"too few rows",
         {1, 1, 1, 1, 1, 1},
         hidden(5, 4, [](auto, auto) { return 1.0F; }),
         "a",
         "unusable model output: expected shape [1, 6, 4], got [1, 5, 4] with 20 values"},
        {"zero vector",
         {1},
         hidden(1, 4, [](auto, auto) { return 0.0F; }),
         "a",
         "unusable model output: the pooled vector has no direction"},
        {"overflowing norm",
         {1},
         hidden(1, 4, [](auto, auto) { return 3e38F; }),
         "a",
         "unusable model output: the pooled vector has no direction"},
        {"non-finite element",
         {1},
         hidden(1, 4, [&](auto, std::size_t i) { return i == 0 ? inf : 1.0F; }),
         "a",
         "unusable model output: the pooled vector has no direction"},
        {"session failure", {1}, fail(ModelSessionError{session_error::TextNotLoaded{}}), "a", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.encoder->mask = row.mask;
        f.session->answer = row.answer;
        const auto vector = f.embedder.embed(row.text);
        ASSERT_FALSE(vector);
        // A session error keeps its own text with no prefix, so that row leaves its expected text
        // empty and it is filled in here.
        const std::string expected =
            row.expected.empty() ? to_string(ModelSessionError{session_error::TextNotLoaded{}})
                                 : row.expected;
        EXPECT_EQ(to_string(vector.error()), expected);
    }
    // Blank text is turned away before any work: neither the encoder nor the session is called.
    Fixture blank;
    EXPECT_FALSE(blank.embedder.embed("   "));
    EXPECT_TRUE(blank.encoder->texts.empty());
    EXPECT_EQ(blank.session->runs, 0);

    // Without normalising no norm is checked, so the infinite element is caught by a separate test
    // of the values, with its own message.
    Fixture unnormalised;
    unnormalised.encoder->mask = {1};
    unnormalised.session->answer = hidden(1, 4, [&](auto, std::size_t i) { return i == 0 ? inf : 1.0F; });
    const TextEmbedder raw(unnormalised.session, unnormalised.encoder, 4, Normalize::No);
    EXPECT_EQ(to_string(raw.embed("a").error()),
              "invalid embedding: the vector has a non-finite value");

    Fixture failing;
    failing.encoder->failure = "the text cannot be encoded";
    EXPECT_EQ(to_string(failing.embedder.embed("a").error()),
              "tokenizer: the text cannot be encoded");
    // The same error type reads "tokenizer file:" when it comes from loading the file and
    // "tokenizer:" when it comes from encoding a text.
    EXPECT_EQ(to_string(tokenizer_file_error(TokenizerError{"missing field `model`"})),
              "tokenizer file: missing field `model`");
}

TEST(TextEmbedder, EmbedsAtMost2048BytesCutOnACharacterBoundary) {
    Fixture f;
    f.encoder->mask = {1};
    f.session->answer = hidden(1, 4, [](auto, auto) { return 1.0F; });
    std::string text(2'047, 'a');
    // The character takes bytes 2048 and 2049, so a cut at exactly 2048 would keep half of it. The
    // cut moves back to 2047 instead of handing the encoder broken UTF-8.
    text += "\xC3\xA9tail";  // a two-byte character across the limit
    ASSERT_TRUE(f.embedder.embed(text));
    EXPECT_EQ(f.encoder->texts.back(), std::string(2'047, 'a'));
}

TEST(CosineSimilarity, ComparesDirections) {
    const std::vector<float> a = {1, 2, 3};
    // This is the first vector times -2: the length cancels out and only the direction counts,
    // which gives -1.
    const std::vector<float> opposite = {-2, -4, -6};
    EXPECT_FLOAT_EQ(*cosine_similarity(a, a), 1.0F);
    EXPECT_FLOAT_EQ(*cosine_similarity(a, opposite), -1.0F);
    EXPECT_FLOAT_EQ(*cosine_similarity(std::vector<float>{1, 0}, std::vector<float>{0, 1}), 0.0F);
    EXPECT_EQ(to_string(
                  cosine_similarity(std::vector<float>(384, 1), std::vector<float>(383, 1)).error()),
              "embedding widths differ: 384 and 383");
    EXPECT_EQ(to_string(cosine_similarity(std::vector<float>(3, 0), a).error()),
              "invalid embedding: a vector has no direction");
    // Two empty vectors have equal widths and so pass the width comparison, but their norm is 0,
    // the same case as the zero vector above.
    EXPECT_EQ(to_string(cosine_similarity(std::vector<float>{}, std::vector<float>{}).error()),
              "invalid embedding: a vector has no direction");
}

}  // namespace
}  // namespace tamsel::inference
