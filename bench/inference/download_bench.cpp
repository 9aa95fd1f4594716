// Model downloads from the loopback HTTPS server against the curl program writing the same file
// plus sha256sum, and checking an installed file by its fresh marker against hashing it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "artifact_server.hpp"
#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/inference/acquire.hpp"
#include "tamsel/inference/download.hpp"
#include "tamsel/inference/model_store.hpp"

namespace {

namespace fs = std::filesystem;
namespace inf = tamsel::inference;

constexpr std::size_t kModelSize = 22'527'617;  // the Marqo model's size
constexpr std::string_view kRevision = "b2d8f0c3abe6e05062288460ecf58e42ea690e84";

// Shared set-up: a made-up model file, a manifest that matches it, a server offering it and a
// store that downloads from that server. Members are destroyed in reverse order, so the store goes
// before the server, and the folder holding its files goes last.
struct Fixture {
    Fixture() {
        bytes.resize(kModelSize);
        // A linear congruential generator with a fixed seed, so the content and its digest are the
        // same in every run. The top byte is taken because the low bits of such a generator repeat
        // after short periods.
        std::uint32_t state = 12345;
        for (char& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(state >> 24);
        }
        // The digest is computed from the generated bytes, so the manifest describes what the
        // server really sends.
        const std::string hex = tamsel::domain::sha256_to_hex(tamsel::domain::sha256_of(bytes));
        manifest = inf::validate_model_manifest(inf::ModelManifestSpec{
                                                    .id = "marqo-nsfw-384",
                                                    .repo = "Marqo/nsfw-image-detection-384",
                                                    .revision = std::string(kRevision),
                                                    .file = "onnx/model.onnx",
                                                    .sha256 = hex,
                                                    .license = "bench",
                                                    .preprocessing_version = "bench",
                                                    .mapping_version = "bench",
                                                    .url = std::nullopt,
                                                    .size_bytes = kModelSize,
                                                    .input_shape = {1, 3, 384, 384},
                                                })
                       .value();
        // Built from the same repo, revision and file as the manifest; these have to change
        // together. The curl and streaming benchmarks append this path to the server's origin
        // themselves.
        path = fmt::format("/Marqo/nsfw-image-detection-384/resolve/{}/onnx/model.onnx", kRevision);
        server.serve_file(path, bytes);
        // Points the client at the local server instead of the public hub, and hands it the CA
        // file that curl also gets through --cacert.
        inf::DownloadConfig config;
        config.hub_origin = server.origin();
        store = std::make_unique<inf::ModelStore>(folder.path() / "models",
                                                  inf::DownloadClient(std::move(config), server.ca_file()));
    }

    tamsel::platform::testing::TempFolder folder;
    tamsel::inference::testing::ArtifactServer server;
    std::string bytes;
    std::optional<inf::ModelManifest> manifest;
    std::string path;
    std::unique_ptr<inf::ModelStore> store;
};

// Built on first use and shared by all benchmarks here, so whatever one of them leaves in the
// store is seen by the next.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_CurlThenSha256sum(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path out = f.folder.path() / "curl.bin";
    // With -f an HTTP error gives a failing exit status, and && lets sha256sum run only after a
    // complete download. One status thus covers both steps. The time includes starting the shell
    // and the two programs.
    const std::string command =
        fmt::format("curl -sf --cacert '{}' -o '{}' '{}{}' && sha256sum '{}' >/dev/null", f.server.ca_file(),
                    out.string(), f.server.origin(), f.path, out.string());
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl or sha256sum failed");
    }
    fs::remove(out);
}

// Reads, writes and hashes each block in a single pass, where the curl baseline reads the finished
// file a second time. Nothing is synced to disk in either.
void BM_OpenArtifactToDisk(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path out = f.folder.path() / "stream.bin";
    const inf::DownloadClient& client = f.store->client;
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (auto _ : state) {
        inf::OpenResult opened = inf::open_artifact(client, f.server.origin() + f.path, 0);
        // Any other alternative of the result means that no body arrived, and the benchmark stops.
        auto* stream = std::get_if<inf::open_result::Stream>(&opened);
        if (stream == nullptr) {
            state.SkipWithError("open_artifact failed");
            break;
        }
        // O_TRUNC empties the file left by the previous iteration, so each one writes the full
        // length again.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        tamsel::domain::Sha256Stream hash;
        for (;;) {
            const auto n = stream->body->read(buffer);
            // An error and the end of the body both leave the loop; a download cut short then
            // shows up as a wrong digest below.
            if (!n || *n == 0) break;
            if (::write(fd, buffer.data(), *n) != static_cast<ssize_t>(*n))
                state.SkipWithError("write failed");
            hash.update(std::span(buffer.data(), *n));
        }
        ::close(fd);
        if (hash.finish() != f.manifest->sha256) state.SkipWithError("wrong digest");
    }
    fs::remove(out);
}

void BM_AcquireImageModel(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Clearing the store is not timed, but it must happen before every iteration so that each
        // acquire starts without the installed file.
        state.PauseTiming();
        if (!inf::remove_model_files(*f.store, *f.manifest)) state.SkipWithError("cannot clear the store");
        state.ResumeTiming();
        const auto acquired = inf::acquire_image_model(*f.store, *f.manifest, inf::cancel_flag_new(), {});
        // The outer check catches a failed call, the inner one a call that returned without an
        // acquired model.
        if (!acquired || !*acquired) state.SkipWithError("acquire failed");
    }
}

// Makes the two benchmarks of an installed file independent of run order and of
// --benchmark_filter: the file is downloaded only if an earlier benchmark has not left it in
// place. There is no benchmark state to report to here, so a failure aborts.
void install_once(Fixture& f) {
    if (!*inf::is_installed(*f.store, *f.manifest)) {
        if (!inf::acquire_image_model(*f.store, *f.manifest, inf::cancel_flag_new(), {})) std::abort();
    }
}

void BM_VerifyWithFreshMarker(benchmark::State& state) {
    Fixture& f = fixture();
    install_once(f);
    for (auto _ : state) {
        const auto verified = inf::verify_installed_file(*f.store, *f.manifest);
        // If the file was hashed after all, the time would measure the very work the marker is
        // meant to spare, so this counts as an error.
        if (!verified || verified->hashed) state.SkipWithError("the marker was not trusted");
    }
}

void BM_HashInstalledFile(benchmark::State& state) {
    Fixture& f = fixture();
    install_once(f);
    const fs::path path = inf::artifact_path(*f.store, *f.manifest);
    std::vector<std::uint8_t> buffer(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        tamsel::domain::Sha256Stream hash;
        // The test for a positive count comes before the cast, since a negative result turned into
        // size_t would become a huge span.
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
            hash.update(std::span(buffer.data(), static_cast<std::size_t>(n)));
        ::close(fd);
        benchmark::DoNotOptimize(hash.finish());
    }
}

}  // namespace

// Wall time is needed because much of the work happens outside the benchmark's own thread, in
// child processes, the server and disk waits. UseRealTime also appends /real_time to the names,
// and the ratios in main rely on that suffix.
BENCHMARK(BM_CurlThenSha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenArtifactToDisk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AcquireImageModel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerifyWithFreshMarker)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HashInstalledFile)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The download ratios use the /real_time names; the last pair is registered without
    // UseRealTime and has no suffix.
    const std::vector<tamsel::bench::Ratio> ratios{
        {"22 MB download with streaming SHA-256 / curl to disk + sha256sum",
         "BM_OpenArtifactToDisk/real_time", "BM_CurlThenSha256sum/real_time", 1.1},
        {"acquire (download, fsync, install) / curl to disk + sha256sum", "BM_AcquireImageModel/real_time",
         "BM_CurlThenSha256sum/real_time", 0},
        {"verify with a fresh marker / hashing the file", "BM_VerifyWithFreshMarker", "BM_HashInstalledFile",
         0},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
