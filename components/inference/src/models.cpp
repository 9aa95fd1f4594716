/*
 * Gives fixed names for the model, provider and pooling types as string views, without allocating.
 */
#include "tamsel/inference/models.hpp"

namespace tamsel::inference {


std::string_view debug_name(ImageModel model) noexcept {
    switch (model) {
        case ImageModel::Marqo:
            return "Marqo";
        case ImageModel::NudeNet:
            return "NudeNet";
    }
    // Reached only by a value that matches no case, such as one cast from an out-of-range number.
    return "Unknown";
}


std::string_view debug_name(ExecutionProvider provider) noexcept {
    switch (provider) {
        case ExecutionProvider::DirectMl:
            return "DirectMl";
        case ExecutionProvider::CoreMl:
            return "CoreMl";
        case ExecutionProvider::Cpu:
            return "Cpu";
    }
    return "Unknown";
}

std::string_view to_string(TextModelId) noexcept { return kTextModelIdText; }
std::string_view debug_name(TextModelId) noexcept { return "MiniLmL6V2Int8"; }
std::string_view debug_name(Pooling) noexcept { return "Mean"; }

}  // namespace tamsel::inference
