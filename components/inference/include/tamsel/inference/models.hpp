#pragma once
// The names of the on-device models and of the ONNX Runtime execution providers: each
// enumeration with its text id (what events, files and the helper protocol carry) and its debug
// name (what error lists show).

#include <cstdint>
#include <optional>
#include <string_view>

#include "tamsel/core/words.hpp"

namespace tamsel::inference {

enum class ImageModel : std::uint8_t {
    Marqo = 0,    // "marqo-nsfw-384"
    NudeNet = 1,  // "nudenet-320n"
};
constexpr auto enum_words(core::WordsOf<ImageModel>) {
    return core::word_table<ImageModel>("marqo-nsfw-384", "nudenet-320n");
}
inline constexpr ImageModel kImageModels[] = {ImageModel::Marqo, ImageModel::NudeNet};

// The one text model; it carries no data.
enum class TextModelId : std::uint8_t { MiniLmL6V2Int8 = 0 };
// Mean over the attention mask; the only pooling there is.
enum class Pooling : std::uint8_t { Mean = 0 };

inline constexpr std::string_view kTextModelIdText = "minilm-l6-v2-int8";

enum class ExecutionProvider : std::uint8_t {
    DirectMl = 0,  // "directml"
    CoreMl = 1,    // "coreml"
    Cpu = 2,       // "cpu"
};
constexpr auto enum_words(core::WordsOf<ExecutionProvider>) {
    return core::word_table<ExecutionProvider>("directml", "coreml", "cpu");
}
inline constexpr ExecutionProvider kExecutionProviders[] = {
    ExecutionProvider::DirectMl, ExecutionProvider::CoreMl, ExecutionProvider::Cpu};

[[nodiscard]] std::string_view debug_name(ImageModel model) noexcept;  // "Marqo", "NudeNet"
// Exact, case-sensitive.

[[nodiscard]] std::string_view debug_name(ExecutionProvider provider) noexcept;  // "DirectMl", ...

[[nodiscard]] std::string_view to_string(TextModelId id) noexcept;    // "minilm-l6-v2-int8"
[[nodiscard]] std::string_view debug_name(TextModelId id) noexcept;   // "MiniLmL6V2Int8"
[[nodiscard]] std::string_view debug_name(Pooling pooling) noexcept;  // "Mean"

}  // namespace tamsel::inference
