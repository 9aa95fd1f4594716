// tamsel-inference-host as the end-to-end tests run it: the same program with its pins moved to the
// stand-in models of the services over the stand-ins (stand_in_world.hpp), so that it takes the model
// files they send it.

#include <string_view>
#include <vector>

#include "model_fixtures.hpp"
#include "tamsel/inference_host/host.hpp"

int main(int argc, char** argv) {
    namespace inf = tamsel::inference;
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return tamsel::inference_host::run_host(
        args, inf::fixed_manifest_source(inf::testing::tiny_manifests(inf::testing::ModelBytes{})));
}
