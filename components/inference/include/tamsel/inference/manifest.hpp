#pragma once
// Model manifests: which file of which repository on the model hub, at which exact revision, with
// what size and SHA-256, pins each on-device model, with the version texts of the pre-processing
// and output mapping that feed and read it. Manifests are literal values validated once; the
// validators and the field parsers here are also what the model store applies to what it reads
// back from disk.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/inference/models.hpp"

namespace tamsel::inference {

using domain::Sha256Digest;

// Owner and name joined by one "/"; both non-empty, neither "." nor "..", of A-Z a-z 0-9 . _ -.
class HfRepo {
public:
    [[nodiscard]] const std::string& text() const noexcept { return m_text; }
    friend bool operator==(const HfRepo&, const HfRepo&) = default;

private:
    friend class ManifestParsers;
    explicit HfRepo(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

// A 40-hex commit id, kept in lower case.
class Revision {
public:
    [[nodiscard]] const std::string& text() const noexcept { return m_text; }
    friend bool operator==(const Revision&, const Revision&) = default;

private:
    friend class ManifestParsers;
    explicit Revision(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

// A relative path of "/"-separated segments, each non-empty, not "." nor "..", characters as HfRepo.
class RepoFile {
public:
    [[nodiscard]] const std::string& text() const noexcept { return m_text; }
    friend bool operator==(const RepoFile&, const RepoFile&) = default;

private:
    friend class ManifestParsers;
    explicit RepoFile(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

struct ManifestError {
    enum class Code : std::uint8_t {
        InvalidRepo = 0,
        InvalidRevision = 1,
        InvalidPath = 2,
        InvalidSha256 = 3,
        NonCanonicalUrl = 4,
        UnrecognizedModelId = 5,
        InvalidField = 6,
        Malformed = 7,
    };

    Code code = Code::Malformed;
    // The offending text as received (kinds 0 to 5), the reader's message (Malformed), or the
    // field's message (InvalidField).
    std::string text;
    std::string field;  // InvalidField only

    friend bool operator==(const ManifestError&, const ManifestError&) = default;
};

constexpr auto enum_words(core::WordsOf<ManifestError::Code>) {
    return core::word_table<ManifestError::Code>("invalid_repo", "invalid_revision", "invalid_path",
                                                 "invalid_sha256", "non_canonical_url",
                                                 "unrecognized_model_id", "invalid_field", "malformed");
}
// "invalid Hugging Face repo `{}`", ..., "invalid field `{}`: {}".
[[nodiscard]] std::string to_string(const ManifestError& error);

// The messages of InvalidField.
inline constexpr std::string_view kMustNotBeEmpty = "must not be empty";
inline constexpr std::string_view kMustBeNonZero = "must be non-zero";
inline constexpr std::string_view kMaxTokensRange = "must be between 2 and 512";
inline constexpr std::string_view kEmbeddingDimRange = "must be between 1 and 4096";
inline constexpr std::string_view kInputShapeRule = "batch must be 1 and dims non-zero";
inline constexpr std::string_view kSizeMustBeNonZero = "size must be non-zero";
inline constexpr std::string_view kWrongExtension = "file has the wrong extension";

[[nodiscard]] Result<HfRepo, ManifestError> parse_hf_repo(std::string_view text);
[[nodiscard]] Result<Revision, ManifestError> parse_revision(std::string_view text);
[[nodiscard]] Result<RepoFile, ManifestError> parse_repo_path(std::string_view text);
// Exactly 64 hexadecimal digits of either case.
[[nodiscard]] Result<Sha256Digest, ManifestError> parse_sha256_digest(std::string_view text);

// The part after the last "/" (the whole text when there is none; empty when it ends in "/").
[[nodiscard]] std::string_view repo_file_name(std::string_view path) noexcept;

using InputShape = std::array<std::uint64_t, 4>;  // batch, channels, height, width

// An image model manifest as written, before validation.
struct ModelManifestSpec {
    std::string id;
    std::string repo;
    std::string revision;
    std::string file;
    std::string sha256;
    std::string license;
    std::string preprocessing_version;
    std::string mapping_version;
    std::optional<std::string> url;  // a declared download address, checked against the pin
    std::uint64_t size_bytes = 0;
    InputShape input_shape{};
};

struct ModelManifest {
    ImageModel id = ImageModel::Marqo;
    HfRepo repo;
    Revision revision;
    RepoFile file;
    std::uint64_t size_bytes = 0;
    Sha256Digest sha256;
    std::string license;
    InputShape input_shape{};
    std::string preprocessing_version;
    std::string mapping_version;

    friend bool operator==(const ModelManifest&, const ModelManifest&) = default;
};

struct ArtifactSpec {
    std::string repo;
    std::string revision;
    std::string file;
    std::string sha256;
    std::uint64_t size_bytes = 0;
    // Other names the repository publishes the same bytes under, asked for after `file`.
    std::vector<std::string> also_published_as{};
};

// One file the model store installs: `key` names its folder and records ("minilm-l6-v2-int8",
// "minilm-l6-v2-int8-tokenizer").
struct ArtifactPin {
    std::string key;
    HfRepo repo;
    Revision revision;
    RepoFile file;
    std::uint64_t size_bytes = 0;
    Sha256Digest sha256;
    // The same bytes under other published names, in the order they are tried after `file`. Not
    // part of the debug form: the provenance texts name the pin by its first name.
    std::vector<RepoFile> also_published_as{};

    friend bool operator==(const ArtifactPin&, const ArtifactPin&) = default;
};

struct TextModelManifestSpec {
    std::string id;
    ArtifactSpec model;
    ArtifactSpec tokenizer;
    std::string license;
    std::string output_name;
    std::string embedding_version;
    std::uint32_t max_tokens = 0;
    std::uint32_t embedding_dim = 0;
    bool l2_normalised = false;
};

struct TextModelManifest {
    TextModelId id = TextModelId::MiniLmL6V2Int8;
    ArtifactPin model;
    ArtifactPin tokenizer;
    std::string license;
    std::uint32_t max_tokens = 0;
    std::uint32_t embedding_dim = 0;
    Pooling pooling = Pooling::Mean;
    bool l2_normalised = false;
    std::string output_name;
    std::string embedding_version;

    friend bool operator==(const TextModelManifest&, const TextModelManifest&) = default;
};

// The first failing check decides; nothing is kept of a failed validation.
[[nodiscard]] Result<ModelManifest, ManifestError> validate_model_manifest(ModelManifestSpec spec);
[[nodiscard]] Result<TextModelManifest, ManifestError> validate_text_manifest(TextModelManifestSpec spec);
// `extension` is compared exactly (".onnx", ".json"); `field` names the pin in errors.
[[nodiscard]] Result<ArtifactPin, ManifestError> validate_artifact_pin(std::string key,
                                                                       const ArtifactSpec& spec,
                                                                       std::string_view extension,
                                                                       std::string_view field);

// An entry as the model store's state file holds it, and the same entry checked.
struct StoredEntry {
    std::string revision;
    std::string sha256;
    std::uint64_t size_bytes = 0;

    friend bool operator==(const StoredEntry&, const StoredEntry&) = default;
};
struct ValidatedEntry {
    Revision revision;
    Sha256Digest sha256;
    std::uint64_t size_bytes = 0;

    friend bool operator==(const ValidatedEntry&, const ValidatedEntry&) = default;
};
[[nodiscard]] Result<ValidatedEntry, ManifestError> validate_entry(const StoredEntry& entry);

// The built-in manifests, built and validated once on first use and shared for the life of the
// process; an invalid built-in manifest ends the process.
[[nodiscard]] const ModelManifest& marqo_manifest();
[[nodiscard]] const ModelManifest& nudenet_manifest();
[[nodiscard]] const ModelManifest& image_manifest(ImageModel model);
[[nodiscard]] const TextModelManifest& text_manifest();

// The literal values the built-in manifests are validated from.
[[nodiscard]] ModelManifestSpec build_marqo_manifest();
[[nodiscard]] ModelManifestSpec build_nudenet_manifest();
[[nodiscard]] TextModelManifestSpec build_text_manifest();

// Debug forms: fields in declared order, text types wrapping their text ("HfRepo(\"a/b\")"),
// digests as 64 lowercase hex characters. They enter the provenance texts, so they are stable.
[[nodiscard]] std::string debug_string(const ModelManifest& manifest);
[[nodiscard]] std::string debug_string(const TextModelManifest& manifest);
[[nodiscard]] std::string debug_string(const ArtifactPin& pin);

}  // namespace tamsel::inference
