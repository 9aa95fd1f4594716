/*
 * Turns a text into one vector and compares two such vectors. TextEmbedder::embed cuts and trims
 * the text, has the tokenizer encode it, runs the model and passes the output with the attention
 * mask to pool_text_output, which averages the token rows and may scale the result to length one.
 * Failures of these steps come back as an EmbeddingError whose code names the step, and to_string
 * words it. cosine_similarity stands apart: it takes vectors of any length, normalised or not, as
 * long as both have the same width.
 */
#include "tamsel/inference/embedding.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "tamsel/core/utf8.hpp"

namespace tamsel::inference {
namespace {

constexpr float kEpsilon = 1.1920929e-7F;  // the 32-bit machine epsilon

EmbeddingError make(EmbeddingError::Code code, std::string message = {}) {
    return EmbeddingError{.code = code, .message = std::move(message), .a = 0, .b = 0};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Leading and trailing white space removed (Unicode White_Space, as the tokenizer splits).
std::string_view trimmed(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        // One byte for ASCII white space, the byte length of a longer white space character, or
        // zero when the text proper begins.
        const std::size_t n = is_space(text[start]) ? 1 : core::white_space_length(text, start);
        if (n == 0) break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Steps back from the last byte to the start of its character. For the three-byte
        // ideographic space, begin goes from end - 1 to end - 3.
        std::size_t begin = end - 1;
        while (begin > start && core::is_continuation_byte(text[begin])) --begin;
        const std::size_t n = is_space(text[begin]) ? 1 : core::white_space_length(text, begin);
        // The character found must reach exactly to end. A space followed by a stray continuation
        // byte gives begin + 1 != end, so the trimming stops instead of cutting off bytes that are
        // not white space.
        if (n == 0 || begin + n != end) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

}  // namespace

std::string to_string(const EmbeddingError& error) {
    switch (error.code) {
        case EmbeddingError::Code::NoText:
            return "there is no text to embed";
        case EmbeddingError::Code::Tokenizer:
            return fmt::format("tokenizer: {}", error.message);
        case EmbeddingError::Code::TokenizerFile:
            return fmt::format("tokenizer file: {}", error.message);
        // The message is already the full wording of the session error, so no prefix is added.
        case EmbeddingError::Code::Model:
        case EmbeddingError::Code::ModelNotLoaded:
            return error.message;
        case EmbeddingError::Code::Output:
            return fmt::format("unusable model output: {}", error.message);
        case EmbeddingError::Code::Invalid:
            return fmt::format("invalid embedding: {}", error.message);
        case EmbeddingError::Code::Widths:
            return fmt::format("embedding widths differ: {} and {}", error.a, error.b);
    }
    return error.message;
}

EmbeddingError tokenizer_file_error(const TokenizerError& error) {
    return make(EmbeddingError::Code::TokenizerFile, error.message);
}

// Mean pooling: the rows of the tokens that the mask selects are added up and divided by their
// number. The output must hold one batch with a row of width values for each mask entry.
Result<std::vector<float>, EmbeddingError> pool_text_output(const OutputTensor& output,
                                                            std::span<const std::int64_t> mask,
                                                            std::size_t width, Normalize normalize) {
    const std::size_t tokens = mask.size();
    const auto& shape = output.shape;
    // The rank is tested first, as the indexing after it needs three dimensions. The count of
    // values is checked too, because the loops below index data by tokens and width alone.
    const bool shaped = shape.size() == 3 && shape[0] == 1 && shape[1] == tokens && shape[2] == width &&
                        output.data.size() == tokens * width;
    if (!shaped)
        return fail(make(EmbeddingError::Code::Output,
                         fmt::format("expected shape [1, {}, {}], got [{}] with {} values", tokens, width,
                                     fmt::join(shape, ", "), output.data.size())));
    std::vector<float> pooled(width, 0.0F);
    std::size_t selected = 0;
    for (std::size_t t = 0; t < tokens; ++t) {
        if (mask[t] == 0) continue;
        ++selected;
        // Rows lie one after another: with width 3, token 2 starts at value 6.
        for (std::size_t i = 0; i < width; ++i) pooled[i] += output.data[t * width + i];
    }
    if (selected == 0)
        return fail(make(EmbeddingError::Code::Output, "the attention mask selects no tokens"));
    // Divides by the selected tokens and not by all of them, so padding does not shrink the
    // vector. The test above rules out a division by zero.
    for (float& v : pooled) v /= static_cast<float>(selected);
    if (normalize == Normalize::Yes) {
        float squares = 0.0F;
        for (const float v : pooled) squares += v * v;
        const float norm = std::sqrt(squares);
        // A vector of nearly zero length cannot be scaled to one. Any infinite or NaN value also
        // ends up in the norm and is caught here, as Output.
        if (!std::isfinite(norm) || norm <= kEpsilon)
            return fail(make(EmbeddingError::Code::Output, "the pooled vector has no direction"));
        for (float& v : pooled) v /= norm;
    }
    // Without normalisation this is the only test for non-finite values.
    if (!std::all_of(pooled.begin(), pooled.end(), [](float v) { return std::isfinite(v); }))
        return fail(make(EmbeddingError::Code::Invalid, "the vector has a non-finite value"));
    return pooled;
}

TextEmbedder::TextEmbedder(std::shared_ptr<TextModelRunner> session,
                           std::shared_ptr<const TextEncoder> tokenizer, std::size_t width,
                           Normalize normalize)
    : m_session(std::move(session)),
      m_tokenizer(std::move(tokenizer)),
      m_width(width),
      m_normalize(normalize) {}

Result<std::vector<float>, EmbeddingError> TextEmbedder::embed(std::string_view text) const {
    // The cut comes before the trim, so white space that the cut leaves at the end is removed as
    // well. Both give views into the caller's text; nothing is copied.
    text = trimmed(text.substr(0, core::utf8_cut(text, kMaxEmbeddingTextBytes)));
    if (text.empty()) return fail(make(EmbeddingError::Code::NoText));
    auto encoded = m_tokenizer->encode(text);
    if (!encoded) return fail(make(EmbeddingError::Code::Tokenizer, encoded.error().message));
    const TextInputs& inputs = *encoded;
    auto output = m_session->run_text(inputs);
    if (!output) {
        // These two session errors mean that the model is not in memory, which callers can tell
        // from a run that failed.
        const bool absent = std::holds_alternative<session_error::TextNotLoaded>(output.error()) ||
                            std::holds_alternative<session_error::NotResident>(output.error());
        return fail(make(absent ? EmbeddingError::Code::ModelNotLoaded : EmbeddingError::Code::Model,
                         to_string(output.error())));
    }

    return pool_text_output(*output, inputs.mask(), m_width, m_normalize);
}

Result<float, EmbeddingError> cosine_similarity(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size())
        return fail(EmbeddingError{
            .code = EmbeddingError::Code::Widths, .message = {}, .a = a.size(), .b = b.size()});
    float dot = 0.0F;
    float na = 0.0F;
    float nb = 0.0F;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    // For (3, 4) and (4, 3) the dot product is 24 and both squared lengths are 25, so the result
    // is 24 / 25 = 0.96. An overflow or a NaN in the inputs makes the denominator non-finite and
    // is refused below.
    const float denominator = std::sqrt(na * nb);
    if (a.empty() || !std::isfinite(denominator) || denominator <= kEpsilon)
        return fail(make(EmbeddingError::Code::Invalid, "a vector has no direction"));
    // Rounding can carry the quotient of two parallel vectors slightly past 1.
    return std::clamp(dot / denominator, -1.0F, 1.0F);
}

}  // namespace tamsel::inference
