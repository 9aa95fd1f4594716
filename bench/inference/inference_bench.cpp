// What the session layer costs on top of ONNX Runtime: each timing stand-in (the real models'
// architectures with random weights) runs through run_image_session / run_text_session and, on the
// same session in the same loop, as a bare C API Run of the same tensor. Pairs alternate which
// goes first; the reported ratio is the median wrapped run over the median bare run (goal: at
// most 1.02). The wrapped time includes moving the input in and copying the output out.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/inference/manifest_source.hpp"
#include "tamsel/inference/sessions.hpp"
#include "timing_models.hpp"

namespace {

namespace inf = tamsel::inference;
using Clock = std::chrono::steady_clock;

using inf::testing::read_timing_model;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

void check(OrtStatus* status, const OrtApi& api) {
    if (auto why = inf::status_message(api, status)) die(*why);
}

// The baseline: one Run through the C API with the tensor bound by hand, output read in place.
void bare_run(const inf::Session& session, const char* const* names,
              const std::vector<std::vector<std::int64_t>>& shapes,
              const std::vector<std::pair<void*, std::size_t>>& buffers, ONNXTensorElementDataType type,
              const char* output) {
    const OrtApi& api = session.api();
    std::vector<OrtValue*> values(buffers.size(), nullptr);
    for (std::size_t i = 0; i < buffers.size(); ++i)
        check(api.CreateTensorWithDataAsOrtValue(session.process().cpu_memory, buffers[i].first,
                                                 buffers[i].second, shapes[i].data(), shapes[i].size(), type,
                                                 &values[i]),
              api);
    OrtValue* out = nullptr;
    check(api.Run(session.raw(), nullptr, names, values.data(), values.size(), &output, 1, &out), api);
    float* data = nullptr;
    check(api.GetTensorMutableData(out, reinterpret_cast<void**>(&data)), api);
    benchmark::DoNotOptimize(data);
    api.ReleaseValue(out);
    for (OrtValue* v : values) api.ReleaseValue(v);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `wrapped` and `bare` alternately each iteration and reports both medians and their ratio;
// `prepare` (untimed) runs before every wrapped run.
template <class Prepare, class Wrapped, class Bare>
void paired(benchmark::State& state, Prepare&& prepare, Wrapped&& wrapped, Bare&& bare) {
    for (int i = 0; i < 2; ++i) {  // warm the session's allocations and caches
        prepare();
        wrapped();
        bare();
    }
    std::vector<double> wrapped_ms;
    std::vector<double> bare_ms;
    bool wrapped_first = true;
    for (auto _ : state) {
        const auto time = [](auto&& f) {
            const auto start = Clock::now();
            f();
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        prepare();
        if (wrapped_first) {
            wrapped_ms.push_back(time(wrapped));
            bare_ms.push_back(time(bare));
        } else {
            bare_ms.push_back(time(bare));
            wrapped_ms.push_back(time(wrapped));
        }
        wrapped_first = !wrapped_first;
        state.SetIterationTime(wrapped_ms.back() / 1000.0);
    }
    const double w = median(wrapped_ms);
    const double b = median(bare_ms);
    state.counters["wrapped_ms"] = w;
    state.counters["bare_ms"] = b;
    state.counters["ratio"] = w / b;
}

void image_model(benchmark::State& state, const char* file, std::int64_t side) {
    auto session = inf::open_image_session({}, read_timing_model(file), inf::ExecutionProvider::Cpu);
    if (!session) die(inf::to_string(session.error()));
    const std::array<std::uint64_t, 4> shape{1, 3, static_cast<std::uint64_t>(side),
                                             static_cast<std::uint64_t>(side)};
    const std::vector<std::int64_t> bare_shape{1, 3, side, side};
    std::vector<float> pixels(static_cast<std::size_t>(3 * side * side));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i % 251) / 251.0F;
    std::vector<float> scratch = pixels;
    const char* names[] = {session->input_name.c_str()};

    // The wrapped run consumes its input, so a fresh copy is made before each, outside the timing.
    tamsel::imaging::ImageTensor next;
    paired(
        state,
        [&] {
            next = tamsel::imaging::ImageTensor{pixels, shape};
        },
        [&] {
            auto out = inf::run_image_session(*session, std::move(next));
            if (!out) die(inf::to_string(out.error()));
            benchmark::DoNotOptimize(out->data.data());
        },
        [&] {
            bare_run(session->session, names, {bare_shape},
                     {{scratch.data(), scratch.size() * sizeof(float)}}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
                     session->output_name.c_str());
        });
}

void BM_Detector(benchmark::State& state) { image_model(state, "yolov8n-nc18-320.onnx", 320); }
void BM_Vit(benchmark::State& state) { image_model(state, "vit-tiny-p16-384.onnx", 384); }

void BM_TextModel(benchmark::State& state) {
    const auto tokens = static_cast<std::size_t>(state.range(0));
    const auto bytes = read_timing_model("minilm-l6-h384-int8.onnx");
    auto session = inf::open_text_session({}, inf::text_manifest(), bytes, inf::ExecutionProvider::Cpu);
    if (!session) die(inf::to_string(session.error()));
    std::vector<std::int64_t> ids(tokens), mask(tokens, 1), types(tokens, 0);
    for (std::size_t i = 0; i < tokens; ++i) ids[i] = static_cast<std::int64_t>((i * 7919 + 101) % 30522);
    const auto inputs = *inf::make_text_inputs(ids, mask, types);
    const std::vector<std::vector<std::int64_t>> shapes(3, {1, static_cast<std::int64_t>(tokens)});
    const char* names[] = {"input_ids", "attention_mask", "token_type_ids"};
    const std::vector<std::pair<void*, std::size_t>> buffers{{ids.data(), tokens * sizeof(std::int64_t)},
                                                             {mask.data(), tokens * sizeof(std::int64_t)},
                                                             {types.data(), tokens * sizeof(std::int64_t)}};
    paired(
        state, [] {},
        [&] {
            auto out = inf::run_text_session(*session, inputs);
            if (!out) die(inf::to_string(out.error()));
            benchmark::DoNotOptimize(out->data.data());
        },
        [&] {
            bare_run(session->session, names, shapes, buffers, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64,
                     session->output_name.c_str());
        });
}

}  // namespace

BENCHMARK(BM_Detector)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vit)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextModel)->Arg(128)->Arg(16)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) { return tamsel::bench::run_with_ratios(argc, argv, {}); }
