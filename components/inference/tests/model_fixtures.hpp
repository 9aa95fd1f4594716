/*
 * Lets tests run model installation and loading with small files and no network. The bytes in
 * `ModelBytes` feed `tiny_manifests`, which derives the pins from them; a test gives the same
 * bytes to `ServerAcquirer`, which checks them against the pin and writes them through
 * `FolderModelFiles`, where they are read back and checked again. Bytes and manifests must
 * therefore come from the same `ModelBytes`, unless a mismatch is what the test wants. The
 * spawners decide when a background job runs: at once, later, or not at all.
 */
#pragma once
// The residency manager's and the model tasks' test world: manifests pinned to the tiny stand-in
// models, a model store over a temporary folder (files checked by size and digest, every read
// counted), an acquirer that installs files from an in-memory model server, and spawners that
// run jobs inline, on threads, or refuse them.

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/inference/manifest_source.hpp"
#include "tamsel/inference/model_files.hpp"
#include "tamsel/inference/model_tasks.hpp"
#include "test_models.hpp"

namespace tamsel::inference::testing {

// A tokenizer.json of the text model's layout with a few real vocabulary ids.
inline std::string tiny_tokenizer_json() {
    // The ids of the special tokens appear in the added tokens, the template and the vocabulary,
    // and must agree. With this template `hello world` becomes 101, 7592, 2088, 102, and a word
    // outside the small vocabulary becomes 100.
    return R"({
  "version": "1.0",
  "truncation": null,
  "padding": null,
  "added_tokens": [
    {"id": 0, "content": "[PAD]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 100, "content": "[UNK]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 101, "content": "[CLS]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 102, "content": "[SEP]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true}
  ],
  "normalizer": {"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true, "strip_accents": null, "lowercase": true},
  "pre_tokenizer": {"type": "BertPreTokenizer"},
  "post_processor": {"type": "TemplateProcessing",
    "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}, {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
    "pair": [],
    "special_tokens": {"[CLS]": {"id": "[CLS]", "ids": [101], "tokens": ["[CLS]"]}, "[SEP]": {"id": "[SEP]", "ids": [102], "tokens": ["[SEP]"]}}},
  "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": true},
  "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##", "max_input_chars_per_word": 100,
    "vocab": {"[PAD]": 0, "[UNK]": 100, "[CLS]": 101, "[SEP]": 102, "the": 1996, "world": 2088, "hello": 7592, "porn": 22555, "video": 2678}}
})";
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// What each model's files hold in the test world.
struct ModelBytes {
    // The files are read whenever a `ModelBytes` is made. A test can replace a member before
    // calling `tiny_manifests`, and the pins then follow the new bytes.
    std::vector<std::uint8_t> marqo = read_model("classifier-384.onnx");
    std::vector<std::uint8_t> nudenet = read_model("detector-320.onnx");
    std::vector<std::uint8_t> text = read_model("text-encoder-vocab.onnx");  // width 8
    std::vector<std::uint8_t> tokenizer = bytes_of(tiny_tokenizer_json());
};

inline ManifestSet tiny_manifests(const ModelBytes& bytes) {
    TextModelManifest text = pinned_to(inference::text_manifest(), bytes.text);
    // `pinned_to` covers the model file of a text manifest but not its tokenizer, so that pin is
    // set by hand. Size and digest must come from the same bytes, or the store refuses the file.
    text.tokenizer.size_bytes = bytes.tokenizer.size();
    text.tokenizer.sha256 = domain::sha256_of(std::span<const std::uint8_t>(bytes.tokenizer));
    text.embedding_dim = 8;
    return ManifestSet{.marqo = pinned_to(marqo_manifest(), bytes.marqo),
                       .nudenet = pinned_to(nudenet_manifest(), bytes.nudenet),
                       .text = std::move(text)};
}

// Files at root/<item>/<file name>; checks compare the whole file with the pin.
class FolderModelFiles final : public ModelFiles {
public:
    explicit FolderModelFiles(std::filesystem::path root) : m_root(std::move(root)) {}

    // The folder is the model's word and the file name is the last part of the repo path, so
    // `onnx/model.onnx` ends up as `<root>/<word>/model.onnx`.
    std::filesystem::path path(const ModelManifest& m) const {
        return m_root / std::string(core::word(m.id)) / std::string(repo_file_name(m.file.text()));
    }
    // Model and tokenizer have different keys and so get separate folders.
    std::filesystem::path path(const ArtifactPin& p) const {
        return m_root / p.key / std::string(repo_file_name(p.file.text()));
    }
    // Replaces an existing file and checks nothing, so a test can also use it to plant a damaged
    // one.
    void write(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) const {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Asks whether the file exists and no more: a damaged file counts as installed until something
    // verifies it.
    Result<bool, ModelStoreError> is_installed(const ModelManifest& m) override { return exists(path(m)); }
    Result<bool, ModelStoreError> is_installed(const ArtifactPin& p) override { return exists(path(p)); }
    Result<void, ModelStoreError> verify_installed_file(const ModelManifest& m) override {
        // Counted before the check, so failed verifications are included.
        ++verifications;
        TAMSEL_TRY(checked(path(m), core::word(m.id), m.size_bytes, m.sha256));
        return {};
    }
    Result<void, ModelStoreError> verify_installed_file(const ArtifactPin& p) override {
        ++verifications;
        TAMSEL_TRY(checked(path(p), p.key, p.size_bytes, p.sha256));
        return {};
    }
    // Reads without comparing: the digest in the result is copied from the manifest and not
    // computed. It is meant to follow a successful verification, and it leaves both counters
    // unchanged.
    Result<VerifiedModel, ModelStoreError> read_verified_image_file(const ModelManifest& m) override {
        auto bytes = read(path(m), core::word(m.id));
        if (!bytes) return fail(std::move(bytes).error());
        return VerifiedModel{.model = m.id, .bytes = std::move(bytes).value(), .digest = m.sha256};
    }
    Result<std::vector<std::uint8_t>, ModelStoreError> read_verified_file(const ArtifactPin& p) override {
        return read(path(p), p.key);
    }
    Result<VerifiedModel, ModelStoreError> read_installed_image_model(const ModelManifest& m) override {
        // Counts the reads that check the content as they load it, so a test can tell them from a
        // plain read after verification.
        ++full_reads;
        auto bytes = read(path(m), core::word(m.id));
        if (!bytes) return fail(std::move(bytes).error());
        return verify_model_bytes(m, std::move(bytes).value());
    }
    Result<std::vector<std::uint8_t>, ModelStoreError> read_installed_artifact(
        const ArtifactPin& p) override {
        ++full_reads;
        return checked(path(p), p.key, p.size_bytes, p.sha256);
    }
    Result<void, ModelStoreError> remove_model_files(const ModelManifest& m) override {
        // Imitates a disk that refuses deletion. The flag affects removal alone; `write` does not
        // look at it.
        if (read_only) return fail(ModelStoreError(store_error::Io{"Read-only file system (os error 30)"}));
        std::error_code ignored;
        // Removes the model's whole folder, not just the file. The error code is dropped, so
        // removing a model that is not there succeeds.
        std::filesystem::remove_all(path(m).parent_path(), ignored);
        return {};
    }

    // Atomic because jobs may run on other threads while the test reads or sets these.
    std::atomic<bool> read_only{false};
    std::atomic<int> verifications{0};
    std::atomic<int> full_reads{0};

private:
    static bool exists(const std::filesystem::path& file) {
        std::error_code ignored;
        // The overload with an error code does not throw; a path that cannot be queried counts as
        // missing.
        return std::filesystem::exists(file, ignored);
    }
    static Result<std::vector<std::uint8_t>, ModelStoreError> read(const std::filesystem::path& file,
                                                                   std::string_view item) {
        if (!exists(file)) return fail(ModelStoreError(store_error::ArtifactNotInstalled{std::string(item)}));
        std::ifstream in(file, std::ios::binary);
        // Stream buffer iterators copy raw bytes; formatted reading would skip white space and
        // corrupt a model.
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static Result<std::vector<std::uint8_t>, ModelStoreError> checked(const std::filesystem::path& file,
                                                                      std::string_view item,
                                                                      std::uint64_t size,
                                                                      const domain::Sha256Digest& digest) {
        auto bytes = read(file, item);
        if (!bytes) return bytes;
        // Size comes first, so a file of the wrong length is reported as such and is not hashed.
        // Two bytes on disk against a pin of 3 give expected 3, actual 2; three wrong bytes give a
        // digest mismatch.
        if (bytes->size() != size)
            return fail(
                ModelStoreError(store_error::SizeMismatch{.expected = size, .actual = bytes->size()}));
        const auto actual = domain::sha256_of(std::span<const std::uint8_t>(*bytes));
        if (actual != digest)
            return fail(ModelStoreError(store_error::DigestMismatch{.expected = digest, .actual = actual}));
        return bytes;
    }

    std::filesystem::path m_root;
};

// Installs what its server holds for each item (model id text or artifact key), in two progress
// steps; a served file that does not match its pin fails as the real download does after every
// source refused it. An item the server lacks is unreachable.
class ServerAcquirer final : public ModelAcquirer {
public:
    explicit ServerAcquirer(std::shared_ptr<FolderModelFiles> store) : m_store(std::move(store)) {}

    // Replaces what was served before under that name. Bytes that do not match the pin are
    // accepted here and refused during the fetch.
    void serve(const std::string& item, std::vector<std::uint8_t> bytes) {
        const std::lock_guard lock(m_mutex);
        m_files[item] = std::move(bytes);
    }
    void withdraw(const std::string& item) {
        const std::lock_guard lock(m_mutex);
        m_files.erase(item);
    }

    void clear_prefer_mirror() override { ++mirror_clears; }
    // Called after each file's progress reports, before it is installed.
    std::function<void(const std::string& item)> during_fetch;
    Result<void, AcquireError> acquire_image_model(const ModelManifest& m, const CancelFlag& cancel,
                                                   const ProgressSink& progress) override {
        return fetch(std::string(core::word(m.id)), m.size_bytes, m.sha256, m_store->path(m), cancel,
                     progress);
    }
    Result<void, AcquireError> acquire_text_model(const TextModelManifest& m, const CancelFlag& cancel,
                                                  const ProgressSink& progress) override {
        // The tokenizer goes first. If it fails, the model is not tried; if the model fails
        // afterwards, the tokenizer stays installed. Progress starts again for the second file.
        TAMSEL_TRY(fetch(m.tokenizer.key, m.tokenizer.size_bytes, m.tokenizer.sha256,
                         m_store->path(m.tokenizer), cancel, progress));
        return fetch(m.model.key, m.model.size_bytes, m.model.sha256, m_store->path(m.model), cancel,
                     progress);
    }

    std::atomic<int> mirror_clears{0};
    // Progress reports seen, as (done, total).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress_seen() const {
        const std::lock_guard lock(m_mutex);
        return m_progress;
    }

private:
    // Runs in a fixed order: cancel check, lookup, two progress reports, hook, pin check, write. A
    // failure at any step leaves the target file untouched.
    Result<void, AcquireError> fetch(const std::string& item, std::uint64_t size,
                                     const domain::Sha256Digest& digest, const std::filesystem::path& target,
                                     const CancelFlag& cancel, const ProgressSink& progress) {
        // The flag may be null, and it is read once per file. A cancel raised in `during_fetch`
        // lets the current file finish and stops the next, for example the model after its
        // tokenizer.
        if (cancel && cancel->load()) return fail(AcquireError{acquire_error::Cancelled{}});
        std::optional<std::vector<std::uint8_t>> bytes;
        {
            // The bytes are copied out and the lock released before the callbacks run, so a hook
            // may call `serve` or `withdraw` without a deadlock. Such a change affects later
            // fetches, not this one.
            const std::lock_guard lock(m_mutex);
            if (auto found = m_files.find(item); found != m_files.end()) bytes = found->second;
        }
        if (!bytes)
            return fail(AcquireError{
                acquire_error::AllSourcesFailed{.sources = 2,
                                                .message = fmt::format("{}: connection refused", item),
                                                .no_integrity_failure = true}});
        // The done values come from the served bytes and the total from the pin. Three bytes with
        // a pin of 3 report (1, 3) and (3, 3); four bytes with that pin report (2, 3) and (4, 3).
        for (const std::uint64_t done : {bytes->size() / 2, bytes->size()}) {
            {
                // Held just for the record, so the sink may call `progress_seen` itself.
                const std::lock_guard lock(m_mutex);
                m_progress.emplace_back(done, size);
            }
            progress(done, size);
        }
        if (during_fetch) during_fetch(item);
        // The flag in this error tells a file that arrived damaged from a source that could not be
        // reached, where it is true.
        if (bytes->size() != size || domain::sha256_of(std::span<const std::uint8_t>(*bytes)) != digest)
            return fail(AcquireError{
                acquire_error::AllSourcesFailed{.sources = 2,
                                                .message = fmt::format("{}: SHA-256 mismatch", item),
                                                .no_integrity_failure = false}});
        m_store->write(target, *bytes);
        return {};
    }

    std::shared_ptr<FolderModelFiles> m_store;
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<std::uint8_t>> m_files;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_progress;
};

// Keeps each job until the test runs it.
class HeldSpawner final : public JobSpawner {
public:
    // Reports success although the job has not started, as a real background spawner would. There
    // is no lock, so calls must not overlap.
    bool spawn(std::string name, std::function<void()> job) override {
        names.push_back(std::move(name));
        jobs.push_back(std::move(job));
        return true;
    }
    void run_all() {
        // Takes the list out before running it. A job that spawns another then appends to the
        // emptied member instead of the vector being walked, and the new job waits for the next
        // `run_all`.
        auto held = std::move(jobs);
        jobs.clear();
        for (auto& job : held) job();
    }
    std::vector<std::string> names;
    std::vector<std::function<void()>> jobs;
};

// Runs each job at once on the caller's thread, or refuses every job; keeps the names asked for.
class InlineSpawner final : public JobSpawner {
public:
    bool spawn(std::string name, std::function<void()> job) override {
        {
            // The lock covers the list of names and ends before the job runs, so a job may spawn
            // again through the same object. With the lock still held that would deadlock.
            const std::lock_guard lock(m_mutex);
            m_names.push_back(name);
        }
        // The name is already recorded, so a test can see that a refused job was asked for.
        if (refuse) return false;
        job();
        return true;
    }
    std::vector<std::string> names() const {
        const std::lock_guard lock(m_mutex);
        return m_names;
    }
    // A plain flag without a lock: set it before other threads start spawning.
    bool refuse = false;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_names;
};

}  // namespace tamsel::inference::testing
