/*
 * Turns embedding errors into readable sentences and measures how closely two embedding vectors
 * point the same way. The similarity function reports its refusals through the same error type, so
 * one text function covers both. Neither keeps any state.
 */
#include "tamsel/context/text_embedder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamsel::context {

std::string display_text(const EmbeddingError& error) {
    switch (error.kind) {
        case EmbeddingErrorKind::NoText:
            return "there is no text to embed";
        case EmbeddingErrorKind::Tokenizer:
            return "tokenizer: " + error.message;
        case EmbeddingErrorKind::TokenizerFile:
            return "tokenizer file: " + error.message;
        case EmbeddingErrorKind::Model:
        case EmbeddingErrorKind::ModelNotLoaded:
            return error.message;
        case EmbeddingErrorKind::Output:
            return "unusable model output: " + error.message;
        case EmbeddingErrorKind::Invalid:
            return "invalid embedding: " + error.message;
        // This kind is described by its two sizes and not by its message, which stays empty: sizes
        // 3 and 4 give "embedding widths differ: 3 and 4".
        case EmbeddingErrorKind::Widths:
            return fmt::format("embedding widths differ: {} and {}", error.width_a, error.width_b);
    }
    return error.message;
}

Result<float, EmbeddingError> cosine_similarity(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size()) {
        return fail(EmbeddingError{EmbeddingErrorKind::Widths, {}, a.size(), b.size()});
    }
    float dot = 0.0F;
    float na = 0.0F;
    float nb = 0.0F;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    const float denominator = std::sqrt(na * nb);
    // Two empty vectors pass the width check and are refused here, as are sums that overflowed.
    // For (3, 4) and (4, 3) the denominator is 25 and the cosine 24 / 25 = 0.96.
    if (a.empty() || !std::isfinite(denominator) || denominator <= std::numeric_limits<float>::epsilon()) {
        return fail(EmbeddingError{EmbeddingErrorKind::Invalid, "a vector has no direction", 0, 0});
    }
    const float cosine = dot / denominator;
    if (!std::isfinite(cosine)) {
        return fail(EmbeddingError{EmbeddingErrorKind::Invalid, "a vector has no direction", 0, 0});
    }
    // Rounding can carry the quotient slightly past 1 for parallel vectors.
    return std::clamp(cosine, -1.0F, 1.0F);
}

}  // namespace tamsel::context
