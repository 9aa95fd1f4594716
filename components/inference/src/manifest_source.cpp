/*
 * Supplies model manifests through one interface, either the built-in ones or a fixed set given by
 * the caller, and re-pins a manifest to other bytes.
 */
#include "tamsel/inference/manifest_source.hpp"

namespace tamsel::inference {
namespace {

class BuiltinSource final : public ManifestSource {
public:
    const ModelManifest& image(ImageModel model) const override { return image_manifest(model); }
    const TextModelManifest& text() const override { return text_manifest(); }
};

// Owns its manifests, so the references it returns stay valid as long as the source does.
class FixedSource final : public ManifestSource {
public:
    explicit FixedSource(ManifestSet manifests) : m_manifests(std::move(manifests)) {}
    const ModelManifest& image(ImageModel model) const override {
        // Any model other than NudeNet gets the marqo manifest, so a new ImageModel value needs
        // its own case here.
        return model == ImageModel::NudeNet ? m_manifests.nudenet : m_manifests.marqo;
    }
    const TextModelManifest& text() const override { return m_manifests.text; }

private:
    ManifestSet m_manifests;
};

}  // namespace

std::shared_ptr<const ManifestSource> builtin_manifest_source() {
    // Created on the first call and shared by all later callers; the language makes this
    // initialisation thread-safe.
    static const auto source = std::make_shared<const BuiltinSource>();
    return source;
}

std::shared_ptr<const ManifestSource> fixed_manifest_source(ManifestSet manifests) {
    return std::make_shared<const FixedSource>(std::move(manifests));
}

// Works on a copy and replaces only size and digest, so repo, revision and file still name the
// original.
ModelManifest pinned_to(ModelManifest manifest, std::span<const std::uint8_t> bytes) {
    manifest.size_bytes = bytes.size();
    manifest.sha256 = domain::sha256_of(bytes);
    return manifest;
}

// Re-pins the model file alone; the tokenizer pin stays as it was.
TextModelManifest pinned_to(TextModelManifest manifest, std::span<const std::uint8_t> model_bytes) {
    manifest.model.size_bytes = model_bytes.size();
    manifest.model.sha256 = domain::sha256_of(model_bytes);
    return manifest;
}

}  // namespace tamsel::inference
