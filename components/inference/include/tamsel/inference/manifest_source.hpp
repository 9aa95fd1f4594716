#pragma once
// Where the model code takes its manifests from. The product uses the built-in pins; tests and
// benchmarks hand in manifests pinned to their stand-in models, with those files' own sizes and
// digests, so the same checks run on them.

#include <cstdint>
#include <memory>
#include <span>

#include "tamsel/inference/manifest.hpp"

namespace tamsel::inference {

// Read-only; any thread may call it.
class ManifestSource {
public:
    virtual ~ManifestSource() = default;
    [[nodiscard]] virtual const ModelManifest& image(ImageModel model) const = 0;
    [[nodiscard]] virtual const TextModelManifest& text() const = 0;
};

[[nodiscard]] std::shared_ptr<const ManifestSource> builtin_manifest_source();

struct ManifestSet {
    ModelManifest marqo;
    ModelManifest nudenet;
    TextModelManifest text;
};
[[nodiscard]] std::shared_ptr<const ManifestSource> fixed_manifest_source(ManifestSet manifests);

// The manifest with the size and SHA-256 of `bytes` in place of its own.
[[nodiscard]] ModelManifest pinned_to(ModelManifest manifest, std::span<const std::uint8_t> bytes);
// The text manifest with its model pin moved to `model_bytes`.
[[nodiscard]] TextModelManifest pinned_to(TextModelManifest manifest,
                                          std::span<const std::uint8_t> model_bytes);

}  // namespace tamsel::inference
