#pragma once
// One decoded raster into the input tensor of an image model. Marqo: the shortest side resized to
// 384 (Catmull-Rom), a centre crop of 384 x 384, alpha dropped, values (v / 255 - 0.5) * 2. NudeNet:
// flattened on white, letterboxed top-left into a white square, resized to 320 x 320 (triangle
// filter), values v / 255. Tensors are channel-first: every red value row by row, then green, blue.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/imaging/raster.hpp"

namespace tamsel::imaging {

struct ImageTensor {
    std::vector<float> data;
    std::array<std::uint64_t, 4> shape{};  // batch, channels, height, width

    friend bool operator==(const ImageTensor&, const ImageTensor&) = default;
};

struct PreprocessError {
    enum class Code : std::uint8_t {
        ZeroDimension = 0,  // "image has a zero dimension"
        PixelBudget = 1,    // "resize to {width}x{height} would exceed the pixel budget"
    };
    Code code = Code::ZeroDimension;
    std::uint64_t width = 0;  // PixelBudget: the planned resize
    std::uint64_t height = 0;

    friend bool operator==(const PreprocessError&, const PreprocessError&) = default;
};

[[nodiscard]] std::string to_string(const PreprocessError& error);

inline constexpr std::uint64_t kMarqoSide = 384;
inline constexpr std::uint64_t kNudenetSide = 320;
// The largest resize the Marqo recipe plans before cropping.
inline constexpr std::uint64_t kResizePixelBudget = 40'000'000;

// The size the Marqo recipe resizes a w x h raster to before its crop (w and h above 0).
struct PlannedSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    friend bool operator==(const PlannedSize&, const PlannedSize&) = default;
};
[[nodiscard]] PlannedSize marqo_resize_size(std::uint64_t width, std::uint64_t height) noexcept;

[[nodiscard]] Result<ImageTensor, PreprocessError> preprocess_marqo(const Raster& raster);
[[nodiscard]] Result<ImageTensor, PreprocessError> preprocess_nudenet(const Raster& raster);

}  // namespace tamsel::imaging
