#pragma once
// The models of the stop tests' service: a large stand-in for the first model downloaded, so that a
// stop finds its download (or the hashing of what an earlier run left) at work, and small ones for
// the others. They are not real models: the service only downloads them and checks them against
// their pins.

#include <cstdint>
#include <vector>

#include "model_fixtures.hpp"

namespace tamsel::service::testing {

inline constexpr std::size_t k_large_model_size = 64 * 1024 * 1024;

// Bytes that differ at every offset, the same on every call.
inline std::vector<std::uint8_t> pseudo_random_bytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// `large`: the first model is the large one; otherwise all are small and download in moments.
inline inference::testing::ModelBytes slow_model_bytes(bool large = true) {
    return inference::testing::ModelBytes{
        .marqo = pseudo_random_bytes(large ? k_large_model_size : 512 * 1024, 1),
        .nudenet = pseudo_random_bytes(256 * 1024, 2),
        .text = pseudo_random_bytes(64 * 1024, 3),
        .tokenizer = inference::testing::bytes_of(inference::testing::tiny_tokenizer_json()),
    };
}

}  // namespace tamsel::service::testing
