#pragma once
// What the residency manager and the model tasks need of the model store and of acquisition: whether
// a model's files are installed, its files read back checked (by their marker or by size and digest),
// a damaged model's files removed, and a missing model fetched. The store implements both interfaces;
// tests use a folder of their own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/inference/download.hpp"
#include "tamsel/inference/errors.hpp"
#include "tamsel/inference/manifest.hpp"
#include "tamsel/inference/sessions.hpp"

namespace tamsel::inference {

// Synchronous file work on the calling thread; any thread may call, several at once.
class ModelFiles {
public:
    virtual ~ModelFiles() = default;

    // Whether the pinned revision is recorded and its file exists; neither size nor digest is read.
    [[nodiscard]] virtual Result<bool, ModelStoreError> is_installed(const ModelManifest& manifest) = 0;
    [[nodiscard]] virtual Result<bool, ModelStoreError> is_installed(const ArtifactPin& pin) = 0;

    // The cheap check: size, then the verified marker; the file is hashed again only when the marker
    // is missing or stale.
    [[nodiscard]] virtual Result<void, ModelStoreError> verify_installed_file(
        const ModelManifest& manifest) = 0;
    [[nodiscard]] virtual Result<void, ModelStoreError> verify_installed_file(const ArtifactPin& pin) = 0;
    // The bytes of a file that verify_installed_file accepted, for opening a session from the file.
    [[nodiscard]] virtual Result<VerifiedModel, ModelStoreError> read_verified_image_file(
        const ModelManifest& manifest) = 0;
    [[nodiscard]] virtual Result<std::vector<std::uint8_t>, ModelStoreError> read_verified_file(
        const ArtifactPin& pin) = 0;

    // The whole file read and checked by size and SHA-256.
    [[nodiscard]] virtual Result<VerifiedModel, ModelStoreError> read_installed_image_model(
        const ModelManifest& manifest) = 0;
    [[nodiscard]] virtual Result<std::vector<std::uint8_t>, ModelStoreError> read_installed_artifact(
        const ArtifactPin& pin) = 0;

    // Every revision of an image model, so that the next download fetches it afresh.
    [[nodiscard]] virtual Result<void, ModelStoreError> remove_model_files(const ModelManifest& manifest) = 0;
};

// (bytes done, bytes total); total is 0 while unknown.
using ProgressSink = std::function<void(std::uint64_t, std::uint64_t)>;

// Fetches and installs a model's files; runs on the download job's thread.
class ModelAcquirer {
public:
    virtual ~ModelAcquirer() = default;
    // Every download run tries the model hosting service before the mirror again.
    virtual void clear_prefer_mirror() = 0;
    // `cancel` stops the download at its next read.
    [[nodiscard]] virtual Result<void, AcquireError> acquire_image_model(const ModelManifest& manifest,
                                                                         const CancelFlag& cancel,
                                                                         const ProgressSink& progress) = 0;
    // Both the tokenizer and the model file.
    [[nodiscard]] virtual Result<void, AcquireError> acquire_text_model(const TextModelManifest& manifest,
                                                                        const CancelFlag& cancel,
                                                                        const ProgressSink& progress) = 0;
};

struct ModelStore;

// The model store behind both interfaces. A file that passed its marker check is read back
// without hashing it again.
[[nodiscard]] std::shared_ptr<ModelFiles> store_model_files(std::shared_ptr<ModelStore> store);
[[nodiscard]] std::shared_ptr<ModelAcquirer> store_model_acquirer(std::shared_ptr<ModelStore> store);

}  // namespace tamsel::inference
