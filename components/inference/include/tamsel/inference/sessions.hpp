#pragma once
// Model sessions that know which input and output they use: an image model has one float input
// and one output; the text model takes its token tensors by name and gives the token states under
// the manifest's output name. Opening checks the model's tensors; running returns the raw output
// tensor; a smoke run's output is checked before a new image session is trusted. Model bytes are
// checked against their pin by size and digest before ONNX Runtime sees them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/imaging/preprocess.hpp"
#include "tamsel/inference/errors.hpp"
#include "tamsel/inference/manifest.hpp"
#include "tamsel/inference/runtime.hpp"

namespace tamsel::inference {

struct OutputTensor {
    std::vector<std::uint64_t> shape;
    std::vector<float> data;  // row-major

    friend bool operator==(const OutputTensor&, const OutputTensor&) = default;
};

struct ImageSession {
    Session session;
    std::string input_name;
    std::string output_name;
};

enum class TextInputKind : std::uint8_t { InputIds = 0, AttentionMask = 1, TokenTypeIds = 2 };
constexpr auto enum_words(core::WordsOf<TextInputKind>) {
    return core::word_table<TextInputKind>("input_ids", "attention_mask", "token_type_ids");
}

struct TextSession {
    Session session;
    std::vector<TextInputKind> inputs;  // in the model's own input order
    std::string output_name;
};

// Token ids, attention mask and token type ids, all of one length.
class TextInputs {
public:
    [[nodiscard]] const std::vector<std::int64_t>& ids() const noexcept { return m_ids; }
    [[nodiscard]] const std::vector<std::int64_t>& mask() const noexcept { return m_mask; }
    [[nodiscard]] const std::vector<std::int64_t>& type_ids() const noexcept { return m_type_ids; }
    [[nodiscard]] const std::vector<std::int64_t>& of(TextInputKind kind) const noexcept;

private:
    friend std::optional<TextInputs> make_text_inputs(std::vector<std::int64_t>, std::vector<std::int64_t>,
                                                      std::vector<std::int64_t>);
    TextInputs() = default;
    std::vector<std::int64_t> m_ids;
    std::vector<std::int64_t> m_mask;
    std::vector<std::int64_t> m_type_ids;
};

// None when the three lengths differ.
[[nodiscard]] std::optional<TextInputs> make_text_inputs(std::vector<std::int64_t> ids,
                                                         std::vector<std::int64_t> mask,
                                                         std::vector<std::int64_t> type_ids);

[[nodiscard]] Result<ImageSession, ProviderError> open_image_session(const RuntimeOptions& options,
                                                                     std::span<const std::uint8_t> model,
                                                                     ExecutionProvider provider);
[[nodiscard]] Result<TextSession, ProviderError> open_text_session(const RuntimeOptions& options,
                                                                   const TextModelManifest& manifest,
                                                                   std::span<const std::uint8_t> model,
                                                                   ExecutionProvider provider);

// The input (channel-first floats in the manifest's input shape, as preprocessing makes them) is
// handed to the runtime without a copy: only its four dimensions become the runtime's signed ones.
// Only the output is copied.
[[nodiscard]] Result<OutputTensor, ProviderError> run_image_session(ImageSession& session,
                                                                    imaging::ImageTensor input);
[[nodiscard]] Result<OutputTensor, ProviderError> run_text_session(TextSession& session,
                                                                   const TextInputs& inputs);

// Marqo: two finite logits whose softmax gives two valid confidences. NudeNet: an output the
// detector decoding accepts. Failures are invalid model output with the decoder's text.
[[nodiscard]] Result<void, ProviderError> check_smoke_output(ImageModel model, const OutputTensor& output);

// Model bytes that match their pin.
struct VerifiedModel {
    ImageModel model = ImageModel::Marqo;
    std::vector<std::uint8_t> bytes;
    domain::Sha256Digest digest;
};

// Size first, then SHA-256: garbage, truncated or wrong files never reach the runtime.
[[nodiscard]] Result<VerifiedModel, ModelStoreError> verify_model_bytes(const ModelManifest& manifest,
                                                                        std::vector<std::uint8_t> bytes);

// The sessions the inference host builds: from verified image bytes, or from the text model's
// bytes under its manifest.
[[nodiscard]] Result<ImageSession, ProviderError> build_image_session(const VerifiedModel& model,
                                                                      ExecutionProvider provider,
                                                                      const RuntimeOptions& options);
[[nodiscard]] Result<TextSession, ProviderError> build_text_session(std::span<const std::uint8_t> model,
                                                                    ExecutionProvider provider,
                                                                    const RuntimeOptions& options,
                                                                    const TextModelManifest& manifest);

}  // namespace tamsel::inference
