#pragma once
// The text embedding port the page-text evaluator compares prototypes through, its error, and the
// cosine similarity of two embeddings. The inference component implements the port over the text
// model; tests use an embedder of their own.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"

namespace tamsel::context {

enum class EmbeddingErrorKind : std::uint8_t {
    NoText = 0,
    Tokenizer = 1,
    TokenizerFile = 2,
    Model = 3,           // the session's own error
    ModelNotLoaded = 4,  // the session's error when the text model is not resident
    Output = 5,
    Invalid = 6,
    Widths = 7,
};

struct EmbeddingError {
    EmbeddingErrorKind kind = EmbeddingErrorKind::Model;
    std::string message;  // the inner text; for Widths empty
    std::size_t width_a = 0;
    std::size_t width_b = 0;
    friend bool operator==(const EmbeddingError&, const EmbeddingError&) = default;
};

// "there is no text to embed", "tokenizer: {}", "tokenizer file: {}", the model's message,
// "unusable model output: {}", "invalid embedding: {}", "embedding widths differ: {} and {}".
[[nodiscard]] std::string display_text(const EmbeddingError& error);

// Thread-safe; called with no lock of the caller held, and may take as long as a model run.
class TextEmbedder {
public:
    virtual ~TextEmbedder() = default;
    [[nodiscard]] virtual Result<std::vector<float>, EmbeddingError> embed_text(std::string_view text) = 0;
};

// In 32-bit floats, clamped to [-1, 1]; fails on different widths and on a vector without direction.
[[nodiscard]] Result<float, EmbeddingError> cosine_similarity(std::span<const float> a,
                                                              std::span<const float> b);

}  // namespace tamsel::context
