#pragma once
// A separable resize: per output coordinate a short run of input weights (Catmull-Rom widened by
// the shrink factor when shrinking, normalised to sum 1), a vertical pass into 32-bit floats, then
// a horizontal pass rounded and clamped to the sample range, written straight into the planes of a
// channel-first tensor. Every output sums its taps in order with one rounding per product and per
// sum (no fused multiply-add), on the SIMD path as on the scalar one, so tensors are the same on
// every target and path.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamsel::imaging::detail {

// Catmull-Rom is widened by the shrink factor when shrinking (antialiased); Bilinear, the triangle
// kernel, never is: each output reads the two inputs around its centre, as OpenCV's INTER_LINEAR.
enum class Filter : std::uint8_t { CatmullRom = 0, Bilinear = 1 };

// The taps of a run of output coordinates, flat: output i reads inputs first[i], first[i] + 1, ...
// with the weights weights[start[i]] .. weights[start[i + 1] - 1].
struct AxisTaps {
    std::vector<std::size_t> first;
    std::vector<std::size_t> start;  // one more entry than outputs
    std::vector<float> weights;
    std::size_t widest = 0;  // the largest tap count

    [[nodiscard]] std::size_t size() const noexcept { return first.size(); }
    [[nodiscard]] std::size_t count(std::size_t i) const noexcept { return start[i + 1] - start[i]; }
    [[nodiscard]] const float* weights_of(std::size_t i) const noexcept { return weights.data() + start[i]; }
};

// The taps of output coordinates [begin, end) of a resize from `in` to `out` samples.
[[nodiscard]] AxisTaps resize_taps(std::size_t in, std::size_t out, std::size_t begin, std::size_t end,
                                   Filter filter);

// Interleaved samples, `channels` per pixel; rows at or past `height` and columns at or past
// `width` read as 255 (white padding on the right and below).
template <class T>
struct Source {
    const T* data = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t channels = 0;
};

// The part [left, left + out_w) x [top, top + out_h) of a canvas_w x canvas_h canvas (the source
// at its top-left) resized to new_w x new_h. The output rows lie row_stride floats apart and the
// planes plane_stride apart (0: out_w and out_w x out_h, the window alone).
struct Window {
    std::size_t canvas_w = 0;
    std::size_t canvas_h = 0;
    std::size_t new_w = 0;
    std::size_t new_h = 0;
    std::size_t left = 0;
    std::size_t top = 0;
    std::size_t out_w = 0;
    std::size_t out_h = 0;
    Filter filter = Filter::CatmullRom;
    std::size_t row_stride = 0;
    std::size_t plane_stride = 0;

    [[nodiscard]] std::size_t row_step() const noexcept { return row_stride != 0 ? row_stride : out_w; }
    [[nodiscard]] std::size_t plane_step() const noexcept {
        return plane_stride != 0 ? plane_stride : out_w * out_h;
    }
};

// The tensor value of an 8-bit sample v: (v / 255 + offset) * factor, in 32-bit floats.
struct Scaling {
    float offset = 0.0F;
    float factor = 1.0F;
    std::array<float, 256> values{};

    Scaling(float offset_, float factor_) : offset(offset_), factor(factor_) {
        for (std::size_t v = 0; v < values.size(); ++v)
            values[v] = (static_cast<float>(v) / 255.0F + offset) * factor;
    }
};

// Resizes the window and writes three planes of out_w x out_h floats: plane c holds the scaled
// 8-bit value of output channel c (channel 0 for grey and grey with alpha; alpha is dropped).
// Sixteen-bit samples are resized at 16 bits and narrowed with rounding before scaling.
void resize_to_planes(const Source<std::uint8_t>& src, const Window& window, const Scaling& scaling,
                      float* planes);
void resize_to_planes(const Source<std::uint16_t>& src, const Window& window, const Scaling& scaling,
                      float* planes);

// The same without resampling: the window [left, left + out_w) x [top, top + out_h) of the
// source (padding read as 255) copied into the planes.
void copy_to_planes(const Source<std::uint8_t>& src, const Window& window, const Scaling& scaling,
                    float* planes);
void copy_to_planes(const Source<std::uint16_t>& src, const Window& window, const Scaling& scaling,
                    float* planes);

}  // namespace tamsel::imaging::detail
