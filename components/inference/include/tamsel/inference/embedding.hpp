#pragma once
// Page text into one unit vector of the text model: the text (at most 2,048 bytes, cut on a
// character boundary) tokenised, run through the text-model session, mean-pooled over the
// attention mask and L2-normalised; the cosine similarity that compares two such vectors; and the
// embedding interface the page-text evaluator compares its prototypes through.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/inference/errors.hpp"
#include "tamsel/inference/sessions.hpp"
#include "tamsel/inference/tokenizer.hpp"

namespace tamsel::inference {

inline constexpr std::size_t kMaxEmbeddingTextBytes = 2'048;

struct EmbeddingError {
    enum class Code : std::uint8_t {
        NoText = 0,          // "there is no text to embed"
        Tokenizer = 1,       // "tokenizer: {message}"
        TokenizerFile = 2,   // "tokenizer file: {message}"
        Model = 3,           // the session error's own text, {message}
        Output = 4,          // "unusable model output: {message}"
        Invalid = 5,         // "invalid embedding: {message}"
        Widths = 6,          // "embedding widths differ: {a} and {b}"
        ModelNotLoaded = 7,  // the session's text, when the text model is not resident
    };
    Code code = Code::NoText;
    std::string message;
    std::size_t a = 0;
    std::size_t b = 0;

    friend bool operator==(const EmbeddingError&, const EmbeddingError&) = default;
};

[[nodiscard]] std::string to_string(const EmbeddingError& error);
// A tokenizer that could not be loaded, as the embedder reports it.
[[nodiscard]] EmbeddingError tokenizer_file_error(const TokenizerError& error);

// The in-process text-model session: one encoding in, the `last_hidden_state` tensor out.
// Called from the embedding caller's thread; the implementation serialises runs if it must.
class TextModelRunner {
public:
    virtual ~TextModelRunner() = default;
    [[nodiscard]] virtual Result<OutputTensor, ModelSessionError> run_text(const TextInputs& inputs) = 0;
};

enum class Normalize : std::uint8_t { No = 0, Yes = 1 };

// The text model's output [1, tokens, width] averaged over the tokens the mask selects, then
// L2-normalised when asked; an output of another shape or without a selected token is refused.
[[nodiscard]] Result<std::vector<float>, EmbeddingError> pool_text_output(const OutputTensor& output,
                                                                          std::span<const std::int64_t> mask,
                                                                          std::size_t width,
                                                                          Normalize normalize);

// Thread-safe; called with no lock of the caller held, and may take as long as a model run.
class TextEmbedding {
public:
    virtual ~TextEmbedding() = default;
    [[nodiscard]] virtual Result<std::vector<float>, EmbeddingError> embed_text(std::string_view text) = 0;
};

class TextEmbedder {
public:
    TextEmbedder(std::shared_ptr<TextModelRunner> session, std::shared_ptr<const TextEncoder> tokenizer,
                 std::size_t width, Normalize normalize);
    [[nodiscard]] Result<std::vector<float>, EmbeddingError> embed(std::string_view text) const;

private:
    std::shared_ptr<TextModelRunner> m_session;
    std::shared_ptr<const TextEncoder> m_tokenizer;
    std::size_t m_width;
    Normalize m_normalize;
};

// Within [-1, 1]; vectors of different widths or without direction are refused.
[[nodiscard]] Result<float, EmbeddingError> cosine_similarity(std::span<const float> a,
                                                              std::span<const float> b);

}  // namespace tamsel::inference
