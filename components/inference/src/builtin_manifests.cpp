// The three pinned models as published on the model hub.

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "tamsel/inference/manifest.hpp"

namespace tamsel::inference {
namespace {

// Shared by all three specs below, so an edit here changes the licence recorded for the two image
// models and the text model alike.
constexpr std::string_view kLicense = "Apache-2.0";
constexpr std::string_view kMiniLmRepo = "Xenova/all-MiniLM-L6-v2";
constexpr std::string_view kMiniLmRevision = "751bff37182d3f1213fa05d7196b954e230abad9";

// A broken literal is a programming error, never a run-time condition.
[[noreturn]] void invalid_builtin(std::string_view what, const ManifestError& error) {
    // The formatted string is a temporary that lives until the end of this statement, which is
    // long enough for fputs to read the pointer from c_str().
    std::fputs(fmt::format("{} is invalid: {}\n", what, to_string(error)).c_str(), stderr);
    // Ends the process without unwinding, so no caller ever sees a half-built manifest.
    std::abort();
}

// Unwraps a validation result of either manifest type. Because invalid_builtin does not return,
// value() is reached only on success; the result is taken by value so that the manifest can be
// moved out.
template <class T>
T checked(Result<T, ManifestError> result, std::string_view what) {
    if (!result) invalid_builtin(what, result.error());
    return std::move(result).value();
}

}  // namespace

// Plain, unvalidated text and numbers: a malformed entry still compiles and shows up only when
// marqo_manifest() first runs the validator. Revision, file, hash and size describe one published
// file, so moving to another revision means revisiting all four.
ModelManifestSpec build_marqo_manifest() {
    return ModelManifestSpec{.id = "marqo-nsfw-384",
                             .repo = "Marqo/nsfw-image-detection-384",
                             .revision = "b2d8f0c3abe6e05062288460ecf58e42ea690e84",
                             .file = "onnx/model.onnx",
                             .sha256 = "7b81155313d894bba3a3b9bace059a6da2a0c509d10cea43fcb0b3c5a4edd26d",
                             .license = std::string(kLicense),
                             .preprocessing_version = "marqo-384-center-crop-v1",
                             .mapping_version = "marqo-broad-nsfw-v2",
                             .url = std::nullopt,
                             .size_bytes = 22'527'617,
                             .input_shape = {1, 3, 384, 384}};
}

// The input here is 320 by 320 against 384 by 384 for the other image model, so the two specs'
// shapes and preprocessing versions are not interchangeable.
ModelManifestSpec build_nudenet_manifest() {
    return ModelManifestSpec{.id = "nudenet-320n",
                             .repo = "deepghs/nudenet_onnx",
                             .revision = "44956a0587943016350c7815f9e0dec089d45cae",
                             .file = "320n.onnx",
                             .sha256 = "c15d8273adad2d0a92f014cc69ab2d6c311a06777a55545f2c4eb46f51911f0f",
                             .license = std::string(kLicense),
                             .preprocessing_version = "nudenet-320-centred-letterbox-v3",
                             .mapping_version = "nudenet-anatomical-nms-v3",
                             .url = std::nullopt,
                             .size_bytes = 12'150'158,
                             .input_shape = {1, 3, 320, 320}};
}

// Model and tokenizer take repo and revision from the same constants, which keeps both files on
// one commit. Changing kMiniLmRevision therefore calls for checking the hash and size of both.
TextModelManifestSpec build_text_manifest() {
    return TextModelManifestSpec{
        .id = std::string(kTextModelIdText),
        .model = {.repo = std::string(kMiniLmRepo),
                  .revision = std::string(kMiniLmRevision),
                  .file = "onnx/model_int8.onnx",
                  .sha256 = "afdb6f1a0e45b715d0bb9b11772f032c399babd23bfc31fed1c170afc848bdb1",
                  .size_bytes = 22'972'370,
                  // The repository publishes the same bytes under both names, and the hub may
                  // answer 404 for the first.
                  .also_published_as = {"onnx/model_quantized.onnx"}},
        .tokenizer = {.repo = std::string(kMiniLmRepo),
                      .revision = std::string(kMiniLmRevision),
                      .file = "tokenizer.json",
                      .sha256 = "da0e79933b9ed51798a3ae27893d3c5fa4a201126cef75586296df9b4d2c62a0",
                      .size_bytes = 711'661},
        .license = std::string(kLicense),
        .output_name = "last_hidden_state",
        .embedding_version = "minilm-mean-l2-v1",
        .max_tokens = 128,
        .embedding_dim = 384,
        .l2_normalised = true};
}

// Function-local statics: built once, thread-safe, no lock for readers afterwards.
const ModelManifest& marqo_manifest() {
    // Validation runs on the first call, not at program start, so a bad literal aborts at first
    // use. Later calls return the same object, and the reference stays valid until static
    // destruction.
    static const ModelManifest manifest =
        checked(validate_model_manifest(build_marqo_manifest()), "built-in model manifest");
    return manifest;
}

const ModelManifest& nudenet_manifest() {
    static const ModelManifest manifest =
        checked(validate_model_manifest(build_nudenet_manifest()), "built-in model manifest");
    return manifest;
}

// Any value other than NudeNet selects the Marqo manifest, so a new enumerator would land there
// unless this choice is extended. Only the chosen manifest gets built.
const ModelManifest& image_manifest(ImageModel model) {
    return model == ImageModel::NudeNet ? nudenet_manifest() : marqo_manifest();
}

const TextModelManifest& text_manifest() {
    static const TextModelManifest manifest =
        checked(validate_text_manifest(build_text_manifest()), "built-in text model manifest");
    return manifest;
}

}  // namespace tamsel::inference
