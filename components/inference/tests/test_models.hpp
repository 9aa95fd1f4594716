#pragma once
// The stand-in models the build writes.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::inference::testing {

inline const std::filesystem::path kModelsDir = TAMSEL_TEST_MODELS_DIR;

// A file that cannot be opened gives an empty vector.
inline std::vector<std::uint8_t> read_model(const std::string& file) {
    std::ifstream in(kModelsDir / file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using platform::testing::TempFolder;

}  // namespace tamsel::inference::testing
