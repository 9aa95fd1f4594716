// What running an image model in tamsel-inference-host costs over running it in process: each
// image timing stand-in runs through a remote session (the tensor framed, written to the host's
// pipe, run there, the output framed back) and, in the same loop, through an in-process session on
// the same model and options. Pairs alternate which goes first; reported are both medians, their
// ratio and the overhead in milliseconds per image (goal: under 1 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/inference/host_client.hpp"
#include "tamsel/inference/manifest_source.hpp"
#include "tamsel/inference/sessions.hpp"
#include "timing_models.hpp"

namespace {

namespace inf = tamsel::inference;
using Clock = std::chrono::steady_clock;

using tamsel::inference::testing::read_timing_model;

// Since it never returns, callers can use a result right after checking it. It ends the whole
// program, not just the current benchmark.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// The failure comes either from the client side or as an error reply from the host. std::get
// throws if the variant ever holds a third kind.
std::string text_of(const inf::RemoteFailure& failure) {
    if (const auto* error = std::get_if<inf::HostClientError>(&failure)) return error->message;
    return std::get<inf::response::ErrorReply>(failure).message;
}

// Sorts its own copy, so the caller's samples stay in order. For an even count it takes the upper
// of the two middle values: {1, 2, 3, 4} gives 3. The list must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Opens the same verified model twice, once through the host and once in this process, then times
// both on identical input within each iteration. Drift in machine speed therefore hits both sides
// alike.
void image_model(benchmark::State& state, inf::ImageModel model, const char* file, std::uint64_t side) {
    const char* library = std::getenv("TAMSEL_ORT_DYLIB");
    if (library == nullptr) die("set TAMSEL_ORT_DYLIB to the ONNX Runtime library");
    // Passed to the host and to the local session alike; different thread counts would show up as
    // false pipe overhead.
    constexpr std::uint32_t kThreads = 1;
    inf::HostClient client(
        inf::HostClientConfig{.program = TAMSEL_TIMING_HOST_PROGRAM,
                              .fixed_args = {"--dylib", library, "--intra-threads", std::to_string(kThreads)},
                              .clock = nullptr,
                              .timeouts = {}});
    auto bytes = read_timing_model(file);
    // The manifest is first pinned to the bytes just read, so the verification is made against the
    // timing model and not the product's model file.
    auto verified = inf::verify_model_bytes(inf::pinned_to(inf::image_manifest(model), bytes), bytes);
    if (!verified) die(inf::to_string(verified.error()));
    auto remote = client.open_image_session(*verified, inf::ExecutionProvider::Cpu);
    if (!remote) die(text_of(remote.error()));
    auto local = inf::build_image_session(*verified, inf::ExecutionProvider::Cpu,
                                          inf::RuntimeOptions{.library = library, .intra_threads = kThreads});
    if (!local) die(inf::to_string(local.error()));

    // One image, three channels, side by side pixels. The product must equal the length of the
    // pixel vector.
    const std::array<std::uint64_t, 4> dims{1, 3, side, side};
    std::vector<float> pixels(3 * side * side);
    // A repeating ramp in the range 0 to just under 1: element 250 is about 0.996 and element 251
    // is 0 again.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i % 251) / 251.0F;

    // Both take their input by value; the copy is made outside the timing for each.
    const auto pipe_run = [&](std::vector<float> input) {
        // The vector is moved into the tensor, so no pixel copy is added here to the cost of the
        // run.
        auto out = remote->run(tamsel::imaging::ImageTensor{std::move(input), dims});
        if (!out) die(text_of(out.error()));
        benchmark::DoNotOptimize(out->data.data());
    };
    const auto local_run = [&](std::vector<float> input) {
        auto out = inf::run_image_session(*local, tamsel::imaging::ImageTensor{std::move(input), dims});
        if (!out) die(inf::to_string(out.error()));
        benchmark::DoNotOptimize(out->data.data());
    };
    // Two untimed runs on each side keep first-run costs, such as lazy allocations, out of the
    // samples.
    for (int i = 0; i < 2; ++i) {
        pipe_run(pixels);
        local_run(pixels);
    }
    std::vector<double> pipe_ms;
    std::vector<double> local_ms;
    bool pipe_first = true;
    for (auto _ : state) {
        // Copies the pixels before reading the clock, because the run consumes its input. The time
        // covers the run and the release of its output.
        const auto time = [&](auto& run) {
            std::vector<float> input = pixels;
            const auto start = Clock::now();
            run(std::move(input));
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        // Alternating the order keeps either side from always profiting from caches the other has
        // just warmed.
        if (pipe_first) {
            pipe_ms.push_back(time(pipe_run));
            local_ms.push_back(time(local_run));
        } else {
            local_ms.push_back(time(local_run));
            pipe_ms.push_back(time(pipe_run));
        }
        pipe_first = !pipe_first;
        // Only the pipe run becomes the benchmark's reported time, converted from milliseconds to
        // seconds. The in-process run appears in the counters alone.
        state.SetIterationTime(pipe_ms.back() / 1000.0);
    }
    const double p = median(pipe_ms);
    const double l = median(local_ms);
    state.counters["pipe_ms"] = p;
    state.counters["in_process_ms"] = l;
    // With medians of 10.5 ms and 10 ms the ratio is 1.05 and the overhead 0.5 ms.
    state.counters["ratio"] = p / l;
    state.counters["overhead_ms"] = p - l;
}

void BM_NudeNetThroughHost(benchmark::State& state) {
    // The side must fit the model's input; 320 makes a tensor of 3 * 320 * 320 = 307200 floats.
    image_model(state, inf::ImageModel::NudeNet, "yolov8n-nc18-320.onnx", 320);
}
void BM_MarqoThroughHost(benchmark::State& state) {
    image_model(state, inf::ImageModel::Marqo, "vit-tiny-p16-384.onnx", 384);
}

// The transport alone: a full-size Marqo tensor to the host and its immediate answer (the handle is
// not open, so nothing runs), against encoding and decoding the same request in process.
void BM_TransportOfOneTensor(benchmark::State& state) {
    const char* library = std::getenv("TAMSEL_ORT_DYLIB");
    inf::HostClient client(inf::HostClientConfig{.program = TAMSEL_TIMING_HOST_PROGRAM,
                                                 .fixed_args = {"--dylib", library != nullptr ? library : ""},
                                                 .clock = nullptr,
                                                 .timeouts = {}});
    // The host is started before the loop, so its start-up is not part of any sample.
    auto host = client.ensure_host();
    if (!host) die(host.error().message);
    // The tensor has 3 * 384 * 384 = 442368 floats, about 1.77 MB, and travels in full although it
    // is never run.
    const inf::request::RunImage run{999, {std::vector<float>(3 * 384 * 384, 0.25F), {1, 3, 384, 384}}};
    std::vector<double> pipe_ms;
    std::vector<double> codec_ms;
    for (auto _ : state) {
        auto start = Clock::now();
        auto answer = (*host)->request(run, std::chrono::seconds(30));
        // The error reply is the expected answer here. A success would mean that something ran,
        // and the time would no longer be that of the transport alone.
        if (!answer || !std::holds_alternative<inf::response::ErrorReply>(*answer))
            die("the host did not answer");
        pipe_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The clock restarts for the codec, so the pipe time and the codec time of one iteration
        // do not overlap.
        start = Clock::now();
        auto body = inf::encode_request(run);
        auto back = inf::decode_request(*body);
        benchmark::DoNotOptimize(back);
        codec_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        state.SetIterationTime(pipe_ms.back() / 1000.0);
    }
    state.counters["pipe_ms"] = median(pipe_ms);
    state.counters["codec_ms"] = median(codec_ms);
    state.counters["ratio"] = median(pipe_ms) / median(codec_ms);
}

}  // namespace

// Manual time makes the framework report what SetIterationTime was given. The fixed counts set the
// number of samples behind each median: 200, 60 and 30.
BENCHMARK(BM_TransportOfOneTensor)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NudeNetThroughHost)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarqoThroughHost)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
// No ratios are passed because each benchmark already computes its own from paired samples and
// reports it as a counter.
int main(int argc, char** argv) { return tamsel::bench::run_with_ratios(argc, argv, {}); }
