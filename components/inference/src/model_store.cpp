/*
 * Keeps model files on disk, one folder per item, and answers whether the file that a pin names is
 * installed and intact. A state file in each item folder records the active and the last known
 * good revision, and a marker beside each file records that its digest was checked. Installing
 * moves the file into place, writes the marker, updates the state and then prunes old revisions,
 * in that order. Readers go through the state first and then check size and digest. Failures come
 * back as ModelStoreError values.
 */
#include "tamsel/inference/model_store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "tamsel/core/utf8.hpp"
#include "tamsel/inference/store_records.hpp"
#include "tamsel/platform/atomic_file.hpp"

namespace tamsel::inference {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarkerSuffix = ".verified.json";
constexpr std::string_view kPartialFolder = "partial";
constexpr std::string_view kPartialSuffix = ".part";
// One MiB per read, so hashing a large model needs only this much memory.
constexpr std::size_t kHashChunk = 1 << 20;

ModelStoreError io_error(std::string message) { return ModelStoreError(store_error::Io{std::move(message)}); }

// The error number is a parameter and errno is not read here, because formatting the message could
// change it.
ModelStoreError io_error(std::string_view what, const fs::path& path, int error) {
    return io_error(fmt::format("{} {}: {}", what, path.string(), std::strerror(error)));
}

ModelStoreError io_error(std::string_view what, const fs::path& path, const std::error_code& error) {
    return io_error(fmt::format("{} {}: {}", what, path.string(), error.message()));
}

ModelStoreError state_corrupt(std::string message) {
    return ModelStoreError(store_error::StateCorrupt{std::move(message)});
}

// All three values must agree. A missing entry matches no pin, and the same revision with another
// digest or size counts as a different file.
bool entry_matches(const std::optional<StoreEntry>& entry, const StorePin& pin) {
    return entry && entry->revision == pin.revision && entry->sha256 == pin.sha256 &&
           entry->size_bytes == pin.size_bytes;
}

// Turns a typed entry into the text form of the state file. An absent entry stays absent, so it is
// written as such and not as an empty record.
std::optional<EntryRecord> record_of(const std::optional<StoreEntry>& entry) {
    if (!entry) return std::nullopt;
    return EntryRecord{.revision = entry->revision.text(),
                       .sha256 = domain::sha256_to_hex(entry->sha256),
                       .size_bytes = entry->size_bytes};
}

// Tells revision folders from everything else in an item folder; "partial", for example, fails on
// its length.
bool is_revision_name(std::string_view name) { return parse_revision(name).has_value(); }

// The pin's digest of a file read whole, with the not-installed error the caller names.
Result<std::vector<std::uint8_t>, ModelStoreError> read_matching_file(const ModelStore& store,
                                                                      const StorePin& pin,
                                                                      const ModelStoreError& not_installed) {
    const StoreState state = TAMSEL_TRY(read_store_state(store, pin.name));
    // The state decides first: a file that lies on disk but is not recorded for this pin counts as
    // not installed.
    if (!matching_entry(state, pin)) return fail(not_installed);
    const fs::path path = artifact_path(store, pin);
    const auto size = platform::file_size(path);
    if (!size) {
        if (size.error() == ENOENT) return fail(not_installed);
        return fail(io_error("cannot query", path, size.error()));
    }
    // Compared before the read, so a file of the wrong size is refused without being loaded into
    // memory.
    if (*size != pin.size_bytes)
        return fail(ModelStoreError(store_error::SizeMismatch{.expected = pin.size_bytes, .actual = *size}));
    auto bytes = platform::read_whole_file_bytes(path);
    if (!bytes) return fail(io_error("cannot read", path, bytes.error()));
    // The digest is taken from the very buffer that is returned, so a change on disk after the
    // read cannot slip in. The marker is not consulted on this path.
    const Sha256Digest digest = domain::sha256_of(std::span<const std::uint8_t>(*bytes));
    if (digest != pin.sha256)
        return fail(ModelStoreError(store_error::DigestMismatch{.expected = pin.sha256, .actual = digest}));
    return std::move(bytes).value();
}

// Reads in chunks and feeds them to a running hash. The error is a plain error number, which the
// caller turns into a message with the path.
Result<Sha256Digest, int> hash_whole_file(const fs::path& path) {
    platform::FileReader file = TAMSEL_TRY(platform::FileReader::open(path));
    std::vector<std::uint8_t> buffer(kHashChunk);
    domain::Sha256Stream hash;
    for (;;) {
        const std::size_t n = TAMSEL_TRY(file.read(buffer));
        // A read of zero bytes is the end of the file; an empty file therefore gives the digest of
        // no data.
        if (n == 0) break;
        // Only the first `n` bytes are fresh. A short read leaves old data in the rest of the
        // buffer, which must not be hashed.
        hash.update(std::span(buffer.data(), n));
    }
    return hash.finish();
}

// Leftovers of an earlier install of the same revision (an interrupted marker write) go; the file
// and its marker stay.
Result<void, ModelStoreError> clear_revision_folder_except(const fs::path& folder, const fs::path& keep_file,
                                                           const fs::path& keep_marker) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return fail(io_error("cannot list", folder, error));
    for (const fs::directory_entry& entry : it) {
        // Plain path comparison works because the iterator builds its paths as `folder` plus a
        // name, and both kept paths were built on that same folder.
        if (entry.path() == keep_file || entry.path() == keep_marker) continue;
        fs::remove_all(entry.path(), error);
        if (error) return fail(io_error("cannot remove", entry.path(), error));
    }
    return {};
}

}  // namespace

// The folder name comes from the id's word, and `also_published_as` stays empty since an image
// manifest has no such list.
StorePin::StorePin(const ModelManifest& manifest)
    : name(core::word(manifest.id)),
      repo(manifest.repo),
      revision(manifest.revision),
      file(manifest.file),
      size_bytes(manifest.size_bytes),
      sha256(manifest.sha256) {}

StorePin::StorePin(const ArtifactPin& pin)
    : name(pin.key),
      repo(pin.repo),
      revision(pin.revision),
      file(pin.file),
      size_bytes(pin.size_bytes),
      sha256(pin.sha256),
      also_published_as(pin.also_published_as) {}

// Joins seconds and nanoseconds into one number: 2 s and 5 ns give 2000000005. A time before the
// epoch has no unsigned form and gives nullopt, which callers must handle.
std::optional<std::uint64_t> modified_nanos(const struct timespec& modified) noexcept {
    if (modified.tv_sec < 0 || modified.tv_nsec < 0) return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
    const auto seconds = static_cast<std::uint64_t>(modified.tv_sec);
    const auto nanos = static_cast<std::uint64_t>(modified.tv_nsec);
    // Tests by division before multiplying, since the product itself could wrap round. A time too
    // large for 64 bits becomes the maximum.
    if (seconds > (kMax - nanos) / kNanosPerSecond) return kMax;
    return seconds * kNanosPerSecond + nanos;
}

fs::path item_folder(const ModelStore& store, std::string_view item) { return store.root / item; }

// Only the last part of the repo path is kept, so "onnx/model.onnx" is stored as
// root/name/revision/model.onnx.
fs::path artifact_path(const ModelStore& store, const StorePin& pin) {
    return item_folder(store, pin.name) / pin.revision.text() / repo_file_name(pin.file.text());
}

fs::path marker_path(const ModelStore& store, const StorePin& pin) {
    fs::path path = artifact_path(store, pin);
    // `+=` extends the file name, where `/=` would add a folder: "model.onnx" becomes
    // "model.onnx.verified.json" in the same folder.
    path += kMarkerSuffix;
    return path;
}

// Named by revision and kept outside the revision folders, so neither clearing such a folder nor
// pruning old ones touches it.
fs::path partial_path(const ModelStore& store, const StorePin& pin) {
    return item_folder(store, pin.name) / kPartialFolder /
           (pin.revision.text() + std::string(kPartialSuffix));
}

// Missing, unreadable and damaged are three different outcomes: no state file means nothing is
// installed, a failed read is an Io error, and text that does not parse is StateCorrupt. Callers
// use is_damaged_state to pick out the last one, which recover_damaged_state can repair.
Result<StoreState, ModelStoreError> read_store_state(const ModelStore& store, std::string_view item) {
    const fs::path path = item_folder(store, item) / kStateFileName;
    auto text = platform::read_whole_file(path);
    if (!text) {
        if (text.error() == ENOENT) return StoreState{};
        return fail(io_error("cannot read", path, text.error()));
    }
    if (!core::is_valid_utf8(*text))
        return fail(state_corrupt(fmt::format("{} is not UTF-8 text", path.string())));
    auto record = parse_state_record(*text);
    if (!record) return fail(state_corrupt(std::move(record).error()));
    return StoreState{.active = TAMSEL_TRY(entry_from_stored(record->active)),
                      .last_known_good = TAMSEL_TRY(entry_from_stored(record->last_known_good))};
}

Result<void, ModelStoreError> write_store_state(const ModelStore& store, std::string_view item,
                                                const StoreState& state) {
    const std::string text = render_state_record(
        StateRecord{.active = record_of(state.active), .last_known_good = record_of(state.last_known_good)});
    const fs::path path = item_folder(store, item) / kStateFileName;
    // The file is replaced as a whole, so a reader finds either the old state or the new one and
    // not a half-written mix.
    auto written = platform::replace_file_atomically(path, text);
    if (!written) return fail(io_error(std::move(written).error().message));
    return {};
}

// A pin may match the last known good entry as well, so the previous revision still counts as
// installed after an update. The active entry wins if both match.
std::optional<StoreEntry> matching_entry(const StoreState& state, const StorePin& pin) {
    if (entry_matches(state.active, pin)) return state.active;
    if (entry_matches(state.last_known_good, pin)) return state.last_known_good;
    return std::nullopt;
}

Result<bool, ModelStoreError> is_installed(const ModelStore& store, const StorePin& pin) {
    const StoreState state = TAMSEL_TRY(read_store_state(store, pin.name));
    if (!matching_entry(state, pin)) return false;
    std::error_code error;
    // Cheap test: it looks at the state and at whether the file exists, not at size or digest. A
    // failed query counts as not installed, while an unreadable state is returned as an error.
    return fs::exists(artifact_path(store, pin), error) && !error;
}

// Checks the file without loading it whole. If the marker still fits the file, the costly hash is
// skipped; otherwise the file is hashed and the marker written anew. `hashed` in the result tells
// the caller which way it went.
Result<VerifiedFile, ModelStoreError> verify_installed_file(const ModelStore& store, const StorePin& pin) {
    const ModelStoreError not_installed(store_error::ArtifactNotInstalled{std::string(pin.name)});
    const StoreState state = TAMSEL_TRY(read_store_state(store, pin.name));
    if (!matching_entry(state, pin)) return fail(not_installed);
    const fs::path path = artifact_path(store, pin);
    // One stat call supplies both the size and the modification time, so the two values compared
    // with the marker belong to the same moment.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return fail(not_installed);
        return fail(io_error("cannot query", path, errno));
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size != pin.size_bytes)
        return fail(ModelStoreError(store_error::SizeMismatch{.expected = pin.size_bytes, .actual = size}));
    VerifiedFile verified{.path = path, .size_bytes = size, .sha256 = pin.sha256, .hashed = false};

    // The marker is only a shortcut: if it is absent, unreadable, unparsable or differs in any
    // value, control falls through to the full hash and no error is raised.
    if (const auto text = platform::read_whole_file(marker_path(store, pin))) {
        const auto marker = parse_verified_marker(*text);
        // For a file dated before the epoch this is empty, so the marker cannot match and the file
        // is hashed on each call.
        const auto modified = modified_nanos(info.st_mtim);
        if (marker && marker->revision == pin.revision.text() &&
            marker->sha256 == domain::sha256_to_hex(pin.sha256) && marker->size_bytes == size && modified &&
            *modified == marker->modified_nanos)
            return verified;
    }

    const auto digest = hash_whole_file(path);
    if (!digest) return fail(io_error("cannot read", path, digest.error()));
    if (*digest != pin.sha256)
        return fail(ModelStoreError(store_error::DigestMismatch{.expected = pin.sha256, .actual = *digest}));
    // Reached only after the digest has matched. Should the marker fail to be written, the call
    // fails too, even though the file itself is good.
    TAMSEL_TRY(write_verified_marker(store, pin));
    verified.hashed = true;
    return verified;
}

// Does not check the digest itself; callers must have established it first. It records the file's
// present modification time, so it has to run after the file has reached its final path, and any
// later write to the file makes the marker stale.
Result<void, ModelStoreError> write_verified_marker(const ModelStore& store, const StorePin& pin) {
    const fs::path path = artifact_path(store, pin);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail(io_error("cannot query", path, errno));
    const VerifiedMarker marker{.revision = pin.revision.text(),
                                .sha256 = domain::sha256_to_hex(pin.sha256),
                                .size_bytes = pin.size_bytes,
                                .modified_nanos = modified_nanos(info.st_mtim).value_or(0)};
    auto written = platform::replace_file_atomically(marker_path(store, pin), render_verified_marker(marker));
    if (!written) return fail(io_error(std::move(written).error().message));
    return {};
}

Result<std::vector<std::uint8_t>, ModelStoreError> read_installed_artifact(const ModelStore& store,
                                                                           const ArtifactPin& pin) {
    // The manifest or pin converts to a StorePin here, and the caller's own not-installed error is
    // passed along, so artifacts and image models report different kinds.
    return read_matching_file(store, pin, ModelStoreError(store_error::ArtifactNotInstalled{pin.key}));
}

Result<VerifiedModel, ModelStoreError> read_installed_image_model(const ModelStore& store,
                                                                  const ModelManifest& manifest) {
    // The size and digest are compared in this call; the bytes are then moved on to
    // verify_model_bytes, which yields the VerifiedModel.
    auto bytes = TAMSEL_TRY(
        read_matching_file(store, manifest, ModelStoreError(store_error::ModelNotInstalled{manifest.id})));
    return verify_model_bytes(manifest, std::move(bytes));
}

Result<void, ModelStoreError> install_downloaded_file(const ModelStore& store, const StorePin& pin,
                                                      const DownloadedFile& file) {
    // Compares the size and digest carried by the DownloadedFile with the pin before anything on
    // disk changes. The file is not hashed again here.
    if (file.sha256 != pin.sha256 || file.size_bytes != pin.size_bytes)
        return fail(ModelStoreError(store_error::VerifiedFileMismatch{}));
    const fs::path target = artifact_path(store, pin);
    const fs::path folder = target.parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(io_error("cannot create", folder, error));
    // The live file is replaced by one rename, so the state never names a missing file.
    if (auto moved = platform::move_into_place(file.path, target); !moved) {
        using Step = platform::MoveIntoPlaceError::Step;
        // The step decides which path the message names: the downloaded file, the target or its
        // folder.
        switch (moved.error().step) {
            case Step::FlushFile:
                return fail(io_error("cannot flush", file.path, moved.error().error));
            case Step::Rename:
                return fail(io_error("cannot move into place", target, moved.error().error));
            case Step::FlushFolder:
                return fail(io_error("cannot flush", folder, moved.error().error));
        }
    }
    // Runs after the move and before the new marker. A marker already at that path is kept here
    // and then replaced by the next call.
    TAMSEL_TRY(clear_revision_folder_except(folder, target, marker_path(store, pin)));
    TAMSEL_TRY(write_verified_marker(store, pin));

    // Read only after the file is in place. If the state turns out to be damaged, the install
    // stops here, but recover_damaged_state can then find the file and rebuild the state from it.
    const StoreState old = TAMSEL_TRY(read_store_state(store, pin.name));
    StoreState next{
        .active = StoreEntry{.revision = pin.revision, .sha256 = pin.sha256, .size_bytes = pin.size_bytes},
        .last_known_good = old.last_known_good};
    // The old active revision becomes the fallback only if it differs from the new one. With A
    // active and B as fallback, installing C gives C and A; installing A again keeps A and B, so a
    // reinstall does not lose the fallback.
    if (old.active && old.active->revision != pin.revision) next.last_known_good = old.active;
    TAMSEL_TRY(write_store_state(store, pin.name, next));
    // Pruning comes after the state is written. If it ran earlier, an interruption could leave the
    // state on disk naming a deleted revision; in this order, it leaves only surplus folders.
    return prune_revisions(store, pin.name, next);
}

Result<void, ModelStoreError> prune_revisions(const ModelStore& store, std::string_view item,
                                              const StoreState& state) {
    const fs::path folder = item_folder(store, item);
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return fail(io_error("cannot list", folder, error));
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        // Skips the state file, the partial folder and anything else that is not named like a
        // commit id, so only revision folders can be deleted.
        if (!is_revision_name(name)) continue;
        if (state.active && state.active->revision.text() == name) continue;
        if (state.last_known_good && state.last_known_good->revision.text() == name) continue;
        // Looks at the entry itself and not at a link's target, so a symbolic link to a folder is
        // left alone.
        const fs::file_status status = entry.symlink_status(error);
        if (error) return fail(io_error("cannot query", entry.path(), error));
        if (!fs::is_directory(status)) continue;
        fs::remove_all(entry.path(), error);
        if (error) return fail(io_error("cannot remove", entry.path(), error));
    }
    return {};
}

bool is_damaged_state(const ModelStoreError& error) noexcept {
    return std::holds_alternative<store_error::StateCorrupt>(error);
}

// Rebuilds a damaged state from the file on disk. Returns true if the pinned file was whole and is
// recorded as active again, and false if the state was removed, so that the next read finds
// nothing installed.
Result<bool, ModelStoreError> recover_damaged_state(const ModelStore& store, const StorePin& pin) {
    const fs::path path = artifact_path(store, pin);
    struct stat info {};
    // The cheap tests come first: only a regular file of the right size is worth hashing.
    bool whole = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                 static_cast<std::uint64_t>(info.st_size) == pin.size_bytes;
    if (whole) {
        const auto digest = hash_whole_file(path);
        // A file that cannot be read counts as not whole, so a read error leads to removing the
        // state and not to a failure.
        whole = digest && *digest == pin.sha256;
    }
    if (!whole) {
        const fs::path state = item_folder(store, pin.name) / kStateFileName;
        // A state file that is already gone is the wanted result, so ENOENT is not an error.
        if (::unlink(state.c_str()) != 0 && errno != ENOENT)
            return fail(io_error("cannot remove", state, errno));
        return false;
    }
    TAMSEL_TRY(write_verified_marker(store, pin));
    // The damaged state cannot say which revision was the fallback, so none is recorded. Folders
    // of other revisions remain until the next prune.
    TAMSEL_TRY(write_store_state(store, pin.name,
                                 StoreState{.active = StoreEntry{.revision = pin.revision,
                                                                 .sha256 = pin.sha256,
                                                                 .size_bytes = pin.size_bytes},
                                            .last_known_good = std::nullopt}));
    return true;
}

// Deletes the item's whole folder, including its state, partial downloads and all revisions, not
// just the pinned file. A folder that does not exist is no error.
Result<void, ModelStoreError> remove_model_files(const ModelStore& store, const ModelManifest& manifest) {
    const fs::path folder = item_folder(store, core::word(manifest.id));
    std::error_code error;
    fs::remove_all(folder, error);
    if (error) return fail(io_error("cannot remove", folder, error));
    return {};
}

}  // namespace tamsel::inference
