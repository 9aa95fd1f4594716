#pragma once
// What the tests against the models' published references share: the real models' cache and the
// reference environment (both made by the `models` fixtures; a test skips when either is missing),
// a run of reference.py that writes its answers into the test's folder, and the reading of them.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/platform/child_process.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::inference::testing {

struct RealModels {
    std::filesystem::path models;  // the verified real models, by the names real-models.py gives them
    std::filesystem::path python;  // the reference environment's interpreter

    [[nodiscard]] std::filesystem::path file(std::string_view name) const { return models / name; }
};

enum class Reference : bool { Needed = true, NotNeeded = false };

// The cache and the environment, or why they cannot be had (the test then skips).
inline std::optional<RealModels> real_models(std::string& why, std::initializer_list<std::string_view> files,
                                             Reference reference = Reference::Needed) {
    const char* models = std::getenv("TAMSEL_REAL_MODELS");
    const char* venv = std::getenv("TAMSEL_REFERENCE_VENV");
    if (models == nullptr || venv == nullptr || *models == '\0' || *venv == '\0') {
        why = "TAMSEL_REAL_MODELS and TAMSEL_REFERENCE_VENV are not set (run with ctest -L models)";
        return std::nullopt;
    }
    RealModels found{.models = models, .python = std::filesystem::path(venv) / "bin" / "python"};
    if (reference == Reference::Needed && !std::filesystem::exists(found.python)) {
        why = "no reference environment at " + std::string(venv);
        return std::nullopt;
    }
    for (const auto name : files)
        if (!std::filesystem::exists(found.file(name))) {
            why = "the real model file " + found.file(name).string() + " could not be had here";
            return std::nullopt;
        }
    return found;
}

// reference.py with these arguments; true when it ended well. Its messages go to the test's output.
inline bool run_reference(const RealModels& env, const std::vector<std::string>& args) {
    platform::SpawnRequest request{.command = {.program = env.python, .args = {TAMSEL_REFERENCE_SCRIPT}}};
    request.command.args.insert(request.command.args.end(), args.begin(), args.end());
    auto child = platform::spawn_process(request);
    if (!child) return false;
    auto status = child->wait();
    return status && status->exit_code() == 0;
}

// One record a line, fields separated by tabs.
inline std::vector<std::vector<std::string>> read_tsv(const std::filesystem::path& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        rows.push_back(std::move(fields));
    }
    return rows;
}

inline std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

template <typename T>
std::vector<T> numbers(const std::string& text, char separator) {
    std::vector<T> out;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, separator);)
        if (!item.empty()) {
            std::istringstream one(item);
            T value{};
            one >> value;
            out.push_back(value);
        }
    return out;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A text as C escapes, so that a differing text can be read in the test's output.
inline std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out += c;
        } else {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[u >> 4];
            out += digits[u & 0xF];
        }
    }
    return out;
}

}  // namespace tamsel::inference::testing
