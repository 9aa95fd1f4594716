// The models' own compute for one image, the baseline of the load harness: the image is scored once
// by the service's own scorers over sessions of the timing stand-ins (or, with TAMSEL_REAL_MODELS,
// of the real NudeNet and MiniLM files beside the Marqo timing stand-in), every tensor they hand to a
// model is kept, and then only those tensors are run through the sessions again and again, with no
// decoding, preprocessing or output reading. Prints one JSON line:
//   marqo_p0      the score the cascade reads; at or above the clearly-safe line the cascade goes on
//                 to the text model and the detector
//   marqo, text, nudenet   {runs per image, median ms, p95 ms} of each model's runs for the image
//   image_only, full       median and p95 ms of the whole image: Marqo alone, or all three models
//   intra_threads          the threads each run had: one as in the service's own process, or the
//                          inference host's default with "host"
//   models                 "real" (the real NudeNet and MiniLM) or "timing"
// Usage: bench_e2e_compute <image file> <page title> [repetitions, default 30] [in-process|host]

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "model_fixtures.hpp"
#include "tamsel/bench/process_setup.hpp"
#include "tamsel/context/text_signal.hpp"
#include "tamsel/decision/bodies.hpp"
#include "tamsel/inference/manifest_source.hpp"
#include "tamsel/inference/scoring.hpp"
#include "tamsel/inference/sessions.hpp"
#include "tamsel/inference/tokenizer.hpp"
#include "tamsel/inference_host/host.hpp"
#include "tamsel/pipeline/cascade.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "world_models.hpp"

namespace {

namespace inf = tamsel::inference;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_e2e_compute: %s\n", what.c_str());
    std::exit(1);
}

// Runs each tensor through its model's session as the service's runner does, and keeps a copy.
class RecordingRunner final : public inf::ImageRunner {
public:
    RecordingRunner(inf::ImageSession& marqo, inf::ImageSession& nudenet)
        : m_marqo(marqo), m_nudenet(nudenet) {}

    tamsel::Result<inf::OutputTensor, inf::InferenceFailure> run_image(
        inf::ImageModel model, tamsel::imaging::ImageTensor input, std::uint8_t) override {
        (model == inf::ImageModel::Marqo ? marqo_inputs : nudenet_inputs).push_back(input);
        auto output = inf::run_image_session(session(model), std::move(input));
        if (!output) return tamsel::fail(inf::InferenceFailure{inf::to_string(output.error())});
        return std::move(output).value();
    }

    inf::ImageSession& session(inf::ImageModel model) {
        return model == inf::ImageModel::Marqo ? m_marqo : m_nudenet;
    }

    std::vector<tamsel::imaging::ImageTensor> marqo_inputs;
    std::vector<tamsel::imaging::ImageTensor> nudenet_inputs;

private:
    inf::ImageSession& m_marqo;
    inf::ImageSession& m_nudenet;
};

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread {
    double median = 0;
    double p95 = 0;
};

Spread spread_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double p) {
        const auto rank = static_cast<std::size_t>(p * static_cast<double>(values.size()) + 0.999999);
        return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
    };
    return {at(0.5), at(0.95)};
}

// The session consumes its input: each run gets a fresh copy, made outside the timing.
double run_all(inf::ImageSession& session, const std::vector<tamsel::imaging::ImageTensor>& inputs) {
    double total = 0;
    for (const tamsel::imaging::ImageTensor& input : inputs) {
        tamsel::imaging::ImageTensor copy = input;
        const auto start = Clock::now();
        auto output = inf::run_image_session(session, std::move(copy));
        total += milliseconds_since(start);
        if (!output) die(inf::to_string(output.error()));
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    tamsel::bench::set_up_process(tamsel::bench::SetUpNote::standard_error);
    if (argc < 3) die("usage: bench_e2e_compute <image file> <page title> [repetitions] [in-process|host]");
    const int repetitions = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
    const std::string placement = argc > 4 ? argv[4] : "in-process";
    if (placement != "in-process" && placement != "host") die("the placement is in-process or host");
    // The runs as each placement makes them: the service's own process runs each session on one
    // thread, the inference host on its default count.
    inf::RuntimeOptions runtime;
    runtime.intra_threads =
        placement == "host" ? static_cast<std::uint32_t>(tamsel::inference_host::kDefaultIntraThreads) : 1U;
    const auto image = tamsel::platform::read_whole_file(argv[1]);
    if (!image) die(fmt::format("cannot read {}", argv[1]));

    // The models of the service program of the same build (e2e/service/world_models.hpp): the
    // timing stand-ins, or the real files where TAMSEL_REAL_MODELS names their cache.
    const tamsel::e2e::WorldModels models = tamsel::e2e::world_models();
    if (!models.missing.empty()) die(models.missing);
    const auto open_image = [&runtime](const tamsel::e2e::ServedFile& file) {
        auto session = inf::open_image_session(runtime, tamsel::e2e::bytes_of(file), inf::ExecutionProvider::Cpu);
        if (!session) die(inf::to_string(session.error()));
        return std::move(session).value();
    };
    inf::ImageSession marqo = open_image(models.marqo);
    inf::ImageSession nudenet = open_image(models.nudenet);
    const inf::TextModelManifest& text_manifest = models.manifests->text;
    auto text = inf::open_text_session(runtime, text_manifest, tamsel::e2e::bytes_of(models.text),
                                       inf::ExecutionProvider::Cpu);
    if (!text) die(inf::to_string(text.error()));

    // The tensors, made by the service's own decoding and preprocessing.
    auto runner = std::make_shared<RecordingRunner>(marqo, nudenet);
    const auto limits = tamsel::decision::decision_decode_limits();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(image->data()),
                                              image->size());
    auto scores = inf::MarqoScorer(runner, limits).score_bytes(bytes);
    if (!scores) die(inf::to_string(scores.error()));
    auto reading = inf::NudenetScorer(runner, limits).score_bytes(bytes);
    if (!reading) die(inf::to_string(reading.error()));
    // The page text as the text stage embeds it, through the tokenizer the service program serves.
    tamsel::domain::PageContext context;
    context.title = argv[2];
    const std::vector<std::uint8_t> tokenizer_json = tamsel::e2e::bytes_of(models.tokenizer);
    auto tokenizer = inf::WordPieceTokenizer::load(
        std::string_view(reinterpret_cast<const char*>(tokenizer_json.data()), tokenizer_json.size()),
        text_manifest.max_tokens);
    if (!tokenizer) die("the tokenizer does not load");
    auto tokens = (*tokenizer)->encode(tamsel::context::embedding_text_of(context));
    if (!tokens) die("the page text does not encode");

    std::vector<double> marqo_ms, nudenet_ms, text_ms, full_ms;
    for (int i = -2; i < repetitions; ++i) {  // two rounds to warm the sessions
        const double m = run_all(marqo, runner->marqo_inputs);
        const double n = run_all(nudenet, runner->nudenet_inputs);
        const auto start = Clock::now();
        if (auto output = inf::run_text_session(*text, *tokens); !output)
            die(inf::to_string(output.error()));
        const double t = milliseconds_since(start);
        if (i < 0) continue;
        marqo_ms.push_back(m);
        nudenet_ms.push_back(n);
        text_ms.push_back(t);
        full_ms.push_back(m + n + t);
    }
    const auto json = [](const char* name, std::size_t runs, const Spread& s) {
        return fmt::format(R"("{}":{{"runs":{},"median_ms":{:.3f},"p95_ms":{:.3f}}})", name, runs, s.median,
                           s.p95);
    };
    const Spread image_only = spread_of(marqo_ms);
    const Spread full = spread_of(full_ms);
    fmt::print(
        R"({{"marqo_p0":{:.6f},"clearly_safe_below":{:.2f},{},{},{},)"
        R"("image_only":{{"median_ms":{:.3f},"p95_ms":{:.3f}}},"full":{{"median_ms":{:.3f},"p95_ms":{:.3f}}},)"
        R"("intra_threads":{},"models":"{}"}})"
        "\n",
        scores->p0.value(), tamsel::pipeline::k_clearly_safe_score,
        json("marqo", runner->marqo_inputs.size(), spread_of(marqo_ms)), json("text", 1, spread_of(text_ms)),
        json("nudenet", runner->nudenet_inputs.size(), spread_of(nudenet_ms)), image_only.median,
        image_only.p95, full.median, full.p95, runtime.intra_threads, models.real ? "real" : "timing");
    return 0;
}
