// Checking an installer package (size, then SHA-256 read from the file in 256 KiB pieces) against
// OpenSSL's SHA-256 of the same bytes already in memory, in the same run. The package is 300 MiB,
// written once to the temporary folder and read through the page cache.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/updater/system_ops.hpp"

namespace {

namespace fs = std::filesystem;

// Times LinuxSystem's check of a 300 MiB package file against one OpenSSL SHA256 call over the
// same bytes. Package generates the bytes, their digest and the file once, on the first call of
// package(), and both benchmarks share it. main prints how many times the baseline the check
// takes.
constexpr std::size_t k_package_size = 300u << 20;

struct Package {
    fs::path path;
    std::string bytes;
    std::string digest;

    Package() {
        bytes.resize(k_package_size);
        // A xorshift generator with a fixed seed, so the bytes are the same on every run. The
        // state must not start at zero, since zero would only yield zeros. Each state fills eight
        // bytes, lowest first.
        std::uint64_t state = 0x9e3779b97f4a7c15u;
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            for (std::size_t k = 0; k < 8 && i + k < bytes.size(); ++k)
                bytes[i + k] = static_cast<char>(state >> (8 * k));
        }
        std::array<unsigned char, SHA256_DIGEST_LENGTH> raw{};
        SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), raw.data());
        static constexpr char k_hex[] = "0123456789abcdef";
        for (const unsigned char b : raw) {
            // High half first: the byte 0xa7 becomes "a7", and the 32 bytes give 64 lowercase
            // digits.
            digest.push_back(k_hex[b >> 4]);
            digest.push_back(k_hex[b & 15]);
        }
        // The process id keeps two runs at the same time from writing to one file.
        path = fs::temp_directory_path() / ("tamsel-bench-package-" + std::to_string(::getpid()) + ".msi");
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~Package() {
        // With an error code, remove reports failure without throwing, which a destructor must not
        // do.
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

Package& package() {
    static Package made;
    return made;
}

void verify_installer(benchmark::State& state) {
    Package& p = package();
    tamsel::updater::LinuxSystem system;
    for (auto _ : state) {
        const bool ok = system.verify_installer(p.path, p.digest, p.bytes.size());
        if (!ok) state.SkipWithError("the package did not verify");
        benchmark::DoNotOptimize(ok);
    }
    // Iterations times package size lets the library print bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes.size()));
}

void sha256_in_memory(benchmark::State& state) {
    Package& p = package();
    std::array<unsigned char, SHA256_DIGEST_LENGTH> raw{};
    for (auto _ : state) {
        SHA256(reinterpret_cast<const unsigned char*>(p.bytes.data()), p.bytes.size(), raw.data());
        benchmark::DoNotOptimize(raw);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes.size()));
}

// MinTime(3.0) also adds /min_time:3.000 to the printed name, which the entries in main must
// repeat exactly.
BENCHMARK(sha256_in_memory)->Name("sha256_in_memory")->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(verify_installer)->Name("verify_installer")->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    const tamsel::bench::Ratio ratios[] = {
        {"verify_installer vs in-memory SHA-256 (300 MiB)", "verify_installer/min_time:3.000",
         "sha256_in_memory/min_time:3.000", 1.15},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
