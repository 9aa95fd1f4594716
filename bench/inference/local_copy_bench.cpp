// Installing the models from a folder the person names: the copy of the four pinned files (58 MB,
// the sizes of the real ones) from the folder into the store, checked by size and SHA-256, partial
// file, rename, marker and state, against sha256sum of the same files. Both read the files from the
// page cache after the first round.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/inference/acquire.hpp"
#include "tamsel/inference/model_store.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
namespace inf = tamsel::inference;

constexpr std::string_view kRevision = "b2d8f0c3abe6e05062288460ecf58e42ea690e84";

// A linear congruential generator over a 32-bit state that wraps on overflow, so a size and a seed
// fix the bytes on each run. Seed 1 gives the state 1015568748 after one step, and its top eight
// bits make the first byte 60.
std::string bytes_of(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat quickly: the lowest
        // one merely alternates, and the low byte would come round again after 256 steps.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Everything both benchmarks share: the four generated files in a folder, manifests pinned to
// them, and a store that installs from that folder. The sizes add up to 58,361,806 bytes.
struct Fixture {
    Fixture() {
        const std::string marqo = bytes_of(22'527'617, 1), nudenet = bytes_of(12'150'158, 2),
                          text = bytes_of(22'972'370, 3), tokenizer = bytes_of(711'661, 4);
        const auto hex = [](const std::string& b) { return tamsel::domain::sha256_to_hex(tamsel::domain::sha256_of(b)); };
        // Digest and size both come from the generated bytes, so the manifest agrees with the file
        // written below. Changing a seed or a size needs no other edit.
        const auto image = [&](std::string id, std::string repo, const std::string& b) {
            return inf::validate_model_manifest(inf::ModelManifestSpec{.id = std::move(id),
                                                                       .repo = std::move(repo),
                                                                       .revision = std::string(kRevision),
                                                                       .file = "model.onnx",
                                                                       .sha256 = hex(b),
                                                                       .license = "bench",
                                                                       .preprocessing_version = "bench",
                                                                       .mapping_version = "bench",
                                                                       .url = std::nullopt,
                                                                       .size_bytes = b.size(),
                                                                       .input_shape = {1, 3, 384, 384}})
                .value();
        };
        manifests.push_back(image("marqo-nsfw-384", "bench/marqo", marqo));
        manifests.push_back(image("nudenet-320n", "bench/nudenet", nudenet));
        // Starts from the built-in text manifest and replaces just the two file pins; the other
        // fields of the spec stay as they were.
        inf::TextModelManifestSpec spec = inf::build_text_manifest();
        spec.model = {.repo = "bench/text", .revision = std::string(kRevision), .file = "model.onnx",
                      .sha256 = hex(text), .size_bytes = text.size(), .also_published_as = {}};
        spec.tokenizer = {.repo = "bench/text", .revision = std::string(kRevision), .file = "tokenizer.json",
                          .sha256 = hex(tokenizer), .size_bytes = tokenizer.size(), .also_published_as = {}};
        text_manifest = inf::validate_text_manifest(spec).value();
        const fs::path mine = folder.path() / "mine";
        // Each file lies at repo/file under the folder, so these names have to follow the repo and
        // file fields of the manifests above. The pairs hold pointers, which spares a second copy
        // of the 58 MB.
        const std::pair<std::string, const std::string*> files[] = {{"bench/marqo/model.onnx", &marqo},
                                                                    {"bench/nudenet/model.onnx", &nudenet},
                                                                    {"bench/text/model.onnx", &text},
                                                                    {"bench/text/tokenizer.json", &tokenizer}};
        for (const auto& [name, bytes] : files) {
            const fs::path path = mine / name;
            fs::create_directories(path.parent_path());
            // The stream is a temporary: it closes at the end of this statement, so the file is
            // flushed before anything reads it.
            std::ofstream(path, std::ios::binary).write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
            // A leading space and single quotes let the list be appended straight to a command
            // name and keep each path one shell word.
            paths += fmt::format(" '{}'", path.string());
        }
        inf::DownloadConfig config;
        config.hub_origin = "https://127.0.0.1:9";
        store = std::make_unique<inf::ModelStore>(folder.path() / "models", inf::DownloadClient(std::move(config)));
        // Offline, with the folder as the one source given and no hub cache, so the time is that
        // of a local copy and not of a network.
        store->local = inf::LocalSources{.folders = {inf::ModelFolder{.path = mine, .given_relative = std::nullopt}},
                                         .hub_cache = std::nullopt,
                                         .offline = true};
    }

    // Declared first and so destroyed last: the store, whose root lies in this folder, is gone
    // before the folder is.
    tamsel::platform::testing::TempFolder folder;
    std::vector<inf::ModelManifest> manifests;
    std::optional<inf::TextModelManifest> text_manifest;
    std::string paths;
    std::unique_ptr<inf::ModelStore> store;
};

// Built on the first call and then reused. Both benchmarks call it before their loops, so
// generating and hashing the files stays out of the times.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Sha256sum(benchmark::State& state) {
    Fixture& f = fixture();
    // One process hashes all four files. The time includes starting the shell and sha256sum, and
    // the digests are thrown away.
    const std::string command = "sha256sum" + f.paths + " >/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
}

void BM_InstallFromFolder(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        // Each round must begin with an empty store, or it would meet the files of the round
        // before. The source folder is a sibling of the store's root and survives the removal.
        fs::remove_all(f.store->root);
        state.ResumeTiming();
        for (const auto& manifest : f.manifests)
            if (!inf::acquire_image_model(*f.store, manifest, inf::cancel_flag_new(), {})) state.SkipWithError("install failed");
        if (!inf::acquire_text_model(*f.store, *f.text_manifest, inf::cancel_flag_new(), {}))
            state.SkipWithError("install failed");
    }
}

}  // namespace

// Wall time is needed here: sha256sum works in a child process, whose CPU time would not show in
// this one's. UseRealTime also adds "/real_time" to the benchmark's name.
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InstallFromFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // The names have to match the registered ones including the "/real_time" suffix; dropping
    // UseRealTime above means changing them here too.
    const std::vector<tamsel::bench::Ratio> ratios{
        {"58 MB installed from a folder (copy, SHA-256, fsync, rename) / sha256sum of the same files",
         "BM_InstallFromFolder/real_time", "BM_Sha256sum/real_time", 0},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
