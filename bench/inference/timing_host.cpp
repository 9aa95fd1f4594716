// tamsel-inference-host with its image pins moved to the timing stand-ins, for the pipe benchmark.

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/inference_host/host.hpp"

namespace {

std::vector<std::uint8_t> read_model(const char* file) {
    std::ifstream in(std::string(TAMSEL_TIMING_MODELS_DIR) + "/" + file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
    namespace inf = tamsel::inference;
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto manifests = inf::fixed_manifest_source(inf::ManifestSet{
        .marqo = inf::pinned_to(inf::marqo_manifest(), read_model("vit-tiny-p16-384.onnx")),
        .nudenet = inf::pinned_to(inf::nudenet_manifest(), read_model("yolov8n-nc18-320.onnx")),
        .text = inf::pinned_to(inf::text_manifest(), read_model("minilm-l6-h384-int8.onnx")),
    });
    return tamsel::inference_host::run_host(args, std::move(manifests));
}
