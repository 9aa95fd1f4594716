#pragma once
// The model store: the model files the inference client loads, kept in one root folder with a
// state file per item naming its active and last known good revision. It checks installed files
// against their pins (trusting a fresh verification marker, or hashing the file), installs
// verified downloads without ever removing the live file first, and removes old revisions and
// damaged models. All work is synchronous file-system work on the calling thread; the folder is
// the only record.
//
//     root/N/state.json              the item's state (pretty JSON)
//     root/N/R/F                     the installed file of revision R (F: the pin's file name)
//     root/N/R/F.verified.json       the file's verification marker (compact JSON)
//     root/N/partial/R.part          a download of revision R in progress
//     root/N/partial/R.local.part    a copy from a local source being checked

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/inference/download.hpp"
#include "tamsel/inference/errors.hpp"
#include "tamsel/inference/local_sources.hpp"
#include "tamsel/inference/manifest.hpp"
#include "tamsel/inference/sessions.hpp"

namespace tamsel::inference {

// The name of an item's state file in its folder.
inline constexpr std::string_view kStateFileName = "state.json";

// One per daemon, shared by reference between the model tasks and the residency manager.
struct ModelStore {
    ModelStore(std::filesystem::path root_folder, DownloadClient download_client)
        : root(std::move(root_folder)), client(std::move(download_client)) {}

    std::filesystem::path root;
    DownloadClient client;
    std::chrono::milliseconds retry_base_delay{1000};
    std::uint32_t attempts = 3;  // on the last source of a pin
    // Set during a download run once the hub failed, so the next items try the mirror first.
    std::atomic<bool> prefer_mirror{false};
    // Searched before any download; none by default.
    LocalSources local;

    [[nodiscard]] const std::optional<std::string>& mirror_origin() const noexcept {
        return client.config().mirror_origin;
    }
};

// What the store uses of a pin: an image model's manifest (item named by the model's id) or an
// artifact pin of the text model (item named by its key). Borrows from the pin.
struct StorePin {
    StorePin(const ModelManifest& manifest);  // NOLINT(google-explicit-constructor)
    StorePin(const ArtifactPin& pin);         // NOLINT(google-explicit-constructor)

    std::string_view name;
    const HfRepo& repo;
    const Revision& revision;
    const RepoFile& file;
    std::uint64_t size_bytes = 0;
    const Sha256Digest& sha256;
    // Other published names of the same bytes, tried after `file` (none for an image model).
    std::span<const RepoFile> also_published_as{};
};

using StoreEntry = ValidatedEntry;

struct StoreState {
    std::optional<StoreEntry> active;
    std::optional<StoreEntry> last_known_good;

    friend bool operator==(const StoreState&, const StoreState&) = default;
};

// An installed file that matches its pin; `hashed` is false when a fresh marker was trusted.
struct VerifiedFile {
    std::filesystem::path path;
    std::uint64_t size_bytes = 0;
    Sha256Digest sha256;
    bool hashed = false;
};

// A finished download: the partial file, the digest computed while it arrived, its size.
struct DownloadedFile {
    std::filesystem::path path;
    Sha256Digest sha256;
    std::uint64_t size_bytes = 0;
};

// A last-write time as nanoseconds since the Unix epoch, saturating at 2^64-1; none before 1970.
[[nodiscard]] std::optional<std::uint64_t> modified_nanos(const struct timespec& modified) noexcept;

[[nodiscard]] std::filesystem::path item_folder(const ModelStore& store, std::string_view item);
[[nodiscard]] std::filesystem::path artifact_path(const ModelStore& store, const StorePin& pin);
[[nodiscard]] std::filesystem::path marker_path(const ModelStore& store, const StorePin& pin);
[[nodiscard]] std::filesystem::path partial_path(const ModelStore& store, const StorePin& pin);

// A missing state file is the empty state; a damaged one is StateCorrupt.
[[nodiscard]] Result<StoreState, ModelStoreError> read_store_state(const ModelStore& store,
                                                                   std::string_view item);
// Replaces state.json atomically; the item folder must exist.
[[nodiscard]] Result<void, ModelStoreError> write_store_state(const ModelStore& store, std::string_view item,
                                                              const StoreState& state);

// The active entry when it equals the pin (revision, digest and size), else the last known good
// one under the same test.
[[nodiscard]] std::optional<StoreEntry> matching_entry(const StoreState& state, const StorePin& pin);

// A matching entry and a file at its path; neither size nor digest is checked.
[[nodiscard]] Result<bool, ModelStoreError> is_installed(const ModelStore& store, const StorePin& pin);
// Size, then a fresh marker (same revision, digest and size, last-write time equal to the
// nanosecond) or a full hash in 1 MiB reads, after which the marker is written again.
[[nodiscard]] Result<VerifiedFile, ModelStoreError> verify_installed_file(const ModelStore& store,
                                                                          const StorePin& pin);
[[nodiscard]] Result<void, ModelStoreError> write_verified_marker(const ModelStore& store,
                                                                  const StorePin& pin);

// Whole-file reads that always hash (never consult the marker).
[[nodiscard]] Result<std::vector<std::uint8_t>, ModelStoreError> read_installed_artifact(
    const ModelStore& store, const ArtifactPin& pin);
[[nodiscard]] Result<VerifiedModel, ModelStoreError> read_installed_image_model(
    const ModelStore& store, const ModelManifest& manifest);

// Moves a verified download into place beside (or over) the live file, then writes the marker and
// the state (the old active entry becomes the last known good one unless it is the same
// revision) and prunes other revisions.
[[nodiscard]] Result<void, ModelStoreError> install_downloaded_file(const ModelStore& store,
                                                                    const StorePin& pin,
                                                                    const DownloadedFile& file);
// Removes every revision folder of the item but the state's active and last known good ones.
[[nodiscard]] Result<void, ModelStoreError> prune_revisions(const ModelStore& store, std::string_view item,
                                                            const StoreState& state);
// Removes the image model's whole folder (a missing folder is success).
// Whether a failure to read an item's state means that the record itself is damaged (not UTF-8,
// not a state record).
[[nodiscard]] bool is_damaged_state(const ModelStoreError& error) noexcept;
// A damaged state record names nothing, so the pin is checked from its own file: when the file is
// there whole and hashes to the pin, it becomes the active revision again (true); otherwise the
// record is removed and the pin downloads afresh (false), resuming its partial file.
[[nodiscard]] Result<bool, ModelStoreError> recover_damaged_state(const ModelStore& store,
                                                                  const StorePin& pin);
[[nodiscard]] Result<void, ModelStoreError> remove_model_files(const ModelStore& store,
                                                               const ModelManifest& manifest);

}  // namespace tamsel::inference
