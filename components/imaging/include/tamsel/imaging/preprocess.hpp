#pragma once
// One decoded raster into the input tensor of an image model. Marqo: the shortest side resized to
// 384 (Catmull-Rom), a centre crop of 384 x 384, alpha dropped, values (v / 255 - 0.5) * 2. NudeNet:
// the detector's training-time letterbox: flattened on white, resized to fit 320 x 320 keeping its
// aspect ratio (bilinear, as OpenCV's INTER_LINEAR), centred on grey 114, values v / 255. Tensors
// are channel-first: every red value row by row, then green, blue.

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

// Where the NudeNet recipe puts a w x h raster in its 320 x 320 input: resized to width x height
// (the long side 320, the short one short x 320 / long rounded to nearest with ties to even, at
// least 1) with its top-left corner at
// (left, top), the grey margin split evenly (the odd pixel below or right). The detector's boxes
// come back through the same geometry. A zero side gives all zeros.
struct Letterbox {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t left = 0;
    std::uint64_t top = 0;
    friend bool operator==(const Letterbox&, const Letterbox&) = default;
};
[[nodiscard]] Letterbox nudenet_letterbox(std::uint64_t width, std::uint64_t height) noexcept;
// The grey of the NudeNet margin, per channel.
inline constexpr std::uint8_t kNudenetPad = 114;

[[nodiscard]] Result<ImageTensor, PreprocessError> preprocess_marqo(const Raster& raster);
[[nodiscard]] Result<ImageTensor, PreprocessError> preprocess_nudenet(const Raster& raster);

}  // namespace tamsel::imaging
