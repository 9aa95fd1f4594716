#pragma once
// The model files of the test-only programs and the pins they are checked against, one choice for the
// service (stand_in_world.hpp, which serves the files) and the inference host beside it (which checks
// what the service sends against the same pins):
//   - by default the tiny stand-ins the build writes;
//   - built with TAMSEL_TIMING_MODELS_DIR, the timing stand-ins (the real architectures, random weights);
//   - with TAMSEL_REAL_MODELS naming the folder of the real models' cache (its listing
//     real-models.json, written by tools/models/real-models.py fetch), the real NudeNet and MiniLM
//     files and tokenizer under the product's own pins, unchanged. The hub serves no copy of the
//     Marqo classifier here, so it stays a stand-in: the timing one in the timing build (its
//     compute is the real ViT's), else a classifier whose every answer lies between the clearly-safe
//     and the NSFW lines, so that the cascade always goes on to the real text model and detector
//     and every verdict rests on them alone.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model_fixtures.hpp"
#include "tamsel/inference/manifest_source.hpp"
#include "tamsel/json/value.hpp"
#include "tamsel/platform/atomic_file.hpp"
#ifdef TAMSEL_TIMING_MODELS_DIR
#include "timing_models.hpp"
#endif

namespace tamsel::e2e {

inline constexpr const char* kRealModelsVariable = "TAMSEL_REAL_MODELS";

// One file as the model server serves it, at the hub's address of its pin: read from `path` at each
// download, or `bytes` held.
struct ServedFile {
    std::string at;
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
};

struct WorldModels {
    std::optional<inference::ManifestSet> manifests;  // set unless `missing` says why not
    ServedFile marqo, nudenet, text, tokenizer;
    bool real = false;
    std::string missing;  // when not empty, why the models cannot be had (then nothing else is set)
};

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    auto bytes = platform::read_whole_file_bytes(path);
    if (!bytes) return {};
    return std::move(bytes).value();
}

// A served file's bytes: those held, else the file's.
inline std::vector<std::uint8_t> bytes_of(const ServedFile& file) {
    return file.path.empty() ? file.bytes : read_file(file.path);
}

namespace detail {

template <typename Pin>
ServedFile served(const Pin& pin, std::filesystem::path path, std::vector<std::uint8_t> bytes = {}) {
    return {"/" + pin.repo.text() + "/resolve/" + pin.revision.text() + "/" + pin.file.text(), std::move(path),
            std::move(bytes)};
}

// The cached file of each real model id, from the cache's listing; none when it lacks one.
inline std::optional<std::filesystem::path> listed_path(const json::Value& listing, const char* id) {
    const json::Value* files = listing.find("files");
    const json::Value* entry = files != nullptr ? files->find(id) : nullptr;
    const json::Value* path = entry != nullptr ? entry->find("path") : nullptr;
    if (path == nullptr || path->kind() != json::Kind::String) return std::nullopt;
    return std::filesystem::path(path->as_string());
}

// The Marqo stand-in beside the real files.
inline std::filesystem::path marqo_stand_in() {
#ifdef TAMSEL_TIMING_MODELS_DIR
    return std::filesystem::path(TAMSEL_TIMING_MODELS_DIR) / "vit-tiny-p16-384.onnx";
#else
    return inference::testing::kModelsDir / "classifier-uncertain-384.onnx";
#endif
}

inline WorldModels real_models(const std::filesystem::path& folder) {
    namespace inf = inference;
    WorldModels world;
    const std::filesystem::path listing_file = folder / "real-models.json";
    const std::vector<std::uint8_t> text = read_file(listing_file);
    auto listing = json::parse_value(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    if (text.empty() || !listing) {
        world.missing = "no listing of the real models at " + listing_file.string();
        return world;
    }
    const auto nudenet = listed_path(*listing, "nudenet-320n");
    const auto text_model = listed_path(*listing, "minilm-l6-v2-int8");
    const auto tokenizer = listed_path(*listing, "minilm-l6-v2-int8-tokenizer");
    if (!nudenet || !text_model || !tokenizer) {
        world.missing = listing_file.string() + " lists no NudeNet, MiniLM or tokenizer file";
        return world;
    }
    const std::vector<std::uint8_t> marqo = read_file(marqo_stand_in());
    if (marqo.empty()) {
        world.missing = "the Marqo stand-in is missing: " + marqo_stand_in().string();
        return world;
    }
    // The product's own pins: the download checks the cached bytes against them.
    world.manifests.emplace(inf::ManifestSet{.marqo = inf::pinned_to(inf::marqo_manifest(), marqo),
                                       .nudenet = inf::nudenet_manifest(),
                                       .text = inf::text_manifest()});
    world.marqo = served(world.manifests->marqo, marqo_stand_in());
    world.nudenet = served(world.manifests->nudenet, *nudenet);
    world.text = served(world.manifests->text.model, *text_model);
    world.tokenizer = served(world.manifests->text.tokenizer, *tokenizer);
    world.real = true;
    return world;
}

}  // namespace detail

inline WorldModels world_models() {
    namespace inf = inference;
    if (const char* real = std::getenv(kRealModelsVariable); real != nullptr && *real != '\0')
        return detail::real_models(real);
    WorldModels world;
    inf::testing::ModelBytes bytes;
#ifdef TAMSEL_TIMING_MODELS_DIR
    const std::filesystem::path timing(TAMSEL_TIMING_MODELS_DIR);
    bytes.marqo = inf::testing::read_timing_model("vit-tiny-p16-384.onnx");
    bytes.nudenet = inf::testing::read_timing_model("yolov8n-nc18-320.onnx");
    bytes.text = inf::testing::read_timing_model("minilm-l6-h384-int8.onnx");
#endif
    if (bytes.marqo.empty() || bytes.nudenet.empty() || bytes.text.empty()) {
        world.missing = "the stand-in models are missing from " + inf::testing::kModelsDir.string();
        return world;
    }
    world.manifests.emplace(inf::testing::tiny_manifests(bytes));
#ifdef TAMSEL_TIMING_MODELS_DIR
    world.manifests->text.embedding_dim = inf::text_manifest().embedding_dim;
    // The real-sized files are read from the build's folder for each download: a copy held in the
    // model server would count tens of megabytes in the resident size of a program that stands for
    // the service, which downloads them from the hub.
    world.marqo = detail::served(world.manifests->marqo, timing / "vit-tiny-p16-384.onnx");
    world.nudenet = detail::served(world.manifests->nudenet, timing / "yolov8n-nc18-320.onnx");
    world.text = detail::served(world.manifests->text.model, timing / "minilm-l6-h384-int8.onnx");
#else
    world.marqo = detail::served(world.manifests->marqo, {}, std::move(bytes.marqo));
    world.nudenet = detail::served(world.manifests->nudenet, {}, std::move(bytes.nudenet));
    world.text = detail::served(world.manifests->text.model, {}, std::move(bytes.text));
#endif
    world.tokenizer = detail::served(world.manifests->text.tokenizer, {}, std::move(bytes.tokenizer));
    return world;
}

}  // namespace tamsel::e2e
