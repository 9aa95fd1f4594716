#pragma once
// The stand-in models the build writes, and a temporary folder for files a test makes.
// ONNX Runtime keeps some process-wide state from its first environment until the process ends;
// the leak check must not count what the library allocates for itself (ours is still checked).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tamsel::inference::testing {

inline const std::filesystem::path kModelsDir = TAMSEL_TEST_MODELS_DIR;

inline std::vector<std::uint8_t> read_model(const std::string& file) {
    std::ifstream in(kModelsDir / file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamsel-inference-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace tamsel::inference::testing
