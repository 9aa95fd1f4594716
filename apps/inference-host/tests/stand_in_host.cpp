// tamsel-inference-host as the tests run it: the same program, with its model pins moved to the
// stand-in models the build writes, since the real models cannot be fetched here.

#include <string_view>
#include <vector>

#include "stand_in_models.hpp"
#include "tamsel/inference_host/host.hpp"

int main(int argc, char** argv) {
    namespace inf = tamsel::inference;
    using tamsel::inference_host::testing::read_model;
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto manifests = inf::fixed_manifest_source(inf::ManifestSet{
        .marqo = inf::pinned_to(inf::marqo_manifest(), read_model("classifier-384.onnx")),
        .nudenet = inf::pinned_to(inf::nudenet_manifest(), read_model("detector-320.onnx")),
        .text = inf::pinned_to(inf::text_manifest(), read_model("text-encoder.onnx")),
    });
    return tamsel::inference_host::run_host(args, std::move(manifests));
}
