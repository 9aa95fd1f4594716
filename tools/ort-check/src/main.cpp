// tamsel-ort-check: runs the three stand-in models through ONNX Runtime and prints what they give,
// which shows that the model road (library, headers, model files) works on this machine.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <fmt/std.h>

#include "ort_runtime.hpp"
#include "stand_in_models.hpp"

namespace tamsel::ort_check {
namespace {

constexpr const char* usage =
    "usage: tamsel-ort-check [MODEL_FOLDER]\n"
    "Runs the stand-in models in MODEL_FOLDER (else freshly written into a temporary folder) through the\n"
    "ONNX Runtime library named by TAMSEL_ORT_DYLIB (else the one scripts/setup installs).\n";

// A folder made fresh under the system's temporary folder and removed with its content at the end.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamsel-ort-check-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    // Empty when the folder could not be made.
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void print_tensor(std::string_view name, const Tensor& tensor, std::size_t shown) {
    const std::size_t count = std::min(shown, tensor.values.size());
    fmt::print("  {} {}: {:.6f}{}\n", name, tensor.shape,
               fmt::join(tensor.values.begin(), tensor.values.begin() + static_cast<std::ptrdiff_t>(count), " "),
               count < tensor.values.size() ? " ..." : "");
}

bool expect(bool ok, std::string_view what) {
    fmt::print("  {}: {}\n", what, ok ? "ok" : "WRONG");
    return ok;
}

int report(const Error& error) {
    fmt::print(stderr, "tamsel-ort-check: {}\n", error.message);
    return 1;
}

int run(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help"))) {
        std::fputs(usage, argc > 2 ? stderr : stdout);
        return argc > 2 ? 2 : 0;
    }
    const char* configured = std::getenv("TAMSEL_ORT_DYLIB");
    auto library = find_runtime_library(configured ? std::optional<std::string_view>(configured) : std::nullopt);
    if (!library) return report(library.error());
    auto runtime = Runtime::load(*library);
    if (!runtime) return report(runtime.error());
    fmt::print("ONNX Runtime {} from {}\n", (*runtime)->version(), (*runtime)->library().string());

    std::optional<TemporaryFolder> temporary;
    std::filesystem::path folder;
    if (argc == 2) {
        folder = argv[1];
    } else {
        temporary.emplace();
        if (temporary->path().empty()) return report(Error{Code::Model, "could not make a temporary folder for the models"});
        folder = temporary->path();
        if (auto written = write_stand_in_models(folder); !written) return report(written.error());
    }
    fmt::print("models in {}\n", folder.string());

    bool all_ok = true;
    for (const char* file : {classifier_file, text_encoder_file, detector_file}) {
        auto session = (*runtime)->open(folder / file);
        if (!session) return report(session.error());
        fmt::print("{}: inputs [{}], outputs [{}]\n", file, fmt::join(session->input_names(), " "),
                   fmt::join(session->output_names(), " "));
    }

    auto logits = run_classifier(**runtime, folder, {0.25f, 0.5f, 0.75f});
    if (!logits) return report(logits.error());
    fmt::print("{} on colour planes 0.25, 0.5, 0.75\n", classifier_file);
    print_tensor("logits", *logits, 2);
    all_ok &= expect(logits->shape == std::vector<std::int64_t>{1, 2}, "shape [1, 2]");

    const std::vector<std::int64_t> ids{101, 7, 8, 9, 10, 102, 0};
    const std::vector<std::int64_t> mask{1, 1, 1, 1, 1, 1, 0};
    auto hidden = run_text_encoder(**runtime, folder, ids, mask);
    if (!hidden) return report(hidden.error());
    fmt::print("{} on {} tokens, the last one masked\n", text_encoder_file, ids.size());
    print_tensor("last_hidden_state", *hidden, 4);
    const auto seq = static_cast<std::int64_t>(ids.size());
    all_ok &= expect(hidden->shape == std::vector<std::int64_t>{1, seq, text_width}, "shape [1, 7, 384]");
    bool masked_zero = hidden->values.size() == ids.size() * text_width;
    for (std::size_t i = (ids.size() - 1) * text_width; masked_zero && i < hidden->values.size(); ++i)
        masked_zero = hidden->values[i] == 0.0f;
    all_ok &= expect(masked_zero, "masked position all zero");

    auto detections = run_detector(**runtime, folder);
    if (!detections) return report(detections.error());
    fmt::print("{} on a black image\n", detector_file);
    print_tensor("output0", *detections, 4);
    all_ok &= expect(detections->shape == std::vector<std::int64_t>{1, 22, 2100}, "shape [1, 22, 2100]");

    fmt::print("{}\n", all_ok ? "all three stand-in models ran" : "some outputs are WRONG");
    return all_ok ? 0 : 1;
}

}  // namespace
}  // namespace tamsel::ort_check

int main(int argc, char** argv) {
    return tamsel::ort_check::run(argc, argv);
}
