/*
 * Turns a raster into a planar float tensor for one of two models, each path with its own geometry
 * and sample scaling. Both paths reject a zero dimension first, work out the resized size,
 * describe it as a Window, and hand a view of the pixels to copy_to_planes when the size is
 * unchanged or to resize_to_planes otherwise. The marqo path crops the centre of an enlarged or
 * reduced image and ignores alpha; the nudenet path blends alpha onto white, fits the whole image
 * and pads the rest. The scaling tables are built on first use and shared by later calls.
 */
#include "tamsel/imaging/preprocess.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "resample.hpp"

namespace tamsel::imaging {
namespace {

using detail::Filter;
using detail::Source;
using detail::Window;

// Samples become (v / 255 - 0.5) * 2, so 0 maps to -1 and 255 to 1.
const detail::Scaling& marqo_scaling() {
    static const detail::Scaling scaling(-0.5F, 2.0F);
    return scaling;
}

const detail::Scaling& nudenet_scaling() {
    static const detail::Scaling scaling(0.0F, 1.0F);
    return scaling;
}

// Whether every pixel of an 8-bit RGBA raster is opaque: flattened onto white it keeps its colour
// channels as they are.
bool opaque_rgba8(const Raster& raster) {
    // Other layouts answer false even if opaque, which sends them through flattened().
    if (raster.layout != PixelLayout::Rgba8) return false;
    const std::uint8_t* px = raster.bytes.data();
    const std::size_t count = std::size_t{raster.width} * raster.height;
    constexpr std::size_t kRun = 4096;  // pixels between checks, each run a plain AND of words
    for (std::size_t begin = 0; begin < count; begin += kRun) {
        const std::size_t end = std::min(count, begin + kRun);
        // A byte of the AND stays 255 only if that byte was 255 in every pixel of the run; alphas
        // 255 and 254 leave 254.
        std::uint32_t all = 0xFFFFFFFFU;
        for (std::size_t i = begin; i < end; ++i) {
            std::uint32_t word = 0;
            std::memcpy(&word, px + i * 4, 4);
            all &= word;
        }
        // Taking the word apart through memory keeps alpha at index 3 whatever the machine's byte
        // order.
        std::array<std::uint8_t, 4> bytes{};
        std::memcpy(bytes.data(), &all, 4);
        if (bytes[3] != 255) return false;
    }
    return true;
}

// The raster read in place when it is already what the flattening gives (8-bit RGB, or 8-bit RGBA
// with every pixel opaque, whose alpha the resize then skips).
bool reads_in_place(const Raster& raster) {
    return raster.layout == PixelLayout::Rgb8 || opaque_rgba8(raster);
}

// The raster flattened onto white as 8-bit RGB.
std::vector<std::uint8_t> flattened(const Raster& raster) {
    Raster converted;
    if (raster.layout != PixelLayout::Rgba8) converted = to_rgba8(raster);
    // Points into the raster or into `converted`, so `converted` has to live until the loop ends.
    const std::uint8_t* rgba =
        raster.layout == PixelLayout::Rgba8 ? raster.bytes.data() : converted.bytes.data();
    const std::size_t count = std::size_t{raster.width} * raster.height;
    std::vector<std::uint8_t> flat(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        // Rounded blend with white: colour 100 at alpha 128 gives (12800 + 32385 + 127) / 255 =
        // 177. Alpha 255 returns the colour exactly, which is what lets reads_in_place() skip this
        // step for opaque images.
        const unsigned a = rgba[i * 4 + 3];
        for (std::size_t c = 0; c < 3; ++c)
            flat[i * 3 + c] = static_cast<std::uint8_t>(
                std::min(255U, (rgba[i * 4 + c] * a + (255U - a) * 255U + 127U) / 255U));
    }
    return flat;
}

}  // namespace

std::string to_string(const PreprocessError& error) {
    if (error.code == PreprocessError::Code::PixelBudget)
        return fmt::format("resize to {}x{} would exceed the pixel budget", error.width, error.height);
    return "image has a zero dimension";
}

// Brings the shorter side to kMarqoSide and scales the longer by the same ratio, rounded half up
// in integers; 300 x 200 gives a width of 1.5 sides. It divides by the shorter side, so both must
// be nonzero. The longer result is never below kMarqoSide, so the crop offsets cannot wrap below
// zero.
PlannedSize marqo_resize_size(std::uint64_t width, std::uint64_t height) noexcept {
    if (width > height) return {(width * kMarqoSide + height / 2) / height, kMarqoSide};
    return {kMarqoSide, (height * kMarqoSide + width / 2) / width};
}

Result<ImageTensor, PreprocessError> preprocess_marqo(const Raster& raster) {
    if (raster.width == 0 || raster.height == 0) return fail(PreprocessError{});
    const auto planned = marqo_resize_size(raster.width, raster.height);
    // Checked on the full planned size, not the crop, and before the tensor is allocated: a very
    // elongated image plans a huge long side.
    if (planned.width * planned.height > kResizePixelBudget)
        return fail(PreprocessError{
            .code = PreprocessError::Code::PixelBudget, .width = planned.width, .height = planned.height});
    // An odd excess leaves its extra column or row at the right or bottom: 5 spare columns split
    // into 2 and 3.
    const std::size_t left = (planned.width - kMarqoSide) / 2;
    const std::size_t top = (planned.height - kMarqoSide) / 2;

    ImageTensor tensor{.data = std::vector<float>(3 * kMarqoSide * kMarqoSide),
                       .shape = {1, 3, kMarqoSide, kMarqoSide}};
    const Window window{.canvas_w = raster.width,
                        .canvas_h = raster.height,
                        .new_w = planned.width,
                        .new_h = planned.height,
                        .left = left,
                        .top = top,
                        .out_w = kMarqoSide,
                        .out_h = kMarqoSide,
                        .filter = Filter::CatmullRom};
    // True exactly when the shorter side is already kMarqoSide; the image then needs only
    // cropping.
    const bool same = planned.width == raster.width && planned.height == raster.height;
    const std::size_t channels = channels_of(raster.layout);
    if (sample_bytes(raster.layout) == 2) {
        // 16-bit samples keep their precision through the resize and are narrowed to 8 bits only
        // to index the scaling lookup.
        const Source<std::uint16_t> src{reinterpret_cast<const std::uint16_t*>(raster.bytes.data()),
                                        raster.width, raster.height, channels};
        if (same) {
            detail::copy_to_planes(src, window, marqo_scaling(), tensor.data.data());
        } else {
            detail::resize_to_planes(src, window, marqo_scaling(), tensor.data.data());
        }
    } else {
        const Source<std::uint8_t> src{raster.bytes.data(), raster.width, raster.height, channels};
        if (same) {
            detail::copy_to_planes(src, window, marqo_scaling(), tensor.data.data());
        } else {
            detail::resize_to_planes(src, window, marqo_scaling(), tensor.data.data());
        }
    }
    return tensor;
}

Letterbox nudenet_letterbox(std::uint64_t width, std::uint64_t height) noexcept {
    if (width == 0 || height == 0) return {};
    // The training pipeline's arithmetic: the ratio and product in doubles, rounded to nearest with
    // ties to even (Python's round); a side that rounds to nothing keeps one pixel.
    const double ratio = static_cast<double>(kNudenetSide) / static_cast<double>(std::max(width, height));
    const std::uint64_t long_side = std::max(width, height);
    // Ties go to the even number: at ratio 0.5, a side of 5 gives 2.5 and then 2, while 7 gives
    // 3.5 and then 4.
    const auto fit = [&](std::uint64_t side) {
        return std::max<std::uint64_t>(
            static_cast<std::uint64_t>(std::nearbyint(static_cast<double>(side) * ratio)), 1);
    };
    // The longer side is set directly, so floating-point error in the ratio cannot move it off
    // kNudenetSide. A square image takes this branch for both sides.
    const std::uint64_t w = width == long_side ? kNudenetSide : fit(width);
    const std::uint64_t h = height == long_side ? kNudenetSide : fit(height);
    return {.width = w, .height = h, .left = (kNudenetSide - w) / 2, .top = (kNudenetSide - h) / 2};
}

Result<ImageTensor, PreprocessError> preprocess_nudenet(const Raster& raster) {
    if (raster.width == 0 || raster.height == 0) return fail(PreprocessError{});
    const bool in_place = reads_in_place(raster);
    // Owns the flattened pixels that `flat` points to, so it must outlive the resize; it stays
    // empty when the raster is read in place.
    const std::vector<std::uint8_t> converted = in_place ? std::vector<std::uint8_t>{} : flattened(raster);
    const std::uint8_t* flat = in_place ? raster.bytes.data() : converted.data();
    const Letterbox box = nudenet_letterbox(raster.width, raster.height);

    constexpr std::size_t kPlane = kNudenetSide * kNudenetSide;
    // The whole tensor starts as scaled padding because the resize below writes only the box,
    // leaving the margins as filled here.
    ImageTensor tensor{.data = std::vector<float>(3 * kPlane, nudenet_scaling().values[kNudenetPad]),
                       .shape = {1, 3, kNudenetSide, kNudenetSide}};
    const Source<std::uint8_t> src{flat, raster.width, raster.height,
                                   in_place ? channels_of(raster.layout) : 3};
    // The resized image written straight into its place on the grey square.
    const Window window{.canvas_w = raster.width,
                        .canvas_h = raster.height,
                        .new_w = box.width,
                        .new_h = box.height,
                        .left = 0,
                        .top = 0,
                        .out_w = box.width,
                        .out_h = box.height,
                        .filter = Filter::Bilinear,
                        .row_stride = kNudenetSide,
                        .plane_stride = kPlane};
    // Offset within the first plane. Since plane_stride is a full plane, the same offset carries
    // over to the other two.
    float* origin = tensor.data.data() + box.top * kNudenetSide + box.left;
    if (box.width == raster.width && box.height == raster.height) {
        detail::copy_to_planes(src, window, nudenet_scaling(), origin);
    } else {
        detail::resize_to_planes(src, window, nudenet_scaling(), origin);
    }
    return tensor;
}

}  // namespace tamsel::imaging
