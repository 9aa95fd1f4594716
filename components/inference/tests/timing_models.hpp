/*
 * Reads a timing model into memory for programs that run outside a test framework, ending the
 * process when there is nothing to time.
 */
#pragma once
// The timing stand-ins the build writes (target tamsel_timing_models), read whole.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tamsel/platform/atomic_file.hpp"

namespace tamsel::inference::testing {

inline std::vector<std::uint8_t> read_timing_model(const char* file) {
    const std::string path = std::string(TAMSEL_TIMING_MODELS_DIR) + "/" + file;
    auto bytes = tamsel::platform::read_whole_file(path);
    // An empty file counts as unreadable too, so callers always receive at least one byte.
    if (!bytes || bytes->empty()) {
        std::fprintf(stderr, "cannot read %s (build the tamsel_timing_models target)\n", path.c_str());
        std::exit(1);
    }
    return {bytes->begin(), bytes->end()};
}

}  // namespace tamsel::inference::testing
