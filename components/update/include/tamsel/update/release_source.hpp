#pragma once
// Where the update engine learns what a build knows of its releases. Every program that runs the
// engine links exactly one unit that defines `release_source`: the product's holds the values its
// build was given; the end-to-end update programs link one that reads a file instead (see
// e2e/update_variants.cmake). Nothing here depends on the rest of the engine.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace tamsel::update {

struct ReleaseSource {
    std::string base_url;                  // the release host's HTTPS origin
    std::array<std::string, 2> key_texts;  // the two public key texts, in a fixed order
    std::string version_text;              // the running version, MAJOR.MINOR.PATCH
    // Replaces the system's trusted certificates; none in the product.
    std::optional<std::filesystem::path> ca_file;
};

// Made once, on the first call; the same object afterwards.
[[nodiscard]] const ReleaseSource& release_source();

}  // namespace tamsel::update
