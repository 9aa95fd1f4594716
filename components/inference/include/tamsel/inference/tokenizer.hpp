#pragma once
// The text model's WordPiece tokenizer, loaded from its `tokenizer.json`: the BERT normaliser as
// the file configures it (cleaning, spacing of CJK ideographs, accent stripping and lower-casing
// only where the file asks), splitting on white space and punctuation, greedy longest-match word
// pieces, the special tokens of the file's post-processing template, and truncation to the
// manifest's token limit.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/inference/sessions.hpp"

namespace tamsel::inference {

struct TokenizerError {
    std::string message;
    friend bool operator==(const TokenizerError&, const TokenizerError&) = default;
};

// Encodes one text; called from any thread (encoding reads the tokenizer only).
class TextEncoder {
public:
    virtual ~TextEncoder() = default;
    [[nodiscard]] virtual Result<TextInputs, TokenizerError> encode(std::string_view text) const = 0;
};

class WordPieceTokenizer final : public TextEncoder {
public:
    // `max_tokens` counts the special tokens too; at least the template's special tokens plus one.
    [[nodiscard]] static Result<std::shared_ptr<WordPieceTokenizer>, TokenizerError> load(
        std::string_view json, std::uint32_t max_tokens);
    ~WordPieceTokenizer() override;

    [[nodiscard]] Result<TextInputs, TokenizerError> encode(std::string_view text) const override;

    struct Data;

private:
    explicit WordPieceTokenizer(std::unique_ptr<Data> data);
    std::unique_ptr<Data> m_data;
};

}  // namespace tamsel::inference
