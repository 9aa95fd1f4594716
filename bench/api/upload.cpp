// The upload path's own costs, without the network: an image body through the multipart splitter
// and the upload collector against copying the same bytes from the socket buffer into one buffer,
// in the same 64 KiB reads, for a 1 MB and a 12 MB image (aim: at most 1.3 times the copy); and the
// bearer check of one request (token extraction and the keyed, constant-time lookup in a real store
// file) with 1 and with 1,000 paired sessions (aim: flat). Prints the ratios after the run.
//
//   bench_api_upload [Google Benchmark flags]

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "tamsel/api/multipart.hpp"
#include "tamsel/api/sessions.hpp"
#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/fake_ids.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace {

using namespace tamsel;

constexpr std::size_t k_read = 64 * 1024;
constexpr std::string_view k_boundary = "----tamsel-bench-boundary";

std::string upload_body(std::size_t image_bytes) {
    std::string image(image_bytes, '\0');
    std::uint32_t state = 12345;
    for (char& c : image) {
        state = state * 1'103'515'245u + 12'345u;
        c = static_cast<char>(state >> 24);  // bytes of every value, CR and LF among them
    }
    const std::string head = "--" + std::string(k_boundary) + "\r\nContent-Disposition: form-data; name=\"";
    return head + "metadata\"\r\n\r\n{\"protocol_version\":1}\r\n" + head + "image\"\r\n\r\n" + image +
           "\r\n--" + std::string(k_boundary) + "--\r\n";
}

void BM_CopyFromSocketBuffer(benchmark::State& state) {
    const std::string body = upload_body(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string kept;
        for (std::size_t at = 0; at < body.size(); at += k_read)
            kept.append(std::string_view(body).substr(at, k_read));
        benchmark::DoNotOptimize(kept.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_SplitUpload(benchmark::State& state) {
    const std::string body = upload_body(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        api::MultipartSplitter splitter(k_boundary);
        api::UploadCollector collector;
        for (std::size_t at = 0; at < body.size(); at += k_read)
            if (!splitter.feed(std::string_view(body).substr(at, k_read), collector))
                state.SkipWithError("refused");
        if (!splitter.finish()) state.SkipWithError("unfinished");
        auto parts = collector.take();
        if (!parts || !parts->image) state.SkipWithError("no image");
        benchmark::DoNotOptimize(parts);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

BENCHMARK(BM_CopyFromSocketBuffer)->Arg(1 << 20)->Arg(12 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitUpload)->Arg(1 << 20)->Arg(12 << 20)->Unit(benchmark::kMicrosecond);

// A store with `count` paired sessions; the token of the last one is "token-{count - 1}".
struct PairedStore {
    explicit PairedStore(std::size_t count) {
        auto pool = store::open_store((folder.path() / "tamsel.sqlite3").string(), store::StoreOptions{});
        if (!pool) std::abort();
        auto clock = std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(1'800'000'000));
        services.store = std::make_shared<store::Store>(std::move(pool).value(), clock,
                                                        std::make_shared<platform::testing::SequentialIds>());
        services.faults = std::make_shared<decision::StoreFaults>(observe::PathValue{});
        services.clock = clock;
        for (std::size_t i = 0; i < count; ++i) {
            store::NewExtensionSession session;
            session.installation_id = fmt::format("installation-{}", i);
            session.token_sha256 = store::sha256_hex_of_token(fmt::format("token-{}", i));
            session.browser_name = "Firefox";
            session.extension_version = "0.1.0";
            session.protocol_version = 1;
            if (!store::pair_extension_session(*services.store, session)) std::abort();
        }
        header = fmt::format("Bearer token-{}", count - 1);
    }
    platform::testing::TempFolder folder;
    api::SessionServices services;
    std::string header;
};

void BM_BearerCheck(benchmark::State& state) {
    PairedStore paired(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto token = api::bearer_token(paired.header);
        auto session = api::session_for_token(paired.services, *token);
        if (!session) state.SkipWithError("not found");
        benchmark::DoNotOptimize(session);
    }
}

BENCHMARK(BM_BearerCheck)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

const std::array<bench::Ratio, 3> k_ratios = {{
    {"1 MB upload: splitter / copy", "BM_SplitUpload/1048576", "BM_CopyFromSocketBuffer/1048576", 1.3},
    {"12 MB upload: splitter / copy", "BM_SplitUpload/12582912", "BM_CopyFromSocketBuffer/12582912", 1.3},
    {"bearer check: 1,000 sessions / 1", "BM_BearerCheck/1000", "BM_BearerCheck/1", 1.5},
}};

}  // namespace

int main(int argc, char** argv) { return bench::run_with_ratios(argc, argv, k_ratios); }
