// The decision body with instant model ports over a real store file: the first classify of an image
// (decode, hash, marks, overrides, the cascade, the record and the ticket) against decoding and
// hashing the same image alone, and a repeat of an image already decided (reuse), at 1 and 16
// threads; then the same two end to end through the service's classify route over loopback (guard,
// bearer check, multipart upload, admission, the body), 1 and 16 clients. The repeats report their
// 95th-percentile latency; the first classify its ratio to the baseline, measured in the same run.
//
//   bench_api_decision [Google Benchmark flags]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "decision_fixture.hpp"
#include "http_client.hpp"
#include "tamsel/api/routes.hpp"
#include "tamsel/api/server.hpp"
#include "tamsel/api/service_bodies.hpp"
#include "tamsel/api/sessions.hpp"
#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/platform/random.hpp"
#include "tamsel/store/sessions.hpp"

namespace {

using namespace tamsel;
using api::testing::DecisionFixture;

constexpr std::uint32_t k_side = 384;
constexpr std::size_t k_distinct = 2048;

std::string image_with(std::uint32_t variant) {
    return api::testing::grey_png(k_side, k_side, [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t v = (x * 7 + y * 13 + (x / 32) * (y / 32) * 11) & 0xff;
        return static_cast<std::uint8_t>(x == 0 && y == 0 ? variant & 0xff
                                                          : (y == 0 && x == 1 ? (variant >> 8) & 0xff : v));
    });
}

const std::vector<std::string>& images() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (std::uint32_t i = 0; i < k_distinct; ++i) out.push_back(image_with(i));
        return out;
    }();
    return all;
}

DecisionFixture& fixture() {
    static DecisionFixture f;
    return f;
}

void BM_DecodeAndSha256(benchmark::State& state) {
    const std::string& image = images()[0];
    for (auto _ : state) {
        auto decoded = imaging::decode_image(
            std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()),
            api::decision_decode_limits());
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(protocol::protocol_sha256_hex(image));
    }
}
BENCHMARK(BM_DecodeAndSha256)->UseRealTime();

std::atomic<std::size_t> g_next_first{1};

void BM_ClassifyFirst(benchmark::State& state) {
    DecisionFixture& f = fixture();
    for (auto _ : state) {
        const std::string& image = images()[g_next_first.fetch_add(1) % k_distinct];
        auto outcome = api::decide(
            *f.service, api::testing::classify_request(image, "https://cdn.example.net/first.png"));
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_ClassifyFirst)->Iterations(256)->UseRealTime()->Threads(1);
BENCHMARK(BM_ClassifyFirst)->Iterations(48)->UseRealTime()->Threads(16);

void BM_ClassifyRepeat(benchmark::State& state) {
    DecisionFixture& f = fixture();
    const api::ClassifyRequest request =
        api::testing::classify_request(images()[0], "https://cdn.example.net/repeat.png");
    if (state.thread_index() == 0) (void)api::decide(*f.service, request);
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto outcome = api::decide(*f.service, request);
        benchmark::DoNotOptimize(outcome);
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty())
        state.counters["p95_ms"] =
            benchmark::Counter(latencies[latencies.size() * 95 / 100], benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_ClassifyRepeat)->UseRealTime()->Threads(1);
BENCHMARK(BM_ClassifyRepeat)->UseRealTime()->Threads(16);

constexpr std::string_view k_token = "bench-session-token";
constexpr std::string_view k_boundary = "bench-boundary";

// The service over its own fixture, listening on loopback with one paired session.
struct Loopback {
    DecisionFixture f;
    api::ServiceHandle handle;
    api::HttpThread thread;

    Loopback() {
        handle.state = api::make_service_state(
            std::make_shared<api::DecisionBodies>(f.service, api::BodyHooks{}), 4, 32, f.clock);
        handle.state->sessions = std::make_shared<api::SessionServices>(
            api::SessionServices{f.store, f.faults, f.clock, platform::system_random(),
                                 std::make_shared<api::PairingCodes>(f.clock, platform::system_random())});
        handle.routes = api::service_routes();
        store::NewExtensionSession session;
        session.installation_id = "bench";
        session.token_sha256 = store::sha256_hex_of_token(k_token);
        session.browser_name = "Chromium";
        session.extension_version = "0.1.0";
        session.protocol_version = 1;
        (void)store::pair_extension_session(*f.store, session);
        thread = std::move(api::spawn_http_thread(handle, api::SocketAddress{"127.0.0.1", 0, false})).value();
    }
    ~Loopback() { api::stop_http_thread(thread); }

    int classify(const std::string& image, const std::string& media_url) const {
        const std::string metadata =
            R"({"protocol_version":1,"media_url":")" + media_url +
            R"(","page_url":"https://pages.example.org/","image_sha256":")" +
            protocol::protocol_sha256_hex(image) +
            R"(","payload":"original","context":{"title":"","description":"","nearby_text":"","alt_text":"",)"
            R"("hashtags":[]},"candidates":{"link_hrefs":[],"embed_urls":[],"redirect_targets":[],)"
            R"("destination_hints":[]}})";
        const std::string delimiter = "--" + std::string(k_boundary);
        std::string body = delimiter + "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" +
                           metadata + "\r\n" + delimiter +
                           "\r\nContent-Disposition: form-data; name=\"image\"\r\n\r\n" + image + "\r\n" +
                           delimiter + "--\r\n";
        return post(body);
    }

    // One kept-alive connection per client thread, as a browser keeps one to the service.
    int post(const std::string& body) const {
        thread_local const std::shared_ptr<net::HttpClient> kept = api::testing::kept_connection();
        const api::testing::Request request{
            "POST",
            "/v1/classify",
            {"Authorization: Bearer " + std::string(k_token),
             "Content-Type: multipart/form-data; boundary=" + std::string(k_boundary)},
            body};
        const api::testing::Reply reply = api::testing::send_on(*kept, thread.address.port, request);
        if (reply.status == 0) std::fprintf(stderr, "classify over loopback failed\n");
        return static_cast<int>(reply.status);
    }
};

Loopback& loopback() {
    static Loopback service;
    return service;
}

void BM_LoopbackFirst(benchmark::State& state) {
    Loopback& service = loopback();
    for (auto _ : state) {
        const std::string& image = images()[g_next_first.fetch_add(1) % k_distinct];
        if (const int status = service.classify(image, "https://cdn.example.net/loop-first.png");
            status != 200) {
            state.SkipWithError(("answered " + std::to_string(status)).c_str());
            break;
        }
    }
}
BENCHMARK(BM_LoopbackFirst)->Iterations(256)->UseRealTime()->Threads(1);
BENCHMARK(BM_LoopbackFirst)->Iterations(32)->UseRealTime()->Threads(16);

void BM_LoopbackRepeat(benchmark::State& state) {
    Loopback& service = loopback();
    const std::string& image = images()[1];
    if (state.thread_index() == 0) (void)service.classify(image, "https://cdn.example.net/loop-repeat.png");
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (const int status = service.classify(image, "https://cdn.example.net/loop-repeat.png");
            status != 200) {
            state.SkipWithError(("answered " + std::to_string(status)).c_str());
            break;
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty())
        state.counters["p95_ms"] =
            benchmark::Counter(latencies[latencies.size() * 95 / 100], benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_LoopbackRepeat)->UseRealTime()->Threads(1);
BENCHMARK(BM_LoopbackRepeat)->UseRealTime()->Threads(16);

}  // namespace

int main(int argc, char** argv) {
    (void)images();  // made before any timing starts
    const bench::Ratio ratios[] = {
        {"first classify (1 thread) vs decode + SHA-256",
         "BM_ClassifyFirst/iterations:256/real_time/threads:1", "BM_DecodeAndSha256/real_time", 1.5},
    };
    return bench::run_with_ratios(argc, argv, ratios);
}
