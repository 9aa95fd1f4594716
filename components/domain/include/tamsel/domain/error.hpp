#pragma once
// The failures of the decision vocabulary: malformed digest and hash texts, pixel buffers that
// cannot be hashed, and decisions whose verdict does not follow from their reason.

#include <cstdint>
#include <string>
#include <string_view>

namespace tamsel::domain {

struct Error {
    enum class Code : std::uint8_t {
        NoPixels = 0,
        DimensionMismatch = 1,
        InvalidPerceptualHash = 2,
        InvalidSha256 = 3,
        InconsistentDecision = 4,
    };

    Code code = Code::NoPixels;
    std::string message;

    friend bool operator==(const Error&, const Error&) = default;
};

// The stable name of a code ("no_pixels", ...).
[[nodiscard]] std::string_view to_string(Error::Code code) noexcept;

// The fixed display texts that callers quote in their own messages.
inline constexpr std::string_view kNoPixelsText = "the image has no pixels";
inline constexpr std::string_view kDimensionMismatchText =
    "the pixel buffer does not match the stated dimensions";
inline constexpr std::string_view kInvalidPerceptualHashText =
    "a perceptual hash is 16 hexadecimal characters";
inline constexpr std::string_view kInvalidSha256Text =
    "a SHA-256 digest is 64 hexadecimal characters";

}  // namespace tamsel::domain
