#pragma once
// The stand-in models the build writes, read whole; a test without its model cannot run at all.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tamsel/platform/atomic_file.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::inference_host::testing {

inline std::vector<std::uint8_t> read_model(const char* file) {
    const std::string path = std::string(TAMSEL_TEST_MODELS_DIR) + "/" + file;
    auto bytes = platform::read_whole_file(path);
    if (!bytes) {
        std::fprintf(stderr, "cannot read the stand-in model %s\n", path.c_str());
        std::abort();
    }
    return {bytes->begin(), bytes->end()};
}

}  // namespace tamsel::inference_host::testing
