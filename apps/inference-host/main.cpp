// tamsel-inference-host: runs the desktop program's image models out of its process.

#include <string_view>
#include <vector>

#include "tamsel/inference_host/host.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return tamsel::inference_host::run_host(args, tamsel::inference::builtin_manifest_source());
}
