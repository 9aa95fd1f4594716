#pragma once
// The two identities of an image: the SHA-256 of its bytes as received, and a 64-bit perceptual
// hash of its luma pixels that survives re-encoding and resizing. Both have fixed text forms
// (lowercase hexadecimal) used wherever a digest or a hash is written or read.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/error.hpp"

namespace tamsel::domain {

struct Sha256Digest {
    std::array<std::uint8_t, 32> bytes{};

    friend bool operator==(const Sha256Digest&, const Sha256Digest&) = default;
    friend auto operator<=>(const Sha256Digest&, const Sha256Digest&) = default;
};

// Bit i belongs to coefficient i = 8u + v of the 8x8 low-frequency block; bit 0 (the constant
// term) is always clear in a computed hash.
struct PerceptualHash {
    std::uint64_t value = 0;

    friend bool operator==(const PerceptualHash&, const PerceptualHash&) = default;
    friend auto operator<=>(const PerceptualHash&, const PerceptualHash&) = default;
};

[[nodiscard]] Sha256Digest sha256_of(std::span<const std::uint8_t> bytes);
[[nodiscard]] Sha256Digest sha256_of(std::string_view bytes);

// Called with the bytes of every sha256_of from now on (none: no longer); for the tests that show
// how often a road hashes the same bytes. Set it while no hash runs.
using Sha256Watcher = void (*)(std::span<const std::uint8_t> bytes);
void watch_sha256(Sha256Watcher watcher) noexcept;

// SHA-256 of bytes that arrive in pieces (a download, a file read in chunks).
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(Sha256Stream&& other) noexcept;
    Sha256Stream& operator=(Sha256Stream&& other) noexcept;
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything fed so far; the stream starts over afterwards.
    [[nodiscard]] Sha256Digest finish();

private:
    struct Context;
    Context* m_context = nullptr;
};

// 64 hexadecimal digits of either case; anything else is InvalidSha256.
[[nodiscard]] Result<Sha256Digest, Error> sha256_from_hex(std::string_view text);
// 64 lowercase hexadecimal digits.
[[nodiscard]] std::string sha256_to_hex(const Sha256Digest& digest);

// Exactly 16 hexadecimal digits of either case, most significant first; else InvalidPerceptualHash.
[[nodiscard]] Result<PerceptualHash, Error> perceptual_hash_from_hex(std::string_view text);
// 16 lowercase hexadecimal digits, zero-padded.
[[nodiscard]] std::string perceptual_hash_to_hex(PerceptualHash hash);

// The hash of an 8-bit luma image: `luma` holds width * height bytes, rows top to bottom, no
// padding. Fails with NoPixels when a dimension is 0, DimensionMismatch when the buffer length
// differs from width * height.
[[nodiscard]] Result<PerceptualHash, Error> perceptual_hash(std::size_t width, std::size_t height,
                                                            std::span<const std::uint8_t> luma);

}  // namespace tamsel::domain
