#pragma once
// The real text model in this process, as the service runs it: the pinned tokenizer.json and the
// int8 file (or the full-precision one) in an in-process session, behind the product's embedder.

#include <memory>
#include <string_view>

#include "reference/reference_run.hpp"
#include "tamsel/inference/embedding.hpp"
#include "tamsel/inference/manifest.hpp"
#include "tamsel/inference/sessions.hpp"
#include "tamsel/inference/tokenizer.hpp"

namespace tamsel::inference::testing {

inline constexpr std::string_view kTokenizerFile = "minilm-l6-v2-int8-tokenizer.json";
inline constexpr std::string_view kInt8File = "minilm-l6-v2-int8.onnx";
inline constexpr std::string_view kFullPrecisionFile = "minilm-l6-v2-fp32.onnx";

inline std::shared_ptr<WordPieceTokenizer> load_tokenizer(const RealModels& env) {
    const auto bytes = read_bytes(env.file(kTokenizerFile));
    auto tokenizer =
        WordPieceTokenizer::load(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 text_manifest().max_tokens);
    return tokenizer ? *tokenizer : nullptr;
}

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

// None when the tokenizer or the session cannot be made.
inline std::shared_ptr<const TextEmbedder> real_text_embedder(const RealModels& env,
                                                              std::string_view model = kInt8File) {
    auto tokenizer = load_tokenizer(env);
    if (!tokenizer) return nullptr;
    auto session =
        open_text_session({}, text_manifest(), read_bytes(env.file(model)), ExecutionProvider::Cpu);
    if (!session) return nullptr;
    return std::make_shared<const TextEmbedder>(std::make_shared<SessionRunner>(std::move(*session)),
                                                std::move(tokenizer), text_manifest().embedding_dim,
                                                Normalize::Yes);
}

}  // namespace tamsel::inference::testing
