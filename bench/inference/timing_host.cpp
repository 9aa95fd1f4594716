// tamsel-inference-host with its image pins moved to the timing stand-ins, for the pipe benchmark.

#include <string>
#include <string_view>
#include <vector>

#include "tamsel/inference_host/host.hpp"
#include "timing_models.hpp"

int main(int argc, char** argv) {
    namespace inf = tamsel::inference;
    using tamsel::inference::testing::read_timing_model;
    // Skips the program name; with argc at 0 the range is empty and does not start past its end.
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto manifests = inf::fixed_manifest_source(inf::ManifestSet{
        .marqo = inf::pinned_to(inf::marqo_manifest(), read_timing_model("vit-tiny-p16-384.onnx")),
        .nudenet = inf::pinned_to(inf::nudenet_manifest(), read_timing_model("yolov8n-nc18-320.onnx")),
        .text = inf::pinned_to(inf::text_manifest(), read_timing_model("minilm-l6-h384-int8.onnx")),
    });
    return tamsel::inference_host::run_host(args, std::move(manifests));
}
