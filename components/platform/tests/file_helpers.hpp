/*
 * Small helpers that move whole files as raw bytes, so tests compare exact content.
 */
#pragma once
// Reading, writing and listing files in a test's folder.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <algorithm>

namespace tamsel::platform::test {

// A file that can't be opened reads as an empty string.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // Replaces existing content; the temporary stream closes at the end of the statement, so the
    // bytes can be read back at once.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Names in `folder`, sorted.
inline std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tamsel::platform::test
