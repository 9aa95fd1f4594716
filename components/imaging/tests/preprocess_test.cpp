/*
 * Checks the preprocessing for the two models in three ways: against a slow reference written
 * here, against values worked out by hand, and by the planned sizes alone. The reference turns a
 * raster into doubles, resizes it down the columns and then along the rows, and crops or pads the
 * result into a channel-by-channel float tensor. The comparison with the reference allows 1e-6 per
 * value, while the hand-worked values and the opaque RGBA case must be equal exactly. Random
 * rasters come from fixed seeds, so a failure repeats.
 */
#include "tamsel/imaging/preprocess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "encoders.hpp"

namespace tamsel::imaging {
namespace {

// ---- an independent reference: the textbook separable resize, written out per output sample
// over a fully built canvas (no tap tables, no cropping shortcut, no virtual padding) ----------

double reference_kernel(bool cubic, double x) {
    const double t = std::fabs(x);
    if (!cubic) return std::max(0.0, 1.0 - t);
    // Keys' cubic convolution with a = -1/2.
    if (t < 1) return 1.5 * t * t * t - 2.5 * t * t + 1;
    // The cubic kernel dips below zero between 1 and 2, so a resize can overshoot the input's
    // range. Halfway between two inputs the weights are -0.0625, 0.5625, 0.5625 and -0.0625, which
    // add up to 1.
    if (t < 2) return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
    return 0;
}

// Weights of the inputs that output coordinate i of an in -> out resize reads; `antialias` widens
// the kernel by the shrink factor when shrinking (bilinear as OpenCV's INTER_LINEAR does not).
std::vector<std::pair<long, float>> reference_weights(long in, long out, long i, bool cubic,
                                                      bool antialias = true) {
    const double ratio = double(in) / double(out);
    // Without antialiasing a shrink keeps the kernel at its plain width and skips inputs: bilinear
    // from 1,280 to 320, output 0 has its centre at 2 and reads inputs 1 and 2 at one half each.
    // With it, the reach grows from 1 to 4 and the range starts below 0, where it is cut off.
    const double stretch = ratio > 1 && antialias ? ratio : 1;
    const double reach = (cubic ? 2 : 1) * stretch;
    const double centre = (i + 0.5) * ratio;
    long from = long(centre - reach + 0.5);
    long to = long(centre + reach + 0.5);
    if (from < 0) from = 0;
    if (to > in) to = in;
    // Dividing by the total makes the weights add up to 1 even where the border cut some off.
    // Bilinear from 2 to 320, output 0 is left with input 0 alone, whose 0.503125 becomes 1, so
    // the edge keeps its pixel's value.
    double total = 0;
    for (long x = from; x < to; ++x) total += reference_kernel(cubic, (x - centre + 0.5) / stretch);
    std::vector<std::pair<long, float>> w;
    for (long x = from; x < to; ++x)
        w.push_back({x, float(reference_kernel(cubic, (x - centre + 0.5) / stretch) / total)});
    return w;
}

// Channels-interleaved samples (any range), resized to nw x nh, rounded and clamped to max.
std::vector<double> reference_resize(const std::vector<double>& src, long w, long h, long ch, long nw,
                                     long nh, bool cubic, double max, bool antialias = true) {
    // The first pass changes only the height, so this buffer is w wide and nh high. It stays float
    // and unrounded, because rounding or clamping between the passes could move the final values.
    std::vector<float> mid(std::size_t(w * nh * ch), 0.0F);
    for (long y = 0; y < nh; ++y)
        for (const auto& [sy, wt] : reference_weights(h, nh, y, cubic, antialias))
            for (long x = 0; x < w; ++x)
                for (long c = 0; c < ch; ++c)
                    mid[std::size_t((y * w + x) * ch + c)] +=
                        wt * float(src[std::size_t((sy * w + x) * ch + c)]);
    std::vector<double> out(std::size_t(nw * nh * ch));
    for (long y = 0; y < nh; ++y)
        for (long x = 0; x < nw; ++x)
            for (long c = 0; c < ch; ++c) {
                float sum = 0;
                for (const auto& [sx, wt] : reference_weights(w, nw, x, cubic, antialias))
                    sum += wt * mid[std::size_t((y * w + sx) * ch + c)];
                // Half rounds up, and the clamp comes last to bring cubic overshoot back to 0 or
                // max. A sum of 126.7 gives 127.
                out[std::size_t((y * nw + x) * ch + c)] =
                    std::min(max, std::max(0.0, std::floor(double(sum) + 0.5)));
            }
    return out;
}

Raster random_raster(std::uint32_t w, std::uint32_t h, PixelLayout layout, unsigned seed) {
    std::mt19937 rng(seed);
    Raster r{.width = w,
             .height = h,
             .layout = layout,
             .bytes = std::vector<std::uint8_t>(std::size_t{w} * h * pixel_bytes(layout))};
    // Takes the low byte of each draw. A 16-bit sample is two such bytes, so it can take any value
    // of its range, and alpha is random as well.
    for (auto& b : r.bytes) b = static_cast<std::uint8_t>(rng());
    return r;
}

std::vector<double> samples_of(const Raster& r) {
    std::vector<double> out;
    const std::size_t n = r.bytes.size() / sample_bytes(r.layout);
    for (std::size_t i = 0; i < n; ++i) {
        if (sample_bytes(r.layout) == 2) {
            std::uint16_t v = 0;
            std::memcpy(&v, r.bytes.data() + 2 * i, 2);
            out.push_back(v);
        } else {
            out.push_back(r.bytes[i]);
        }
    }
    return out;
}

std::vector<float> reference_marqo(const Raster& r) {
    const long w = r.width, h = r.height, ch = long(channels_of(r.layout));
    // The short side becomes 384 and the long side follows in integers, half rounded up: 514 x 512
    // gives (514 * 384 + 256) / 512 = 386 for 385.5. A square takes the second branch of both
    // lines and comes out at 384 x 384.
    const long nw = w > h ? (w * 384 + h / 2) / h : 384;
    const long nh = w > h ? 384 : (h * 384 + w / 2) / w;
    const bool wide = sample_bytes(r.layout) == 2;
    const auto resized = reference_resize(samples_of(r), w, h, ch, nw, nh, true, wide ? 65535 : 255);
    // Centre crop; of an odd surplus the extra line is cut at the right or bottom: 769 rows are
    // 385 too many, so 192 go above and 193 below.
    const long left = (nw - 384) / 2, top = (nh - 384) / 2;
    std::vector<float> t(3 * 384 * 384);
    for (long y = 0; y < 384; ++y)
        for (long x = 0; x < 384; ++x)
            for (long c = 0; c < 3; ++c) {
                const long src_c = ch < 3 ? 0 : c;  // grey feeds all three
                double v = resized[std::size_t(((top + y) * nw + left + x) * ch + src_c)];
                // Narrowed to 8 bits after the resize, so the filter works on full 16-bit values;
                // 32,768 becomes 128 and 65,535 becomes 255.
                if (wide) v = std::floor((v * 255 + 32767) / 65535);
                t[std::size_t(c * 384 * 384 + y * 384 + x)] = (float(v) / 255.0F - 0.5F) * 2.0F;
            }
    return t;
}

// The detector's training-time letterbox: fit 320 keeping the aspect ratio (the ratio in doubles,
// the size rounded as Python does), bilinear, centred on grey 114 with the odd pixel of the margin below or right.
std::vector<float> reference_nudenet(const Raster& rgba) {
    // Needs four bytes per pixel, so other layouts must go through to_rgba8 first.
    const long w = rgba.width, h = rgba.height;
    const double r = 320.0 / double(std::max(w, h));
    // nearbyint takes an exact half to the even neighbour in the default rounding mode: 384 x 303
    // scales to a height of 252.5 and gets 252. The minimum of 1 keeps a thin image from
    // vanishing, as in 1 x 640, where 0.5 rounds to 0.
    const long nw = std::max(1L, long(std::nearbyint(double(w) * r)));
    const long nh = std::max(1L, long(std::nearbyint(double(h) * r)));
    std::vector<double> flat(std::size_t(w * h * 3));
    for (long i = 0; i < w * h; ++i) {
        const std::uint8_t* p = rgba.bytes.data() + i * 4;
        // Flattens onto white in integers, rounded by the 127: alpha 0 gives 255 whatever the
        // colour, and alpha 255 gives the colour unchanged.
        for (long c = 0; c < 3; ++c)
            flat[std::size_t(i * 3 + c)] = (p[c] * p[3] + (255 - p[3]) * 255 + 127) / 255;
    }
    const auto resized =
        nw == w && nh == h ? flat : reference_resize(flat, w, h, 3, nw, nh, false, 255, false);
    const long left = (320 - nw) / 2, top = (320 - nh) / 2;
    // Starts as grey margin, already scaled to 0..1, so that the loop below writes only the image.
    std::vector<float> t(3 * 320 * 320, 114.0F / 255.0F);
    for (long y = 0; y < nh; ++y)
        for (long x = 0; x < nw; ++x)
            for (long c = 0; c < 3; ++c)
                t[std::size_t(c * 320 * 320 + (top + y) * 320 + left + x)] =
                    float(resized[std::size_t((y * nw + x) * 3 + c)]) / 255.0F;
    return t;
}

// A size mismatch ends only this helper, not the calling test, and keeps the loop within both
// vectors. The tolerance covers float noise but not a wrong rounding, since one 8-bit step is at
// least 1 / 255 = 0.0039 in these tensors.
void expect_close(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    // Every mismatch found is counted but only the first five are printed, so a broken resize does
    // not flood the log with up to 442,368 lines.
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (std::fabs(actual[i] - expected[i]) > 1e-6F && ++mismatches <= 5)
            ADD_FAILURE() << "value " << i << ": " << actual[i] << " vs " << expected[i];
    EXPECT_EQ(mismatches, 0U);
}

TEST(PreprocessMarqo, PlansTheShortSideResizeWithRoundHalfUp) {
    struct Row {
        std::uint64_t w, h, nw, nh;
    };
    constexpr Row rows[] = {
        {1'000, 500, 768, 384}, {500, 1'001, 384, 769}, {7, 5, 538, 384},
        {514, 512, 386, 384},   {384, 384, 384, 384},   {8'192, 31, 101'475, 384},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.w << "x" << row.h);
        EXPECT_EQ(marqo_resize_size(row.w, row.h), (PlannedSize{row.nw, row.nh}));
    }
    // One row of height separates refusal from success: 8,192 x 30 would need 104,858 x 384 =
    // 40,265,472 pixels, while 8,192 x 31 needs 38,966,400 and must pass.
    const auto too_wide = preprocess_marqo(random_raster(8'192, 30, PixelLayout::Rgb8, 1));
    ASSERT_FALSE(too_wide);
    EXPECT_EQ(to_string(too_wide.error()), "resize to 104858x384 would exceed the pixel budget");
    EXPECT_TRUE(preprocess_marqo(random_raster(8'192, 31, PixelLayout::Grey8, 2)));
    const Raster empty{.width = 0, .height = 5, .layout = PixelLayout::Rgb8, .bytes = {}};
    EXPECT_EQ(to_string(preprocess_marqo(empty).error()), "image has a zero dimension");
    EXPECT_EQ(to_string(preprocess_nudenet(empty).error()), "image has a zero dimension");
}

TEST(PreprocessMarqo, MatchesTheReference) {
    struct Row {
        const char* name;
        Raster raster;
    };
    const Row rows[] = {
        {"7 x 5 rgb, enlarged", random_raster(7, 5, PixelLayout::Rgb8, 3)},
        {"500 x 1001 rgba, shrunk and cropped at top 192", random_raster(500, 1'001, PixelLayout::Rgba8, 4)},
        {"1000 x 500 grey, cropped at left 192", random_raster(1'000, 500, PixelLayout::Grey8, 5)},
        {"40 x 30 rgb 16-bit", random_raster(40, 30, PixelLayout::Rgb16, 6)},
        {"384 x 384 copied", random_raster(384, 384, PixelLayout::Rgb8, 7)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto tensor = preprocess_marqo(row.raster);
        ASSERT_TRUE(tensor);
        EXPECT_EQ(tensor->shape, (std::array<std::uint64_t, 4>{1, 3, 384, 384}));
        // The reference has no shortcut for 384 x 384, but at ratio 1 its kernel is 1 at the
        // output's own input and 0 at the others, so it leaves the samples as they are.
        expect_close(tensor->data, reference_marqo(row.raster));
    }
}

TEST(PreprocessNudenet, MatchesTheReference) {
    struct Row {
        const char* name;
        Raster raster;
    };
    const Row rows[] = {
        {"13 x 9 rgba, enlarged", random_raster(13, 9, PixelLayout::Rgba8, 8)},
        {"600 x 400 rgb, shrunk", random_raster(600, 400, PixelLayout::Rgb8, 9)},
        {"200 x 700 grey alpha", random_raster(200, 700, PixelLayout::GreyAlpha8, 10)},
        {"320 x 200 copied onto the square", random_raster(320, 200, PixelLayout::Rgba8, 11)},
        {"1000 x 333 rgb, shrunk to an odd height", random_raster(1'000, 333, PixelLayout::Rgb8, 12)},
        {"61 x 100 rgb, enlarged to an odd width", random_raster(61, 100, PixelLayout::Rgb8, 13)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto tensor = preprocess_nudenet(row.raster);
        ASSERT_TRUE(tensor);
        EXPECT_EQ(tensor->shape, (std::array<std::uint64_t, 4>{1, 3, 320, 320}));
        // Only the reference gets the converted raster; preprocess_nudenet has to handle the RGB
        // and grey alpha layouts itself.
        expect_close(tensor->data, reference_nudenet(to_rgba8(row.raster)));
    }
}

// An RGBA raster whose pixels are all opaque gives the tensor of the same colours as RGB, bit for
// bit; one translucent pixel, even the last, is flattened onto white first.
TEST(PreprocessNudenet, OpaqueRgbaGivesTheTensorOfItsRgb) {
    struct Row {
        const char* name;
        std::uint32_t w;
        std::uint32_t h;
        int last_alpha;  // the alpha of the last pixel; the others are opaque
    };
    const Row rows[] = {
        {"600 x 400, shrunk", 600, 400, 255},
        {"320 x 200, copied onto the square", 320, 200, 255},
        {"13 x 9, enlarged", 13, 9, 255},
        {"600 x 400, last pixel translucent", 600, 400, 254},
        {"97 x 61, last pixel transparent", 97, 61, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Raster rgb = random_raster(row.w, row.h, PixelLayout::Rgb8, 21);
        Raster rgba{.width = row.w, .height = row.h, .layout = PixelLayout::Rgba8, .bytes = {}};
        Raster expected = rgb;
        const std::size_t count = std::size_t{row.w} * row.h;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned a = i + 1 == count ? static_cast<unsigned>(row.last_alpha) : 255U;
            for (std::size_t c = 0; c < 3; ++c) {
                rgba.bytes.push_back(rgb.bytes[i * 3 + c]);
                // At alpha 254 a stored value of up to 127 rises by one and a higher one stays: 0
                // gives (0 + 255 + 127) / 255 = 1. An opaque pixel keeps its value, which leaves
                // expected equal to rgb in the opaque rows.
                expected.bytes[i * 3 + c] =
                    static_cast<std::uint8_t>((rgb.bytes[i * 3 + c] * a + (255U - a) * 255U + 127U) / 255U);
            }
            rgba.bytes.push_back(static_cast<std::uint8_t>(a));
        }
        const auto from_rgba = preprocess_nudenet(rgba);
        const auto from_rgb = preprocess_nudenet(expected);
        ASSERT_TRUE(from_rgba);
        ASSERT_TRUE(from_rgb);
        EXPECT_TRUE(*from_rgba == *from_rgb);
        if (row.last_alpha == 255) {
            const auto marqo_rgba = preprocess_marqo(rgba);
            const auto marqo_rgb = preprocess_marqo(rgb);
            ASSERT_TRUE(marqo_rgba && marqo_rgb);
            EXPECT_TRUE(*marqo_rgba == *marqo_rgb);
        }
    }
}

// The data lies channel by channel, then row by row, while the arguments put x before y. The side
// comes from the shape, so this serves both the 384 and the 320 square.
float at(const ImageTensor& t, std::size_t c, std::size_t x, std::size_t y) {
    const std::size_t side = t.shape[3];
    return t.data[c * side * side + y * side + x];
}

TEST(Preprocess, HandWorkedValues) {
    // 384 x 384: no resampling; black is -1 and white 1.
    const Raster bw = testing::rgb_raster(384, 384, [](std::uint32_t x, std::uint32_t) {
        const std::uint8_t v = x < 192 ? 0 : 255;
        return std::array<std::uint8_t, 3>{v, v, v};
    });
    const auto marqo = preprocess_marqo(bw);
    ASSERT_TRUE(marqo);
    EXPECT_EQ(at(*marqo, 0, 0, 0), -1.0F);
    EXPECT_EQ(at(*marqo, 2, 383, 383), 1.0F);

    // A fully transparent pixel: white for NudeNet, its stored colour for Marqo.
    Raster clear{.width = 384, .height = 384, .layout = PixelLayout::Rgba8, .bytes = {}};
    for (int i = 0; i < 384 * 384; ++i) clear.bytes.insert(clear.bytes.end(), {0, 0, 0, 0});
    EXPECT_EQ(at(*preprocess_marqo(clear), 0, 10, 10), -1.0F);
    EXPECT_EQ(at(*preprocess_nudenet(clear), 0, 10, 10), 1.0F);

    // 640 x 320 black for NudeNet: halved to 320 x 160 and centred, 80 grey rows above and below.
    // Bilinear reads only the image, so its first and last rows stay black.
    const Raster black = testing::rgb_raster(640, 320, [](std::uint32_t, std::uint32_t) {
        return std::array<std::uint8_t, 3>{0, 0, 0};
    });
    const auto nude = preprocess_nudenet(black);
    ASSERT_TRUE(nude);
    constexpr float grey = 114.0F / 255.0F;
    // The image fills rows 80 to 239, so these probes sit on both sides of each edge.
    EXPECT_EQ(at(*nude, 0, 5, 10), grey);
    EXPECT_EQ(at(*nude, 1, 5, 79), grey);
    EXPECT_EQ(at(*nude, 1, 5, 80), 0.0F);
    EXPECT_EQ(at(*nude, 2, 319, 239), 0.0F);
    EXPECT_EQ(at(*nude, 2, 319, 240), grey);

    // 600 x 400 white: 320 x 213 (213.3), the 107 grey rows split 53 above and 54 below.
    const Raster white = testing::rgb_raster(600, 400, [](std::uint32_t, std::uint32_t) {
        return std::array<std::uint8_t, 3>{255, 255, 255};
    });
    const auto boxed = preprocess_nudenet(white);
    ASSERT_TRUE(boxed);
    EXPECT_EQ(at(*boxed, 0, 100, 52), grey);
    EXPECT_EQ(at(*boxed, 0, 100, 53), 1.0F);
    EXPECT_EQ(at(*boxed, 1, 0, 265), 1.0F);
    EXPECT_EQ(at(*boxed, 1, 0, 266), grey);

    // Shrinking by 4 is not antialiased: of the columns 0, 0, 0, 255 repeated, each output reads
    // the middle two of its four (4x + 1 and 4x + 2) and stays black; a widened filter gives 64.
    const Raster stripes = testing::rgb_raster(1'280, 1'280, [](std::uint32_t x, std::uint32_t) {
        const std::uint8_t v = x % 4 == 3 ? 255 : 0;
        return std::array<std::uint8_t, 3>{v, v, v};
    });
    const auto sharp = preprocess_nudenet(stripes);
    ASSERT_TRUE(sharp);
    // The square input fills all of 320 x 320, so there is no grey margin to raise the maximum
    // above 0.
    EXPECT_EQ(*std::max_element(sharp->data.begin(), sharp->data.end()), 0.0F);

    // Two pixels, black and white, enlarged to 320 x 160 at half-pixel centres: output column x
    // reads (x + 0.5) / 160 - 0.5, so column 159 is 255 x 0.496875 = 126.7 and column 160
    // 255 x 0.503125 = 128.3; the ends hold the pixels' own values.
    Raster pair = testing::rgb_raster(2, 1, [](std::uint32_t x, std::uint32_t) {
        const std::uint8_t v = x == 0 ? 0 : 255;
        return std::array<std::uint8_t, 3>{v, v, v};
    });
    const auto enlarged = preprocess_nudenet(pair);
    ASSERT_TRUE(enlarged);
    EXPECT_EQ(at(*enlarged, 0, 0, 80), 0.0F);
    EXPECT_EQ(at(*enlarged, 0, 159, 80), 127.0F / 255.0F);
    EXPECT_EQ(at(*enlarged, 1, 160, 200), 128.0F / 255.0F);
    EXPECT_EQ(at(*enlarged, 2, 319, 239), 1.0F);
    EXPECT_EQ(at(*enlarged, 2, 319, 79), grey);
}

TEST(PreprocessNudenet, PlansTheCentredLetterbox) {
    struct Row {
        std::uint64_t w, h;
        Letterbox box;
    };
    // Each box holds the fitted width and height, then the left and top margin. 61 x 100 fits as
    // 195 x 320 and leaves 125 columns, 62 of them on the left. An input without width gives an
    // all-zero box.
    constexpr Row rows[] = {
        {640, 320, {320, 160, 0, 80}},    {640, 480, {320, 240, 0, 40}},
        {480, 640, {240, 320, 40, 0}},    {600, 400, {320, 213, 0, 53}},   // 213.3; 107 split 53 / 54
        {1'000, 333, {320, 107, 0, 106}}, {61, 100, {195, 320, 62, 0}},    // 106.56 up; 195.2 down
        {7, 5, {320, 229, 0, 45}},        {320, 320, {320, 320, 0, 0}},    // 228.6 up
        {384, 303, {320, 252, 0, 34}},    {640, 427, {320, 214, 0, 53}},   // 252.5, 213.5: to even
        {1, 640, {1, 320, 159, 0}},       {8'192, 1, {320, 1, 0, 159}},    // 0.5, 0.04: kept at 1
        {0, 5, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.w << "x" << row.h);
        EXPECT_EQ(nudenet_letterbox(row.w, row.h), row.box);
    }
}

}  // namespace
}  // namespace tamsel::imaging
