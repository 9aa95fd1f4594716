// tamsel-inference-host as the end-to-end tests run it: the same program with its pins moved to the
// models of the services over the stand-ins (world_models.hpp: the stand-ins, or the real files
// where TAMSEL_REAL_MODELS names their cache), so that it takes the model files they send it.
// Built a second time for the load harness (bench/e2e) with TAMSEL_TIMING_MODELS_DIR set.

#include <cstdio>
#include <string_view>
#include <vector>

#include "tamsel/inference_host/host.hpp"
#include "world_models.hpp"

int main(int argc, char** argv) {
    namespace inf = tamsel::inference;
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    tamsel::e2e::WorldModels models = tamsel::e2e::world_models();
    if (!models.missing.empty()) {
        std::fprintf(stderr, "%s\n", models.missing.c_str());
        return 2;
    }
    return tamsel::inference_host::run_host(args, inf::fixed_manifest_source(std::move(*models.manifests)));
}
