/*
 * Derives each pin's digest and size from the bytes a test passes in, so pin and content agree
 * unless the test installs other bytes. Bytes from model_bytes go to manifest_for or pin_for, and
 * install_bytes then writes them to the store's partial path and hands them to
 * install_downloaded_file. The two functions that build pins abort when validation refuses the
 * spec.
 */
#pragma once
// Small pins over bytes made in the test, a store in a temporary folder, and the helpers that
// put files into it the way a download does.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tamsel/domain/media.hpp"
#include "tamsel/inference/model_store.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::inference::testing {

inline constexpr std::string_view kRevisionA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
inline constexpr std::string_view kRevisionB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
inline constexpr std::string_view kRevisionC = "cccccccccccccccccccccccccccccccccccccccc";

// Bytes that differ at every offset, so a splice at the wrong place changes the digest.
inline std::string model_bytes(std::size_t size, std::uint32_t seed = 1) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        // Unsigned arithmetic wraps modulo 2^32, so a given size and seed give the same bytes on
        // each run. The top byte is taken because the low bits of such a generator repeat after
        // short periods.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

inline ModelManifest manifest_for(std::string_view bytes, std::string_view revision = kRevisionA,
                                  ImageModel model = ImageModel::NudeNet) {
    auto manifest = validate_model_manifest(ModelManifestSpec{
        .id = std::string(core::word(model)),
        .repo = "test-owner/test-model",
        .revision = std::string(revision),
        .file = "onnx/model.onnx",
        .sha256 = domain::sha256_to_hex(domain::sha256_of(bytes)),
        .license = "test",
        .preprocessing_version = "test-pre",
        .mapping_version = "test-map",
        .url = std::nullopt,
        .size_bytes = bytes.size(),
        .input_shape = {1, 3, 320, 320},
    });
    // gtest's ASSERT macros need a function returning void, so a refused spec ends the process
    // here instead.
    if (!manifest) std::abort();
    return *manifest;
}

inline ArtifactPin pin_for(std::string key, std::string_view bytes, std::string_view file,
                           std::string_view revision = kRevisionA) {
    // The extension comes from the file's own name: "tokenizer.json" gives .json, and a name with
    // another ending is validated against .onnx.
    const std::string_view extension = file.ends_with(".json") ? ".json" : ".onnx";
    auto pin = validate_artifact_pin(std::move(key),
                                     ArtifactSpec{.repo = "test-owner/text-model",
                                                  .revision = std::string(revision),
                                                  .file = std::string(file),
                                                  .sha256 = domain::sha256_to_hex(domain::sha256_of(bytes)),
                                                  .size_bytes = bytes.size()},
                                     extension, "model");
    if (!pin) std::abort();
    return *pin;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string, so a test that must tell the two apart has to check
// existence itself.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Installs `bytes` for the pin as a finished download would.
inline void install_bytes(const ModelStore& store, const StorePin& pin, std::string_view bytes) {
    const std::filesystem::path partial = partial_path(store, pin);
    write_file(partial, bytes);
    const auto installed = install_downloaded_file(
        store, pin,
        DownloadedFile{.path = partial, .sha256 = domain::sha256_of(bytes), .size_bytes = bytes.size()});
    // A failed ASSERT returns only from this helper; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(installed) << to_string(installed.error());
}

struct StoreFolder {
    platform::testing::TempFolder folder;
    // Declared after folder, whose path it is built from, and so destroyed before it.
    ModelStore store{folder.path() / "models", DownloadClient(DownloadConfig{})};
};

}  // namespace tamsel::inference::testing
