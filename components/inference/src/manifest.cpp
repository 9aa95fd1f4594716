/*
 * Checks the text fields of model descriptions and turns them into typed values, or into a
 * ManifestError that tells which rule was broken. Small parsers each take one kind of text (repo,
 * revision, path, digest), and the validators combine them with checks on sizes, ranges and blank
 * text, returning the first failure they meet. HfRepo, Revision and RepoFile values are built
 * through ManifestParsers once the text has passed, so the model store can use them for folder and
 * file names without checking them again. No state is kept between calls.
 */
#include "tamsel/inference/manifest.hpp"
#include "tamsel/core/ascii.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "manifest_parsers.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/inference/addresses.hpp"

namespace tamsel::inference {
namespace {

// Leaves `field` empty, since to_string reads it for InvalidField alone; `text` is the rejected
// input, copied so the error outlives the view.
ManifestError error_of(ManifestError::Code code, std::string_view text) {
    return ManifestError{.code = code, .text = std::string(text), .field = {}};
}

// Here `text` holds the rule that was broken, not the rejected value, and `field` names where it
// applies.
ManifestError field_error(std::string_view field, std::string_view message) {
    return ManifestError{
        .code = ManifestError::Code::InvalidField, .text = std::string(message), .field = std::string(field)};
}

// Plain ASCII ranges, so the answer does not depend on the locale. '/' and '\' are outside the
// set, so an accepted name is a single path segment.
constexpr bool is_name_char(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// A repository part or a path segment.
constexpr bool is_name(std::string_view part) noexcept {
    // "." and ".." consist of allowed characters and would pass the loop below, so they are
    // refused by name; otherwise a repo file path could climb out of its folder.
    if (part.empty() || part == "." || part == "..") return false;
    for (const char c : part) {
        if (!is_name_char(c)) return false;
    }
    return true;
}

// Counted in hex digits, so a branch name or a shortened commit id fails on length alone.
constexpr std::size_t kRevisionLength = 40;

// Empty, or nothing but Unicode White_Space. Bytes that are not UTF-8 count as text.
bool blank(std::string_view text) noexcept {
    for (std::size_t at = 0; at < text.size();) {
        // The length is in bytes, so a multi-byte space is stepped over whole; 0 means that the
        // character at `at` is not white space, which ends the scan.
        const std::size_t length = core::white_space_length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace


// Each code has its own wording, and the final return is reached only by a code value outside the
// listed cases.
std::string to_string(const ManifestError& error) {
    switch (error.code) {
        case ManifestError::Code::InvalidRepo:
            return fmt::format("invalid Hugging Face repo `{}`", error.text);
        case ManifestError::Code::InvalidRevision:
            return fmt::format("revision `{}` is not a 40-hex commit id", error.text);
        case ManifestError::Code::InvalidPath:
            return fmt::format("invalid repo file path `{}`", error.text);
        case ManifestError::Code::InvalidSha256:
            return fmt::format("`{}` is not a SHA-256 hex digest", error.text);
        case ManifestError::Code::NonCanonicalUrl:
            return fmt::format("url `{}` is not the canonical pinned Hugging Face url", error.text);
        case ManifestError::Code::UnrecognizedModelId:
            return fmt::format("unknown model id `{}`", error.text);
        case ManifestError::Code::InvalidField:
            return fmt::format("invalid field `{}`: {}", error.field, error.text);
        case ManifestError::Code::Malformed:
            return fmt::format("malformed manifest document: {}", error.text);
    }
    return error.text;
}

Result<HfRepo, ManifestError> parse_hf_repo(std::string_view text) {
    const std::size_t slash = text.find('/');
    // Exactly one slash is required, with a valid name on both sides: "owner/name" passes, while
    // "name", "a/b/c" and "owner/" fail. The npos test must come first, because the substr calls
    // rely on a real slash position.
    if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos ||
        !is_name(text.substr(0, slash)) || !is_name(text.substr(slash + 1)))
        return fail(error_of(ManifestError::Code::InvalidRepo, text));
    return ManifestParsers::repo(std::string(text));
}

// Accepts either letter case but yields lower case, so two spellings of one commit compare equal
// and lead to the same store folder. The error quotes the text as it was given.
Result<Revision, ManifestError> parse_revision(std::string_view text) {
    if (text.size() != kRevisionLength) return fail(error_of(ManifestError::Code::InvalidRevision, text));
    std::string lower(text);
    for (char& c : lower) {
        if (!core::is_ascii_hex_digit(c)) return fail(error_of(ManifestError::Code::InvalidRevision, text));
        c = core::ascii_lower(c);
    }
    return ManifestParsers::revision(std::move(lower));
}

Result<RepoFile, ManifestError> parse_repo_path(std::string_view text) {
    // Reported before the loop, though an empty segment would also fail there.
    if (text.empty()) return fail(error_of(ManifestError::Code::InvalidPath, text));
    std::size_t start = 0;
    // Walks the path one segment at a time: "onnx/model.onnx" checks "onnx" and then "model.onnx".
    // A leading, doubled or trailing slash yields an empty segment, which is_name refuses, so
    // absolute paths fail too.
    while (true) {
        const std::size_t slash = text.find('/', start);
        const std::string_view segment =
            text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!is_name(segment)) return fail(error_of(ManifestError::Code::InvalidPath, text));
        // The segment just checked was the last one. Testing this before moving `start` keeps npos
        // + 1 from wrapping round to 0 and starting the walk again.
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return ManifestParsers::file(std::string(text));
}

Result<Sha256Digest, ManifestError> parse_sha256_digest(std::string_view text) {
    auto digest = domain::sha256_from_hex(text);
    // The decoder's own error is dropped in favour of one that quotes the rejected text.
    if (!digest) return fail(error_of(ManifestError::Code::InvalidSha256, text));
    return *digest;
}

// Returns a view into `path`, so the caller must keep that text alive: "onnx/model.onnx" gives
// "model.onnx", and a path without a slash comes back whole. For the text of a parsed RepoFile the
// result is not empty, as such a path cannot end in a slash.
std::string_view repo_file_name(std::string_view path) noexcept {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Takes the spec by value so that its strings can be moved into the result, which happens only
// after every check has passed. The order of the checks decides which error is reported when
// several fields are wrong.
Result<ModelManifest, ManifestError> validate_model_manifest(ModelManifestSpec spec) {
    if (spec.size_bytes == 0) return fail(field_error("size_bytes", kMustBeNonZero));
    const InputShape& shape = spec.input_shape;
    // The first dimension must be exactly 1 and the other three must not be zero, so {1, 3, 224,
    // 224} passes and {2, 3, 224, 224} does not.
    if (shape[0] != 1 || shape[1] == 0 || shape[2] == 0 || shape[3] == 0)
        return fail(field_error("input_shape", kInputShapeRule));
    if (blank(spec.license)) return fail(field_error("license", kMustNotBeEmpty));
    if (blank(spec.preprocessing_version)) return fail(field_error("preprocessing_version", kMustNotBeEmpty));
    if (blank(spec.mapping_version)) return fail(field_error("mapping_version", kMustNotBeEmpty));
    const auto id = core::parse_word<ImageModel>(spec.id);
    if (!id) return fail(error_of(ManifestError::Code::UnrecognizedModelId, spec.id));
    HfRepo repo = TAMSEL_TRY(parse_hf_repo(spec.repo));
    Revision revision = TAMSEL_TRY(parse_revision(spec.revision));
    RepoFile file = TAMSEL_TRY(parse_repo_path(spec.file));
    const Sha256Digest digest = TAMSEL_TRY(parse_sha256_digest(spec.sha256));
    // The url is optional and adds no information: when given, it must equal the one built from
    // the parsed repo, revision and file. It is compared and then dropped, so the manifest cannot
    // point at a second location.
    if (spec.url && *spec.url != hub_file_url(repo, revision, file))
        return fail(error_of(ManifestError::Code::NonCanonicalUrl, *spec.url));
    return ModelManifest{.id = *id,
                         .repo = std::move(repo),
                         .revision = std::move(revision),
                         .file = std::move(file),
                         .size_bytes = spec.size_bytes,
                         .sha256 = digest,
                         .license = std::move(spec.license),
                         .input_shape = spec.input_shape,
                         .preprocessing_version = std::move(spec.preprocessing_version),
                         .mapping_version = std::move(spec.mapping_version)};
}

// `field` is the caller's name for the whole artifact and marks size and extension errors. Errors
// from the parsers carry the rejected text instead.
Result<ArtifactPin, ManifestError> validate_artifact_pin(std::string key, const ArtifactSpec& spec,
                                                         std::string_view extension, std::string_view field) {
    if (spec.size_bytes == 0) return fail(field_error(field, kSizeMustBeNonZero));
    RepoFile file = TAMSEL_TRY(parse_repo_path(spec.file));
    const std::string_view path = spec.file;
    // The path must be longer than the extension, so ".onnx" on its own is refused. The comparison
    // is case-sensitive: "model.ONNX" does not match ".onnx".
    if (path.size() <= extension.size() || !path.ends_with(extension))
        return fail(field_error(field, kWrongExtension));
    HfRepo repo = TAMSEL_TRY(parse_hf_repo(spec.repo));
    Revision revision = TAMSEL_TRY(parse_revision(spec.revision));
    const Sha256Digest digest = TAMSEL_TRY(parse_sha256_digest(spec.sha256));
    std::vector<RepoFile> also;
    // Other names obey the same path and extension rules as the main file, and one bad name fails
    // the whole pin. Order and duplicates are kept.
    for (const std::string& name : spec.also_published_as) {
        also.push_back(TAMSEL_TRY(parse_repo_path(name)));
        if (name.size() <= extension.size() || !name.ends_with(extension))
            return fail(field_error(field, kWrongExtension));
    }
    return ArtifactPin{.key = std::move(key),
                       .repo = std::move(repo),
                       .revision = std::move(revision),
                       .file = std::move(file),
                       .size_bytes = spec.size_bytes,
                       .sha256 = digest,
                       .also_published_as = std::move(also)};
}

Result<TextModelManifest, ManifestError> validate_text_manifest(TextModelManifestSpec spec) {
    // Both ranges include their ends: 2 and 512 tokens pass, 1 and 513 do not.
    constexpr std::uint32_t kMinTokens = 2, kMaxTokens = 512, kMinDim = 1, kMaxDim = 4096;
    if (blank(spec.license)) return fail(field_error("license", kMustNotBeEmpty));
    if (spec.max_tokens < kMinTokens || spec.max_tokens > kMaxTokens)
        return fail(field_error("max_tokens", kMaxTokensRange));
    if (spec.embedding_dim < kMinDim || spec.embedding_dim > kMaxDim)
        return fail(field_error("embedding_dim", kEmbeddingDimRange));
    if (blank(spec.output_name)) return fail(field_error("output_name", kMustNotBeEmpty));
    if (blank(spec.embedding_version)) return fail(field_error("embedding_version", kMustNotBeEmpty));
    // One text model is accepted, which is why the id and the pooling in the result are constants
    // and not read from the spec.
    if (spec.id != kTextModelIdText) return fail(error_of(ManifestError::Code::UnrecognizedModelId, spec.id));
    ArtifactPin model =
        TAMSEL_TRY(validate_artifact_pin(std::string(kTextModelIdText), spec.model, ".onnx", "model"));
    // The suffix gives the tokenizer its own key. The store uses the key as a folder name, so
    // model and tokenizer keep separate folders and state files.
    ArtifactPin tokenizer = TAMSEL_TRY(validate_artifact_pin(std::string(kTextModelIdText) + "-tokenizer",
                                                             spec.tokenizer, ".json", "tokenizer"));
    return TextModelManifest{.id = TextModelId::MiniLmL6V2Int8,
                             .model = std::move(model),
                             .tokenizer = std::move(tokenizer),
                             .license = std::move(spec.license),
                             .max_tokens = spec.max_tokens,
                             .embedding_dim = spec.embedding_dim,
                             .pooling = Pooling::Mean,
                             .l2_normalised = spec.l2_normalised,
                             .output_name = std::move(spec.output_name),
                             .embedding_version = std::move(spec.embedding_version)};
}

// Turns a stored record back into typed values. The revision and digest are parsed again because
// they come in as text; the size is copied as it stands.
Result<ValidatedEntry, ManifestError> validate_entry(const StoredEntry& entry) {
    Revision revision = TAMSEL_TRY(parse_revision(entry.revision));
    const Sha256Digest digest = TAMSEL_TRY(parse_sha256_digest(entry.sha256));
    return ValidatedEntry{.revision = std::move(revision), .sha256 = digest, .size_bytes = entry.size_bytes};
}

}  // namespace tamsel::inference
