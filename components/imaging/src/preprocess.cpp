#include "tamsel/imaging/preprocess.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "resample.hpp"

namespace tamsel::imaging {
namespace {

using detail::Filter;
using detail::Taps;

constexpr float kWhite = 255.0F;

// A source for the vertical pass: `channels` interleaved samples per pixel; rows at or past
// `height` and columns at or past `width` read as white (the letterbox padding).
template <class T>
struct Source {
    const T* data = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t channels = 0;
};

// Vertical pass for one output row, over the input columns [first, first + columns) (columns past
// the source's width and rows past its height are padding), into `o`.
template <class T>
void vertical_row(const Source<T>& src, const Taps& t, std::size_t first, std::size_t columns, float* o) {
    const std::size_t c = src.channels;
    const std::size_t real = (std::min(first + columns, std::max(src.width, first)) - first) * c;
    const std::size_t row_values = columns * c;
    std::fill(o, o + row_values, 0.0F);
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const std::size_t y = t.first + k;
        const float w = t.weights[k];
        if (y < src.height) {
            const T* in = src.data + (y * src.width + first) * c;
            for (std::size_t i = 0; i < real; ++i) o[i] += w * static_cast<float>(in[i]);
            for (std::size_t i = real; i < row_values; ++i) o[i] += w * kWhite;
        } else {
            for (std::size_t i = 0; i < row_values; ++i) o[i] += w * kWhite;
        }
    }
}

// Horizontal pass over one row of vertical sums starting at input column `first`: each output
// sample rounded half up and clamped to [0, max] (after the clamp, truncation is the floor). The
// channel count is a template argument so that the sums stay in registers.
template <std::size_t Channels, class T>
void horizontal_row(const float* in, std::size_t first, const std::vector<Taps>& taps, float max, T* o) {
    for (const Taps& t : taps) {
        float sums[Channels] = {};
        const float* p = in + (t.first - first) * Channels;
        for (const float w : t.weights) {
            for (std::size_t ch = 0; ch < Channels; ++ch) sums[ch] += w * p[ch];
            p += Channels;
        }
        for (std::size_t ch = 0; ch < Channels; ++ch)
            *o++ = static_cast<T>(std::clamp(sums[ch] + 0.5F, 0.0F, max));
    }
}

template <std::size_t Channels, class T>
void resize_rows(const Source<T>& src, const std::vector<Taps>& rows, const std::vector<Taps>& cols,
                 std::size_t first, std::size_t columns, float max, T* out) {
    // One row of vertical sums at a time: each output row needs only its own.
    std::vector<float> sums(columns * Channels);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        vertical_row(src, rows[r], first, columns, sums.data());
        horizontal_row<Channels>(sums.data(), first, cols, max, out + r * cols.size() * Channels);
    }
}

// The part [left, left + out_w) x [top, top + out_h) of the source resized to new_w x new_h.
template <class T>
void resize_window(const Source<T>& src, std::size_t canvas_w, std::size_t canvas_h, std::size_t new_w,
                   std::size_t new_h, std::size_t left, std::size_t top, std::size_t out_w, std::size_t out_h,
                   Filter filter, float max, T* out) {
    const auto rows = detail::resize_taps(canvas_h, new_h, top, top + out_h, filter);
    const auto cols = detail::resize_taps(canvas_w, new_w, left, left + out_w, filter);
    // Only the input columns that the output's taps read.
    std::size_t first = canvas_w;
    std::size_t last = 0;
    for (const Taps& t : cols) {
        first = std::min(first, t.first);
        last = std::max(last, t.first + t.weights.size());
    }
    if (first >= last) first = last = 0;
    const std::size_t columns = std::max<std::size_t>(last - first, 1);
    switch (src.channels) {
        case 1:
            return resize_rows<1>(src, rows, cols, first, columns, max, out);
        case 2:
            return resize_rows<2>(src, rows, cols, first, columns, max, out);
        case 3:
            return resize_rows<3>(src, rows, cols, first, columns, max, out);
        default:
            return resize_rows<4>(src, rows, cols, first, columns, max, out);
    }
}

void write_planes(const Raster& rgb, float scale, float offset, float factor, std::vector<float>& data) {
    const std::size_t plane = std::size_t{rgb.width} * rgb.height;
    data.resize(plane * 3);
    for (std::size_t i = 0; i < plane; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            data[c * plane + i] = (static_cast<float>(rgb.bytes[i * 3 + c]) / scale + offset) * factor;
}

// The raster flattened onto white as 8-bit RGB; an opaque 8-bit RGB raster is already that and
// is read in place (nothing is returned for it).
std::vector<std::uint8_t> flattened(const Raster& raster) {
    if (raster.layout == PixelLayout::Rgb8) return {};
    const Raster rgba = to_rgba8(raster);
    const std::size_t count = std::size_t{rgba.width} * rgba.height;
    std::vector<std::uint8_t> flat(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned a = rgba.bytes[i * 4 + 3];
        for (std::size_t c = 0; c < 3; ++c)
            flat[i * 3 + c] = static_cast<std::uint8_t>(
                std::min(255U, (rgba.bytes[i * 4 + c] * a + (255U - a) * 255U + 127U) / 255U));
    }
    return flat;
}

}  // namespace

std::string to_string(const PreprocessError& error) {
    if (error.code == PreprocessError::Code::PixelBudget)
        return fmt::format("resize to {}x{} would exceed the pixel budget", error.width, error.height);
    return "image has a zero dimension";
}

PlannedSize marqo_resize_size(std::uint64_t width, std::uint64_t height) noexcept {
    if (width > height) return {(width * kMarqoSide + height / 2) / height, kMarqoSide};
    return {kMarqoSide, (height * kMarqoSide + width / 2) / width};
}

Result<ImageTensor, PreprocessError> preprocess_marqo(const Raster& raster) {
    if (raster.width == 0 || raster.height == 0) return fail(PreprocessError{});
    const auto planned = marqo_resize_size(raster.width, raster.height);
    if (planned.width * planned.height > kResizePixelBudget)
        return fail(PreprocessError{
            .code = PreprocessError::Code::PixelBudget, .width = planned.width, .height = planned.height});
    const std::size_t left = (planned.width - kMarqoSide) / 2;
    const std::size_t top = (planned.height - kMarqoSide) / 2;

    Raster crop{.width = kMarqoSide, .height = kMarqoSide, .layout = raster.layout, .bytes = {}};
    const std::size_t bpp = pixel_bytes(raster.layout);
    crop.bytes.resize(kMarqoSide * kMarqoSide * bpp);
    if (planned.width == raster.width && planned.height == raster.height) {
        for (std::size_t y = 0; y < kMarqoSide; ++y)
            std::memcpy(crop.bytes.data() + y * kMarqoSide * bpp,
                        raster.bytes.data() + ((top + y) * raster.width + left) * bpp, kMarqoSide * bpp);
    } else if (sample_bytes(raster.layout) == 2) {
        const Source<std::uint16_t> src{reinterpret_cast<const std::uint16_t*>(raster.bytes.data()),
                                        raster.width, raster.height, channels_of(raster.layout)};
        resize_window(src, raster.width, raster.height, planned.width, planned.height, left, top, kMarqoSide,
                      kMarqoSide, Filter::CatmullRom, 65535.0F,
                      reinterpret_cast<std::uint16_t*>(crop.bytes.data()));
    } else {
        const Source<std::uint8_t> src{raster.bytes.data(), raster.width, raster.height,
                                       channels_of(raster.layout)};
        resize_window(src, raster.width, raster.height, planned.width, planned.height, left, top, kMarqoSide,
                      kMarqoSide, Filter::CatmullRom, 255.0F, crop.bytes.data());
    }
    ImageTensor tensor{.data = {}, .shape = {1, 3, kMarqoSide, kMarqoSide}};
    write_planes(to_rgb8(crop), 255.0F, -0.5F, 2.0F, tensor.data);
    return tensor;
}

Result<ImageTensor, PreprocessError> preprocess_nudenet(const Raster& raster) {
    const std::vector<std::uint8_t> converted = flattened(raster);
    const std::uint8_t* flat = raster.layout == PixelLayout::Rgb8 ? raster.bytes.data() : converted.data();
    if (raster.width == 0 || raster.height == 0) return fail(PreprocessError{});
    const std::size_t side = std::max(raster.width, raster.height);

    Raster canvas{.width = kNudenetSide, .height = kNudenetSide, .layout = PixelLayout::Rgb8, .bytes = {}};
    canvas.bytes.resize(kNudenetSide * kNudenetSide * 3);
    const Source<std::uint8_t> src{flat, raster.width, raster.height, 3};
    if (side == kNudenetSide) {
        for (std::size_t y = 0; y < kNudenetSide; ++y)
            for (std::size_t x = 0; x < kNudenetSide; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    canvas.bytes[(y * kNudenetSide + x) * 3 + c] =
                        x < src.width && y < src.height ? flat[(y * src.width + x) * 3 + c] : 255;
    } else {
        resize_window(src, side, side, kNudenetSide, kNudenetSide, 0, 0, kNudenetSide, kNudenetSide,
                      Filter::Triangle, 255.0F, canvas.bytes.data());
    }
    ImageTensor tensor{.data = {}, .shape = {1, 3, kNudenetSide, kNudenetSide}};
    write_planes(canvas, 255.0F, 0.0F, 1.0F, tensor.data);
    return tensor;
}

}  // namespace tamsel::imaging
