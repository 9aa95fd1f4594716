// A session opened and run in a process of its own, for the test of what the runtime leaves in the
// home folder:
//     tamsel_inference_session_child MODEL
// Opens the classifier stand-in MODEL on the CPU, in this process, and runs it once on a grey image.
// Exits 0 when the run gives two logits, 1 with the error's text otherwise.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tamsel/inference/sessions.hpp"

// ONNX Runtime's own process-wide allocations are not ours to police; leaks in our code still fail.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }

using namespace tamsel::inference;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODEL\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> model{std::istreambuf_iterator<char>(in), {}};
    auto session = open_image_session({}, model, ExecutionProvider::Cpu);
    if (!session) {
        std::fprintf(stderr, "%s\n", to_string(session.error()).c_str());
        return 1;
    }
    constexpr std::uint64_t side = 384;
    auto output =
        run_image_session(*session, {std::vector<float>(3 * side * side, 0.5F), {1, 3, side, side}});
    if (!output) {
        std::fprintf(stderr, "%s\n", to_string(output.error()).c_str());
        return 1;
    }
    if (output->data.size() != 2) {
        std::fprintf(stderr, "the run gave %zu values, not two logits\n", output->data.size());
        return 1;
    }
    return 0;
}
