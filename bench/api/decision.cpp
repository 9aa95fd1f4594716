// The decision body with instant model ports over a real store file: the first classify of an image
// (decode, hash, marks, overrides, the cascade, the record and the ticket) against decoding and
// hashing the same image alone, and a repeat of an image already decided (reuse), at 1 and 16
// threads; then the same two end to end through the service's classify route over loopback (guard,
// bearer check, multipart upload, admission, the body), 1 and 16 clients. The repeats report their
// 95th-percentile latency; the first classify its ratio to the baseline, measured in the same run.
// The repeat over loopback at one client is also set against the same server's lease route (a
// trivial authenticated GET) at one client: the ratio of their 95th percentiles is printed last.
//
//   bench_api_decision [Google Benchmark flags]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include "decision_fixture.hpp"
#include "http_client.hpp"
#include "tamsel/api/routes.hpp"
#include "tamsel/api/server.hpp"
#include "tamsel/api/service_bodies.hpp"
#include "tamsel/api/sessions.hpp"
#include "tamsel/bench/process_setup.hpp"
#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/platform/random.hpp"
#include "tamsel/store/sessions.hpp"

namespace {

using namespace tamsel;
using decision::testing::DecisionFixture;

constexpr std::uint32_t k_side = 384;
// Has to exceed the number of images the first-classify benchmarks draw, or they would meet images
// already decided.
constexpr std::size_t k_distinct = 2048;

// Makes a grey image whose first two pixels carry the low 16 bits of the variant, over a pattern
// shared by all variants. Variant 258 (0x0102) sets pixel (0,0) to 2 and pixel (1,0) to 1, so
// variants below 65,536 all differ. Elsewhere the pattern holds: at (33,40) it is 231 + 520 + 11 =
// 762, which leaves 250 in the low byte.
std::string image_with(std::uint32_t variant) {
    return decision::testing::grey_png(k_side, k_side, [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t v = (x * 7 + y * 13 + (x / 32) * (y / 32) * 11) & 0xff;
        return static_cast<std::uint8_t>(x == 0 && y == 0 ? variant & 0xff
                                                          : (y == 0 && x == 1 ? (variant >> 8) & 0xff : v));
    });
}

// Built once on the first call and kept until the program ends, so the references the benchmarks
// take stay valid on every thread.
const std::vector<std::string>& images() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (std::uint32_t i = 0; i < k_distinct; ++i) out.push_back(image_with(i));
        return out;
    }();
    return all;
}

// Shared by the in-process benchmarks, so decisions made in one run are still there in the next.
// The loopback service has a fixture of its own and sees none of them.
DecisionFixture& fixture() {
    static DecisionFixture f;
    return f;
}

// The baseline of the first-classify ratio. One image is enough, since all variants have the same
// dimensions and nearly the same content.
void BM_DecodeAndSha256(benchmark::State& state) {
    const std::string& image = images()[0];
    for (auto _ : state) {
        auto decoded = imaging::decode_image(
            std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()),
            decision::decision_decode_limits());
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(protocol::protocol_sha256_hex(image));
    }
}
BENCHMARK(BM_DecodeAndSha256)->UseRealTime();

// Shared by both first-classify benchmarks, so that no two iterations draw the same image until
// the index wraps. It starts at 1 because image 0 belongs to the baseline and the in-process
// repeat.
std::atomic<std::size_t> g_next_first{1};

void BM_ClassifyFirst(benchmark::State& state) {
    DecisionFixture& f = fixture();
    for (auto _ : state) {
        const std::string& image = images()[g_next_first.fetch_add(1) % k_distinct];
        auto outcome = decision::decide(
            *f.service, decision::testing::classify_request(image, "https://cdn.example.net/first.png"));
        benchmark::DoNotOptimize(outcome);
    }
}
// The iteration counts are fixed because each iteration uses up an image. They apply per thread:
// these two runs draw 256 + 48 * 16 = 1,024 images.
BENCHMARK(BM_ClassifyFirst)->Iterations(256)->UseRealTime()->Threads(1);
BENCHMARK(BM_ClassifyFirst)->Iterations(48)->UseRealTime()->Threads(16);

void BM_ClassifyRepeat(benchmark::State& state) {
    DecisionFixture& f = fixture();
    const decision::ClassifyRequest request =
        decision::testing::classify_request(images()[0], "https://cdn.example.net/repeat.png");
    // Thread 0 decides the image once, untimed. The threads wait for each other where the timed
    // loop begins, so none of them measures a repeat before this first decision is done.
    if (state.thread_index() == 0) (void)decision::decide(*f.service, request);
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto outcome = decision::decide(*f.service, request);
        benchmark::DoNotOptimize(outcome);
        // Storing the value falls outside the latency just taken, though it does count towards the
        // benchmark's own time.
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(latencies.begin(), latencies.end());
    // With 200 latencies the index is 190, the 191st smallest; it stays below the size for any
    // count above zero. Counters are summed over the threads and then divided by their number, so
    // the result is the mean of the threads' percentiles, not the percentile of all requests
    // together.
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

    // The sessions, the routes and the paired session are all in place before the HTTP thread is
    // started, so even the first request finds them.
    Loopback() {
        handle.state = api::make_service_state(
            std::make_shared<api::DecisionBodies>(f.service, api::BodyHooks{}), 4, 32, f.clock);
        handle.state->sessions = std::make_shared<api::SessionServices>(
            api::SessionServices{f.store, f.faults, f.clock, platform::system_random(),
                                 std::make_shared<api::PairingCodes>(f.clock, platform::system_random())});
        handle.routes = api::service_routes();
        store::NewExtensionSession session;
        session.installation_id = "bench";
        // The store gets only the hash of the token, while requests send the token itself; both
        // come from the same constant and must stay in step.
        session.token_sha256 = store::sha256_hex_of_token(k_token);
        session.browser_name = "Chromium";
        session.extension_version = "0.1.0";
        session.protocol_version = 1;
        (void)store::pair_extension_session(*f.store, session);
        thread = std::move(api::spawn_http_thread(handle, api::SocketAddress{"127.0.0.1", 0, false})).value();
    }
    // Runs before the members are destroyed, so the server stops while the fixture and the state
    // it answers from still exist.
    ~Loopback() { api::stop_http_thread(thread); }

    // Sends one image as a browser would, in a form with a JSON part and an image part. The URL is
    // pasted into the JSON as it is, so it must need no escaping. Hashing the image and building
    // the body happen here, on the client's side, and so count in the latencies the callers
    // measure.
    int classify(const std::string& image, const std::string& media_url) const {
        const std::string metadata =
            R"({"protocol_version":1,"media_url":")" + media_url +
            R"(","page_url":"https://pages.example.org/","image_sha256":")" +
            protocol::protocol_sha256_hex(image) +
            R"(","payload":"original","context":{"title":"","description":"","nearby_text":"","alt_text":"",)"
            R"("hashtags":[]},"candidates":{"link_hrefs":[],"embed_urls":[],"redirect_targets":[],)"
            R"("destination_hints":[]}})";
        // In the body the boundary has two dashes in front, and two more behind it at the very
        // end; the Content-Type header names it without any. All three forms must come from the
        // same constant.
        const std::string delimiter = "--" + std::string(k_boundary);
        std::string body = delimiter + "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" +
                           metadata + "\r\n" + delimiter +
                           "\r\nContent-Disposition: form-data; name=\"image\"\r\n\r\n" + image + "\r\n" +
                           delimiter + "--\r\n";
        return post(body);
    }

    // One kept-alive connection per client thread, as a browser keeps one to the service.
    int post(const std::string& body) const { return perform("/v1/classify", &body); }
    int lease() const { return perform("/v1/extension/lease", nullptr); }

    // A null body makes a GET without a content type, any other a multipart POST. The connection
    // is per thread, so clients do not share one.
    int perform(const std::string& path, const std::string* body) const {
        thread_local const std::shared_ptr<net::HttpClient> kept = api::testing::kept_connection();
        api::testing::Request request{body ? "POST" : "GET", path, {"Authorization: Bearer " + std::string(k_token)}, {}};
        if (body) {
            request.headers.push_back("Content-Type: multipart/form-data; boundary=" + std::string(k_boundary));
            request.body = *body;
        }
        const api::testing::Reply reply = api::testing::send_on(*kept, thread.address.port, request);
        // Status 0 means that no answer came. It is passed on like any other status, and the
        // benchmarks stop on whatever is not 200.
        if (reply.status == 0) std::fprintf(stderr, "%s over loopback failed\n", path.c_str());
        return static_cast<int>(reply.status);
    }
};

// The server starts on the first call, which each benchmark makes before its timed loop, and stops
// when the program ends.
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
            // Marking the run as failed does not end a range-based loop, so the break is needed as
            // well.
            state.SkipWithError(("answered " + std::to_string(status)).c_str());
            break;
        }
    }
}
BENCHMARK(BM_LoopbackFirst)->Iterations(256)->UseRealTime()->Threads(1);
// The loopback runs draw 256 + 32 * 16 = 768 images, which with the 1,024 of the in-process runs
// makes 1,792, below the 2,048 available. Larger counts or repeated runs need more images.
BENCHMARK(BM_LoopbackFirst)->Iterations(32)->UseRealTime()->Threads(16);

// The 95th percentiles of the one-client loopback runs, for their ratio after the run.
std::mutex g_p95_mutex;
std::map<std::string, double> g_p95;

// Sorts the caller's latencies in place. An empty list, as after a failure on the first request,
// gives 0.
double p95_of(std::vector<double>& latencies) {
    std::sort(latencies.begin(), latencies.end());
    return latencies.empty() ? 0 : latencies[latencies.size() * 95 / 100];
}

// Runs with more threads are left out, or the 16-client repeat would replace the one-client value.
// The framework may call a benchmark several times while it settles the iteration count; each call
// overwrites the value, so the last one stays.
void keep_p95(const benchmark::State& state, const std::string& name, double p95) {
    if (state.threads() != 1) return;
    std::lock_guard lock(g_p95_mutex);
    g_p95[name] = p95;
}

void BM_LoopbackLease(benchmark::State& state) {
    Loopback& service = loopback();
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (const int status = service.lease(); status != 200) {
            state.SkipWithError(("answered " + std::to_string(status)).c_str());
            break;
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double p95 = p95_of(latencies);
    state.counters["p95_ms"] = benchmark::Counter(p95, benchmark::Counter::kAvgThreads);
    keep_p95(state, "lease", p95);
}
BENCHMARK(BM_LoopbackLease)->UseRealTime()->Threads(1);

void BM_LoopbackRepeat(benchmark::State& state) {
    Loopback& service = loopback();
    const std::string& image = images()[1];
    // The answer is not looked at here: if the service refuses the request, the timed loop meets
    // the same refusal and reports it.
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
    const double p95 = p95_of(latencies);
    state.counters["p95_ms"] = benchmark::Counter(p95, benchmark::Counter::kAvgThreads);
    keep_p95(state, "repeat", p95);
}
BENCHMARK(BM_LoopbackRepeat)->UseRealTime()->Threads(1);
BENCHMARK(BM_LoopbackRepeat)->UseRealTime()->Threads(16);

}  // namespace

int main(int argc, char** argv) {
    bench::set_up_process();
    (void)images();  // made before any timing starts
    // The names must match the registered ones exactly, including the parts that the iteration
    // count, the real-time setting and the thread count add. Changing a registration above means
    // changing its name here.
    const bench::Ratio ratios[] = {
        {"first classify (1 thread) vs decode + SHA-256",
         "BM_ClassifyFirst/iterations:256/real_time/threads:1", "BM_DecodeAndSha256/real_time", 1.5},
    };
    const int status = bench::run_with_ratios(argc, argv, ratios);
    std::lock_guard lock(g_p95_mutex);
    // A benchmark filter can leave out either run, and a failed lease run may have kept 0; then
    // there is no ratio to print. The printed ratio does not affect the exit code.
    if (g_p95.contains("lease") && g_p95.contains("repeat") && g_p95["lease"] > 0)
        std::printf(
            "repeat over loopback (1 client, from reuse) p95 %.3f ms vs lease route p95 %.3f ms: "
            "%.2fx (aim at most 1.5x)\n",
            g_p95["repeat"], g_p95["lease"], g_p95["repeat"] / g_p95["lease"]);
    return status;
}
