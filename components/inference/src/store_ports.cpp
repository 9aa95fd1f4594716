// The model store and acquisition behind the residency manager's and the model tasks' interfaces.
#include <fstream>
#include <iterator>

#include "tamsel/inference/acquire.hpp"
#include "tamsel/inference/model_files.hpp"
#include "tamsel/inference/model_store.hpp"

namespace tamsel::inference {
namespace {

// The bytes of a file that a marker check just accepted.
Result<std::vector<std::uint8_t>, ModelStoreError> read_whole(const std::filesystem::path& path) {
    // Binary mode keeps platforms with line-ending translation from altering model bytes, which
    // would change both size and digest.
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(ModelStoreError(store_error::Io{"could not open " + path.string()}));
    // Reads the whole file into memory. An empty file gives an empty vector and no error here; the
    // callers' size comparison deals with it.
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return fail(ModelStoreError(store_error::Io{"could not read " + path.string()}));
    return bytes;
}

// Adapts the free store functions to the ModelFiles interface. Manifests and artifact pins are
// both turned into a StorePin, so one set of store functions serves the two. The `inference::`
// prefix is needed in the calls: inside the class the bare name would find the member instead of
// the free function.
class StoreFiles final : public ModelFiles {
public:
    explicit StoreFiles(std::shared_ptr<ModelStore> store) : m_store(std::move(store)) {}

    Result<bool, ModelStoreError> is_installed(const ModelManifest& manifest) override {
        return inference::is_installed(*m_store, StorePin(manifest));
    }
    Result<bool, ModelStoreError> is_installed(const ArtifactPin& pin) override {
        return inference::is_installed(*m_store, StorePin(pin));
    }
    Result<void, ModelStoreError> verify_installed_file(const ModelManifest& manifest) override {
        // The macro passes an error on to the caller; a success value is dropped, since the
        // interface reports success without one.
        TAMSEL_TRY(inference::verify_installed_file(*m_store, StorePin(manifest)));
        return {};
    }
    Result<void, ModelStoreError> verify_installed_file(const ArtifactPin& pin) override {
        TAMSEL_TRY(inference::verify_installed_file(*m_store, StorePin(pin)));
        return {};
    }
    // Meant to follow a check that accepted the file: it compares the size but does not hash. The
    // digest in the result is copied from the manifest, not computed from the bytes read.
    Result<VerifiedModel, ModelStoreError> read_verified_image_file(const ModelManifest& manifest) override {
        auto bytes = read_whole(artifact_path(*m_store, StorePin(manifest)));
        if (!bytes) return fail(std::move(bytes).error());
        // Catches a file whose length differs from the manifest, for instance one cut short since
        // the earlier check.
        if (bytes->size() != manifest.size_bytes)
            return fail(ModelStoreError(
                store_error::SizeMismatch{.expected = manifest.size_bytes, .actual = bytes->size()}));
        return VerifiedModel{
            .model = manifest.id, .bytes = std::move(bytes).value(), .digest = manifest.sha256};
    }
    Result<std::vector<std::uint8_t>, ModelStoreError> read_verified_file(const ArtifactPin& pin) override {
        auto bytes = read_whole(artifact_path(*m_store, StorePin(pin)));
        // A failed read skips the comparison and is returned unchanged below, so the caller sees
        // the I/O error and not a size mismatch.
        if (bytes && bytes->size() != pin.size_bytes)
            return fail(ModelStoreError(
                store_error::SizeMismatch{.expected = pin.size_bytes, .actual = bytes->size()}));
        return bytes;
    }
    Result<VerifiedModel, ModelStoreError> read_installed_image_model(
        const ModelManifest& manifest) override {
        return inference::read_installed_image_model(*m_store, manifest);
    }
    Result<std::vector<std::uint8_t>, ModelStoreError> read_installed_artifact(
        const ArtifactPin& pin) override {
        return inference::read_installed_artifact(*m_store, pin);
    }
    Result<void, ModelStoreError> remove_model_files(const ModelManifest& manifest) override {
        return inference::remove_model_files(*m_store, manifest);
    }

private:
    // Shared ownership keeps the store alive for as long as this adapter is in use, whoever else
    // lets go of it.
    std::shared_ptr<ModelStore> m_store;
};

// Adapts the acquisition functions in the same way. It keeps no progress or cancel state of its
// own: the flag and the sink are passed through on every call.
class StoreAcquirer final : public ModelAcquirer {
public:
    explicit StoreAcquirer(std::shared_ptr<ModelStore> store) : m_store(std::move(store)) {}

    // The preference lives in the store and not in this object, so clearing it affects everyone
    // who shares the same store.
    void clear_prefer_mirror() override { m_store->prefer_mirror.store(false); }
    Result<void, AcquireError> acquire_image_model(const ModelManifest& manifest, const CancelFlag& cancel,
                                                   const ProgressSink& progress) override {
        // What the acquisition returns on success is dropped; the caller learns only that it
        // succeeded, or the error.
        TAMSEL_TRY(inference::acquire_image_model(*m_store, manifest, cancel, progress));
        return {};
    }
    Result<void, AcquireError> acquire_text_model(const TextModelManifest& manifest, const CancelFlag& cancel,
                                                  const ProgressSink& progress) override {
        TAMSEL_TRY(inference::acquire_text_model(*m_store, manifest, cancel, progress));
        return {};
    }

private:
    std::shared_ptr<ModelStore> m_store;
};

}  // namespace

// To have files and acquirer work on one store, pass the same pointer to both factories; each
// result then holds its own share of it.
std::shared_ptr<ModelFiles> store_model_files(std::shared_ptr<ModelStore> store) {
    return std::make_shared<StoreFiles>(std::move(store));
}

std::shared_ptr<ModelAcquirer> store_model_acquirer(std::shared_ptr<ModelStore> store) {
    return std::make_shared<StoreAcquirer>(std::move(store));
}

}  // namespace tamsel::inference
