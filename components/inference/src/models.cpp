#include "tamsel/inference/models.hpp"

namespace tamsel::inference {

std::string_view to_string(ImageModel model) noexcept {
    switch (model) {
        case ImageModel::Marqo: return "marqo-nsfw-384";
        case ImageModel::NudeNet: return "nudenet-320n";
    }
    return "unknown";
}

std::string_view debug_name(ImageModel model) noexcept {
    switch (model) {
        case ImageModel::Marqo: return "Marqo";
        case ImageModel::NudeNet: return "NudeNet";
    }
    return "Unknown";
}

std::optional<ImageModel> parse_image_model(std::string_view text) noexcept {
    for (const ImageModel model : kImageModels) {
        if (to_string(model) == text) return model;
    }
    return std::nullopt;
}

std::string_view to_string(ExecutionProvider provider) noexcept {
    switch (provider) {
        case ExecutionProvider::DirectMl: return "directml";
        case ExecutionProvider::CoreMl: return "coreml";
        case ExecutionProvider::Cpu: return "cpu";
    }
    return "unknown";
}

std::string_view debug_name(ExecutionProvider provider) noexcept {
    switch (provider) {
        case ExecutionProvider::DirectMl: return "DirectMl";
        case ExecutionProvider::CoreMl: return "CoreMl";
        case ExecutionProvider::Cpu: return "Cpu";
    }
    return "Unknown";
}

std::optional<ExecutionProvider> parse_execution_provider(std::string_view text) noexcept {
    for (const ExecutionProvider provider : kExecutionProviders) {
        if (to_string(provider) == text) return provider;
    }
    return std::nullopt;
}

std::string_view to_string(TextModelId) noexcept { return kTextModelIdText; }
std::string_view debug_name(TextModelId) noexcept { return "MiniLmL6V2Int8"; }
std::string_view debug_name(Pooling) noexcept { return "Mean"; }

}  // namespace tamsel::inference
