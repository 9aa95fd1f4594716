// A 300 MiB installer: file_sha256_matches against SHA-256 of the same bytes in memory, and
// download_installer from the loopback feed against a bare GET of the HTTP client that discards the body.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "feed.hpp"
#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/net/http.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/update/fetch.hpp"

namespace {

namespace fs = std::filesystem;
namespace up = tamsel::update;

// Times hashing and downloading one 300 MiB file (300 * 1,048,576 = 314,572,800 bytes), each
// against a simpler baseline. The fixture makes the bytes once and puts them in memory, in a file
// and on the feed, with an offer whose size and digest match. The benchmarks share that fixture,
// and main prints the two ratios from the same run.
constexpr std::size_t kSize = 314572800;
constexpr std::string_view kPath = "/release/tamsel-0.2.0-x64.msi";

struct Fixture {
    Fixture()
        : engine(up::engine_new(up::release_client_new(feed.origin(), feed.ca_file()), {},
                                folder.path() / "updates", up::Version{0, 1, 2},
                                up::PlatformChoice::WindowsX64)) {
        bytes.resize(kSize);
        // A fixed seed and wrapping 32-bit arithmetic give the same bytes on every run. The top
        // byte is taken because the low bits of such a generator repeat after short periods.
        std::uint32_t state = 12345;
        for (char& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(state >> 24);
        }
        sha256 = tamsel::domain::sha256_to_hex(tamsel::domain::sha256_of(bytes));
        feed.serve_file(std::string(kPath), bytes);
        hashed = folder.path() / "hashed.bin";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a benchmark opens the file.
        std::ofstream(hashed, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The offered version 0.2.0 is above the 0.1.2 that the engine was given.
        offer = up::Offer{.url = feed.origin() + std::string(kPath),
                          .sha256 = sha256,
                          .notes = std::nullopt,
                          .size = kSize,
                          .version = up::Version{0, 2, 0},
                          .forced = false};
    }

    // The order matters: members are initialized as declared, and the engine's initializer uses
    // both folder and feed.
    tamsel::platform::testing::TempFolder folder;
    up::testing::Feed feed;
    up::UpdateEngine engine;
    std::string bytes;
    std::string sha256;
    fs::path hashed;
    up::Offer offer;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Sha256InMemory(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(tamsel::domain::sha256_of(f.bytes));
}

void BM_FileSha256Matches(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const auto matches = up::file_sha256_matches(f.hashed, f.sha256, kSize);
        // An empty result means the check itself failed, a false one that the file differs; both
        // stop the benchmark with an error.
        if (!matches || !*matches) state.SkipWithError("the file did not match");
    }
}

void BM_BareClientGet(benchmark::State& state) {
    Fixture& f = fixture();
    tamsel::net::ClientOptions options;
    options.ca_file = f.feed.ca_file();
    auto client = tamsel::net::make_curl_client(std::move(options));
    if (!client) {
        state.SkipWithError("no HTTP client");
        return;
    }
    const std::string url = f.feed.origin() + std::string(kPath);
    for (auto _ : state) {
        auto opened = (*client)->open(tamsel::net::Request{.url = url});
        if (!opened) {
            state.SkipWithError("the GET failed");
            break;
        }
        for (;;) {
            // An empty piece marks the end of the body. The pieces are dropped, so only the
            // transfer is timed.
            auto piece = (*opened)->next_piece();
            if (!piece) state.SkipWithError("the GET failed");
            if (!piece || piece->empty()) break;
        }
    }
}

void BM_DownloadInstaller(benchmark::State& state) {
    Fixture& f = fixture();
    const up::MayContinue always = [] { return true; };
    for (auto _ : state) {
        // Each download starts without the engine's folder, and the time to delete the last one is
        // not counted.
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(f.engine.folder, ignored);
        state.ResumeTiming();
        const auto staged = up::download_installer(f.engine, f.offer, always);
        if (!staged) state.SkipWithError("the download failed");
    }
}

}  // namespace

// UseRealTime bases the figures on wall-clock time, which covers waiting for the feed, and adds
// /real_time to the benchmark's name.
BENCHMARK(BM_Sha256InMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileSha256Matches)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareClientGet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadInstaller)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // The names must include the /real_time suffix, or the reporter finds no times and leaves the
    // line out. The limits are printed as aims and do not change the exit code.
    const std::vector<tamsel::bench::Ratio> ratios{
        {"file_sha256_matches of 300 MiB / SHA-256 of the bytes in memory", "BM_FileSha256Matches/real_time",
         "BM_Sha256InMemory/real_time", 1.15},
        {"download_installer of 300 MiB / bare client GET discarding the body",
         "BM_DownloadInstaller/real_time", "BM_BareClientGet/real_time", 1.3},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
