// A download run in a process of its own, for the test that kills it at random points:
//     tamsel_model_download_child ROOT ORIGIN CA_FILE REVISION SHA256 SIZE
// Exits 0 once the model is installed, 1 with the error's text otherwise.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tamsel/inference/acquire.hpp"

using namespace tamsel::inference;

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s ROOT ORIGIN CA_FILE REVISION SHA256 SIZE\n", argv[0]);
        return 2;
    }
    auto manifest = validate_model_manifest(ModelManifestSpec{
        .id = "nudenet-320n",
        .repo = "test-owner/test-model",
        .revision = argv[4],
        .file = "onnx/model.onnx",
        .sha256 = argv[5],
        .license = "test",
        .preprocessing_version = "test-pre",
        .mapping_version = "test-map",
        .url = std::nullopt,
        .size_bytes = std::strtoull(argv[6], nullptr, 10),
        .input_shape = {1, 3, 320, 320},
    });
    if (!manifest) {
        std::fprintf(stderr, "%s\n", to_string(manifest.error()).c_str());
        return 2;
    }
    DownloadConfig config;
    config.hub_origin = argv[2];
    ModelStore store(argv[1], DownloadClient(std::move(config), std::string(argv[3])));
    store.retry_base_delay = std::chrono::milliseconds(5);
    const auto result = acquire_image_model(store, *manifest, cancel_flag_new(), {});
    if (!result) {
        std::fprintf(stderr, "%s\n", to_string(result.error()).c_str());
        return 1;
    }
    return 0;
}
