// tamsel-ort-check: runs the three stand-in models through the product's own model road (ONNX
// Runtime loaded by path, bytes checked against a pin, image and text sessions, smoke checks) and
// prints what they give, which shows that library, headers and model files work on this machine.

#include <fmt/core.h>
#include <fmt/ranges.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "stand_in_models.hpp"
#include "tamsel/inference/manifest_source.hpp"
#include "tamsel/inference/runtime.hpp"
#include "tamsel/inference/sessions.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::ort_check {
namespace {

namespace inf = tamsel::inference;

constexpr const char* usage =
    "usage: tamsel-ort-check [MODEL_FOLDER]\n"
    "Runs the stand-in models in MODEL_FOLDER (else freshly written into a temporary folder) through the\n"
    "ONNX Runtime library named by TAMSEL_ORT_DYLIB (an absolute path; else the library beside the "
    "program).\n";

// The image sides size the test tensors that filled makes; text_width is the length of the vector
// the encoder must give for each token, used in the shape check and in finding the masked
// position.
constexpr std::uint64_t classifier_side = 384;
constexpr std::uint64_t detector_side = 320;
constexpr std::size_t text_width = 384;

// A file that cannot be opened gives nullopt. An empty file opens well and gives an empty vector,
// which is left to the steps after it.
std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Prints the shape and at most the first shown values. The smaller of the two counts keeps the
// printed range inside the data, and the dots appear when values were left out: two logits with
// shown 2 print in full, while 1 x 22 x 2100 = 46200 detector values with shown 4 print four and
// the dots.
void print_tensor(std::string_view name, const inf::OutputTensor& tensor, std::size_t shown) {
    const std::size_t count = std::min(shown, tensor.data.size());
    fmt::print("  {} {}: {:.6f}{}\n", name, tensor.shape,
               fmt::join(tensor.data.begin(), tensor.data.begin() + static_cast<std::ptrdiff_t>(count), " "),
               count < tensor.data.size() ? " ..." : "");
}

// Prints the verdict and hands it back instead of stopping, so that one run shows the result of
// each expectation it reaches.
bool expect(bool ok, std::string_view what) {
    fmt::print("  {}: {}\n", what, ok ? "ok" : "WRONG");
    return ok;
}

// Returns the exit code for a failed step, so that run can print the reason and leave in one
// statement.
int report(std::string_view message) {
    fmt::print(stderr, "tamsel-ort-check: {}\n", message);
    return 1;
}

// Builds one image in planar order, a whole colour plane after the other, each filled with its own
// value. With side 384 a plane has 147456 values, so the planes start at 0, 147456 and 294912, and
// the tensor holds 442368.
imaging::ImageTensor filled(std::uint64_t side, const std::array<float, 3>& plane_values) {
    const auto plane = static_cast<std::size_t>(side * side);
    imaging::ImageTensor input{std::vector<float>(3 * plane), {1, 3, side, side}};
    for (std::size_t c = 0; c < 3; ++c)
        std::fill_n(input.data.begin() + static_cast<std::ptrdiff_t>(c * plane), plane, plane_values[c]);
    return input;
}

// An image session over a stand-in, its bytes checked against a pin made from them, as the product
// checks the real files against the built-in pins.
Result<inf::ImageSession, std::string> open_image(const std::filesystem::path& file, inf::ImageModel model) {
    auto bytes = read_file(file);
    if (!bytes) return fail(fmt::format("could not read the model {}", file.string()));
    // The pin has to be made before the bytes are moved into the check below. As it comes from
    // these same bytes, this step exercises the check and does not tell one model file from
    // another.
    const inf::ModelManifest pin = inf::pinned_to(inf::image_manifest(model), *bytes);
    auto verified = inf::verify_model_bytes(pin, std::move(*bytes));
    if (!verified) return fail(inf::to_string(verified.error()));
    auto session = inf::build_image_session(*verified, inf::ExecutionProvider::Cpu, {});
    if (!session) return fail(fmt::format("{}: {}", file.string(), inf::to_string(session.error())));
    fmt::print("{}: input {}, output {}\n", file.filename().string(), session->input_name,
               session->output_name);
    return std::move(session).value();
}

Result<inf::TextSession, std::string> open_text(const std::filesystem::path& file) {
    auto bytes = read_file(file);
    if (!bytes) return fail(fmt::format("could not read the model {}", file.string()));
    // There is no separate verification call here as in open_image: the bytes and the manifest
    // pinned to them go to build_text_session together.
    const inf::TextModelManifest manifest = inf::pinned_to(inf::text_manifest(), *bytes);
    auto session = inf::build_text_session(*bytes, inf::ExecutionProvider::Cpu, {}, manifest);
    if (!session) return fail(fmt::format("{}: {}", file.string(), inf::to_string(session.error())));
    fmt::print("{}: inputs [{}], output {}\n", file.filename().string(),
               fmt::join(session->session.input_names(), " "), session->output_name);
    return std::move(session).value();
}

// Returns 0 when each expectation held or help was asked for, 1 when a step failed or an output
// was wrong, and 2 for too many arguments. A failed step ends the run at once; a wrong output is
// noted and the run goes on.
int run(int argc, char** argv) {
    // Any other single argument is taken as the model folder, a mistyped option included.
    if (argc > 2 ||
        (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help"))) {
        std::fputs(usage, argc > 2 ? stderr : stdout);
        return argc > 2 ? 2 : 0;
    }
    // Comes before ort_process, so that telemetry is already switched off when this program first
    // asks for the runtime.
    inf::keep_runtime_telemetry_off();
    auto process = inf::ort_process({});
    if (!process) return report(inf::to_string(process.error()));
    fmt::print("ONNX Runtime {} from {}\n", (*process)->library->version(),
               (*process)->library->path().string());

    // Declared outside the branch so that the temporary folder object lives until run returns,
    // since the models are read from it further down.
    std::optional<platform::testing::TempFolder> temporary;
    std::filesystem::path folder;
    if (argc == 2) {
        folder = argv[1];
    } else {
        temporary.emplace();
        folder = temporary->path();
        if (auto written = write_stand_in_models(folder); !written) return report(written.error());
    }
    fmt::print("models in {}\n", folder.string());

    // All three sessions are opened before the first one runs, so a model that is absent or cannot
    // be built ends the program before any output is checked.
    auto classifier = open_image(folder / classifier_file, inf::ImageModel::Marqo);
    if (!classifier) return report(classifier.error());
    auto encoder = open_text(folder / text_encoder_file);
    if (!encoder) return report(encoder.error());
    auto detector = open_image(folder / detector_file, inf::ImageModel::NudeNet);
    if (!detector) return report(detector.error());

    // The &= below does not short-circuit, so expect is called and prints its line even after an
    // earlier check has failed.
    bool all_ok = true;
    auto logits = inf::run_image_session(*classifier, filled(classifier_side, {0.25F, 0.5F, 0.75F}));
    if (!logits) return report(inf::to_string(logits.error()));
    fmt::print("{} on colour planes 0.25, 0.5, 0.75\n", classifier_file);
    print_tensor("logits", *logits, 2);
    all_ok &= expect(logits->shape == std::vector<std::uint64_t>{1, 2}, "shape [1, 2]");
    all_ok &=
        expect(inf::check_smoke_output(inf::ImageModel::Marqo, *logits).has_value(), "two finite logits");

    // Three parallel lists of seven entries. The mask in the second list is 1 for six tokens and 0
    // for the last, which is the position the zero check below looks at.
    auto inputs =
        inf::make_text_inputs({101, 7, 8, 9, 10, 102, 0}, {1, 1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0});
    auto hidden = inf::run_text_session(*encoder, *inputs);
    if (!hidden) return report(inf::to_string(hidden.error()));
    const std::size_t tokens = inputs->ids().size();
    fmt::print("{} on {} tokens, the last one masked\n", text_encoder_file, tokens);
    print_tensor("last_hidden_state", *hidden, 4);
    all_ok &= expect(hidden->shape == std::vector<std::uint64_t>{1, tokens, text_width}, "shape [1, 7, 384]");
    // The size is compared first because the loop indexes by it: with 7 tokens of width 384 the
    // last one covers values 2304 to 2687. A tensor of another size fails without being read, and
    // the first value that is not zero ends the loop.
    bool masked_zero = hidden->data.size() == tokens * text_width;
    for (std::size_t i = (tokens - 1) * text_width; masked_zero && i < hidden->data.size(); ++i)
        masked_zero = hidden->data[i] == 0.0F;
    all_ok &= expect(masked_zero, "masked position all zero");

    auto detections = inf::run_image_session(*detector, filled(detector_side, {0.0F, 0.0F, 0.0F}));
    if (!detections) return report(inf::to_string(detections.error()));
    fmt::print("{} on a black image\n", detector_file);
    print_tensor("output0", *detections, 4);
    all_ok &= expect(detections->shape == std::vector<std::uint64_t>{1, 22, 2100}, "shape [1, 22, 2100]");
    all_ok &=
        expect(inf::check_smoke_output(inf::ImageModel::NudeNet, *detections).has_value(), "smoke check");

    fmt::print("{}\n", all_ok ? "all three stand-in models ran" : "some outputs are WRONG");
    return all_ok ? 0 : 1;
}

}  // namespace
}  // namespace tamsel::ort_check

int main(int argc, char** argv) { return tamsel::ort_check::run(argc, argv); }
