#pragma once
// Model acquisition: take a pinned file from the person's own folders or the hub's cache on this
// computer when the store has them (local_sources.hpp), else fetch it from the model hub or the
// maker's mirror into the store's partial file, resuming what an earlier attempt or run left there, hash it while it
// arrives and install it only when size and SHA-256 equal the pin. Each source but the last gets
// one attempt, the last gets the store's attempts, with growing pauses between them. Runs on the
// model-download worker and blocks it for the whole download.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/inference/download.hpp"
#include "tamsel/inference/errors.hpp"
#include "tamsel/inference/manifest.hpp"
#include "tamsel/inference/model_store.hpp"

namespace tamsel::inference {

// Called on the download thread once per chunk written: bytes done and bytes in total of the
// whole call (for the text model, both of its files).
using ProgressCallback = std::function<void(std::uint64_t bytes_done, std::uint64_t bytes_total)>;

struct DownloadSource {
    std::string url;
    std::string name;  // "huggingface" or "mirror"
    bool primary = false;
    // The addresses of the pin's other published names, asked for in turn after a 404.
    std::vector<std::string> also_urls{};

    friend bool operator==(const DownloadSource&, const DownloadSource&) = default;
};

// The hub, then the mirror when the store has one; the mirror first while `prefer_mirror` is set.
[[nodiscard]] std::vector<DownloadSource> download_sources(const ModelStore& store, const StorePin& pin);

// "{hub origin}/{repo}/resolve/{revision}/{file}" with the store's hub origin.
[[nodiscard]] std::string artifact_url(const ModelStore& store, const StorePin& pin);
// The same address for another published name of the pin.
[[nodiscard]] std::string artifact_url(const ModelStore& store, const StorePin& pin, const RepoFile& file);
// The path a copy from a local source is checked in before it is installed.
[[nodiscard]] std::filesystem::path local_copy_path(const ModelStore& store, const StorePin& pin);

// The SHA-256 state after the first `length` bytes of the file, read in 64 KiB chunks; a file
// shorter than `length` just ends the seeding. Length 0 does not open the file. The cancel flag is
// looked at before each chunk: a set flag ends the reading with `Cancelled`.
[[nodiscard]] Result<domain::Sha256Stream, AcquireError> hash_file_prefix(const std::filesystem::path& path,
                                                                          std::uint64_t length,
                                                                          const CancelFlag& cancel);

// True when the model was downloaded and installed now, false when it was installed already.
[[nodiscard]] Result<bool, AcquireError> acquire_image_model(ModelStore& store, const ModelManifest& manifest,
                                                             const CancelFlag& cancel,
                                                             const ProgressCallback& progress);
// True when at least one of its two files (tokenizer first, then model) was downloaded now.
[[nodiscard]] Result<bool, AcquireError> acquire_text_model(ModelStore& store,
                                                            const TextModelManifest& manifest,
                                                            const CancelFlag& cancel,
                                                            const ProgressCallback& progress);

}  // namespace tamsel::inference
