#pragma once
// The model files a person already has on this computer: folders they name (--models-from DIR and
// TAMSEL_MODELS_FROM) and the model hub's own cache, found where the hub's clients keep it. A pin is
// a size and a SHA-256, so a copy found there is as good as a download once it matches; it is only
// ever read (never written, locked, moved or linked) and copied into the store's partial file.
// Also whether the hub's clients are told to stay offline (HF_HUB_OFFLINE).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/inference/download.hpp"
#include "tamsel/inference/manifest.hpp"
#include "tamsel/platform/folders.hpp"

namespace tamsel::inference {

// A folder the person named, made absolute when it was read.
struct ModelFolder {
    std::filesystem::path path;
    // The text as given, kept when it was relative so that records can say how it was resolved.
    std::optional<std::string> given_relative;

    friend bool operator==(const ModelFolder&, const ModelFolder&) = default;
};

// The local sources of a store, searched in this order after the store itself: the folders, then
// the hub's cache. Empty by default: a store built without them only downloads.
struct LocalSources {
    std::vector<ModelFolder> folders;
    std::optional<std::filesystem::path> hub_cache;
    bool offline = false;  // no model download is attempted

    friend bool operator==(const LocalSources&, const LocalSources&) = default;
};

// The hub cache as huggingface_hub resolves it: HF_HUB_CACHE, else HUGGINGFACE_HUB_CACHE, else
// $HF_HOME/hub, else $XDG_CACHE_HOME/huggingface/hub, else ~/.cache/huggingface/hub; "~" and
// $VAR / ${VAR} expanded as Python's os.path does. As there, a variable set to the empty text
// counts as set. A relative result is taken against `working_folder`. None without a home.
[[nodiscard]] std::optional<std::filesystem::path> hub_cache_from(const platform::EnvironmentLookup& environment,
                                                                  const std::filesystem::path& working_folder);
// HF_HUB_OFFLINE (or, when that is unset or empty, TRANSFORMERS_OFFLINE) is one of "1", "ON", "YES",
// "TRUE" in any case, as huggingface_hub reads it.
[[nodiscard]] bool hub_offline_from(const platform::EnvironmentLookup& environment);
// The command line's folders first, then TAMSEL_MODELS_FROM split at ":" (empty parts skipped);
// relative ones are taken against `working_folder`.
[[nodiscard]] std::vector<ModelFolder> model_folders_from(std::span<const std::filesystem::path> command_line,
                                                          const platform::EnvironmentLookup& environment,
                                                          const std::filesystem::path& working_folder);
// All three together: what the product's store searches.
[[nodiscard]] LocalSources local_sources_from(std::span<const std::filesystem::path> command_line,
                                              const platform::EnvironmentLookup& environment,
                                              const std::filesystem::path& working_folder);

// The folder as records name it: its path, and for a relative one how it was resolved.
[[nodiscard]] std::string describe_folder(const ModelFolder& folder);

// Where a pinned file may lie in a hub cache rooted at `cache`, in the order tried: each name under
// models--<org>--<name>/snapshots/<revision>/, then the blob named by the SHA-256.
[[nodiscard]] std::vector<std::filesystem::path> hub_cache_candidates(const std::filesystem::path& cache,
                                                                      const HfRepo& repo, const Revision& revision,
                                                                      std::span<const RepoFile> names,
                                                                      const Sha256Digest& sha256);
// Where a pinned file may lie in a folder the person named, in the order tried: for each name
// DIR/<repo>/<name>, DIR/<name>, DIR/<last component of name>; then a hub cache laid out in DIR.
// Repeats are dropped.
[[nodiscard]] std::vector<std::filesystem::path> folder_candidates(const std::filesystem::path& folder,
                                                                   const HfRepo& repo, const Revision& revision,
                                                                   std::span<const RepoFile> names,
                                                                   const Sha256Digest& sha256);

// What looking at one candidate gave.
struct CandidateOutcome {
    enum class Kind : std::uint8_t { Copied = 0, Absent = 1, Refused = 2, Cancelled = 3 };
    Kind kind = Kind::Absent;
    std::string reason;      // Refused: why, for the person
    bool integrity = false;  // Refused for its bytes (the right size, another SHA-256)
};

// Called after each chunk copied with the bytes copied so far.
using CopyProgress = std::function<void(std::uint64_t copied)>;

// Copies `candidate` into `target` (created or truncated) when it is a readable regular file of
// exactly `size_bytes` whose SHA-256 is `sha256`; the size is looked at before a byte is read, so a
// large file of another size costs nothing. A FIFO or a device never blocks the call (the file is
// opened without waiting and must still be the regular file looked at), and a file that grows or
// shrinks while read is refused. `target` is removed unless the copy was taken. Failures of the
// candidate are Refused outcomes; a failure to write `target` is the error (errno and the step).
struct CopyError {
    std::string what;  // "cannot write", ...
    int error = 0;
};
[[nodiscard]] Result<CandidateOutcome, CopyError> copy_candidate(const std::filesystem::path& candidate,
                                                                 std::uint64_t size_bytes,
                                                                 const Sha256Digest& sha256,
                                                                 const std::filesystem::path& target,
                                                                 const CancelFlag& cancel,
                                                                 const CopyProgress& progress);

}  // namespace tamsel::inference
