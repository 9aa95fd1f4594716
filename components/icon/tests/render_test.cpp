/*
 * Checks the icon renderer with fixed tables for placement and size limits, with pixel comparisons
 * between its entry points, and with an independent oracle for alpha. The oracle runs from
 * flattened_layer through coverage and layer_coverages to oracle_alpha, in double precision; it
 * shares with the renderer the icon model and raster_layout, whose results are pinned by a table
 * of their own. PNG output is read back with libpng and compared with the raw pixels. Images are
 * square, stored row by row with four bytes a pixel in R, G, B, A order.
 */
#include "tamsel/icon/render.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "render_internal.hpp"

namespace tamsel::icon::test {
namespace {

struct Pixel {
    std::uint8_t r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

Pixel at(const RgbaImage& image, std::uint32_t col, std::uint32_t row) {
    // The row is widened before the multiplication. In a 16-pixel image, column 3 of row 2 starts
    // at byte (2 * 16 + 3) * 4 = 140. The coordinates are not checked: both must be below
    // image.size.
    const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(row) * image.size + col) * 4];
    return Pixel{p[0], p[1], p[2], p[3]};
}

Pixel opaque(Rgb rgb) { return Pixel{rgb.r, rgb.g, rgb.b, 255}; }

// The smallest rectangle holding every pixel with any alpha.
MarkRect covered_box(const RgbaImage& image) {
    // The bounds start inverted, so the first covered pixel sets all four. If a non-empty image
    // has no covered pixel, x0 stays at size and x1 at 0, which becomes an empty rectangle after
    // the loop.
    std::uint32_t x0 = image.size, y0 = image.size, x1 = 0, y1 = 0;
    for (std::uint32_t row = 0; row < image.size; ++row)
        for (std::uint32_t col = 0; col < image.size; ++col)
            if (at(image, col, row).a != 0) {
                x0 = std::min(x0, col), y0 = std::min(y0, row), x1 = std::max(x1, col),
                y1 = std::max(y1, row);
            }
    if (x0 > x1) return {};
    // Both bounds are inclusive, hence the + 1: columns 4 to 59 are 56 wide.
    return MarkRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

RgbaImage rendered(bool compact, bool bare, std::uint32_t size) {
    // A failed render is recorded and becomes an empty image, so the caller can go on comparing.
    // The error is read only when the check fails, which is when there is one.
    auto image = render(compact, bare, size);
    EXPECT_TRUE(image.has_value()) << to_string(image.error());
    return image ? *image : RgbaImage{};
}

TEST(RenderTest, RasterLayoutRows) {
    struct Row {
        std::uint32_t size;
        MarkRect layout;
    };
    // A size, then x, y, width and height. At 48 the mark takes columns 3 to 43 and rows 2 to 45,
    // so the left and right margins differ, 3 against 4. Sizes 1 and 2 still get one pixel.
    const Row rows[] = {
        {1, {0, 0, 1, 1}},    {2, {0, 0, 1, 1}},    {3, {1, 1, 1, 1}},    {4, {1, 1, 2, 2}},
        {8, {1, 1, 6, 6}},    {16, {1, 1, 13, 14}}, {17, {1, 1, 14, 15}}, {20, {1, 1, 17, 18}},
        {24, {2, 1, 20, 22}}, {32, {2, 1, 28, 30}}, {48, {3, 2, 41, 44}}, {63, {4, 2, 54, 59}},
    };
    for (const Row& row : rows) EXPECT_EQ(raster_layout(true, row.size), row.layout) << row.size;
}

TEST(RenderTest, SizesOutsideOneTo4096AreRefused) {
    for (const std::uint32_t size : {0u, 4097u, 100000u}) {
        const auto image = render_rgba(true, true, size);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(to_string(image.error()),
                  "rendering the icon failed: the size must be between 1 and 4096 pixels");
    }
    // Both limits are themselves accepted; the larger one takes 4096 * 4096 * 4 = 67108864 bytes.
    for (const std::uint32_t size : {1u, 4096u}) {
        const auto image = render_rgba(false, false, size);
        ASSERT_TRUE(image.has_value()) << size;
        EXPECT_EQ(image->size, size);
        EXPECT_EQ(image->pixels.size(), std::size_t{size} * size * 4);
    }
}

// The arguments are bare and size, and the size picks the compact form up to 47 and the full one
// from 48. The unequal checks show that the two forms differ at these sizes; without them the
// equal checks would also pass if the compact flag had no effect.
TEST(RenderTest, SizeDecidesTheVariantFrom48) {
    EXPECT_EQ(*render_rgba_for_size(false, 47), rendered(true, false, 47));
    EXPECT_NE(*render_rgba_for_size(false, 47), rendered(false, false, 47));
    EXPECT_EQ(*render_rgba_for_size(true, 48), rendered(false, true, 48));
    EXPECT_NE(*render_rgba_for_size(true, 48), rendered(true, true, 48));
}

TEST(RenderTest, BareMarksBelow64AreSnapped) {
    EXPECT_EQ(covered_box(rendered(true, true, 63)), raster_layout(true, 63));
    // At 64 the canvas form spans (17 - 10) / 108 to (111 - 10) / 108 of the width, not the snapped box.
    const MarkRect canvas = covered_box(rendered(true, true, 64));
    EXPECT_NE(canvas, raster_layout(true, 64));
    // 64 * 7 / 108 = 4.15 and 64 * 101 / 108 = 59.85, so the partly covered columns 4 and 59 are
    // the outermost ones and the width is 56.
    EXPECT_EQ(canvas, (MarkRect{4, 1, 56, 62}));
    // With the tile the whole canvas is drawn, never the snapped mark alone.
    const RgbaImage tiled = rendered(true, false, 16);
    EXPECT_EQ(at(tiled, 0, 8), opaque(icon().tile_color));
    // This shows that some pixel on each edge is covered, not that the corners are.
    EXPECT_EQ(covered_box(tiled), (MarkRect{0, 0, 16, 16}));
}

TEST(RenderTest, StraightAlphaConversion) {
    // Premultiplied ARGB32 words, in the machine's byte order.
    const std::uint32_t words[] = {0xFF102030u, 0x00000000u, 0x80404040u,
                                   0x01010101u, 0x7F7F0000u, 0x00FFFFFFu};
    std::vector<std::uint8_t> bytes(sizeof words);
    // Copying raw memory keeps the machine's byte order, which the conversion has to resolve: on a
    // little-endian machine 0xFF102030 lies as 30 20 10 FF and must come out as 10 20 30 FF.
    std::memcpy(bytes.data(), words, sizeof words);
    detail::straight_rgba_in_place(bytes);
    // 0x40 / (128 / 255) + 0.5 = 128.0 -> 128; 1 / (1 / 255) -> 255; 127 / (127 / 255) -> 255; alpha 0
    // gives four zeros whatever the colour bytes held.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0xFF, 0,   0, 0, 0,   128, 128, 128, 128,
                                                255,  255,  255,  1,    255, 0, 0, 127, 0,   0,   0,   0}));
}

// Reads a PNG back with libpng: its header, chunk names and 8-bit RGBA rows.
struct ReadPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // -1 marks a header field that was not read, because libpng refused the bytes or the file ends
    // before it.
    int color_type = -1;
    int bit_depth = -1;
    std::vector<std::string> chunks;
    std::vector<std::uint8_t> pixels;
};

ReadPng read_png(const std::vector<std::uint8_t>& bytes) {
    ReadPng out;
    // Chunk names straight from the file: 8-byte signature, then length, name, data, CRC.
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        // The length is big-endian and counts the data alone. The loop condition guarantees that
        // these eight bytes of length and name exist.
        const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                     (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
        out.chunks.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        // Length, name and CRC take 4 bytes each. An IHDR at offset 8 with 13 bytes of data puts
        // the next chunk at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
    out.width = image.width;
    out.height = image.height;
    // libpng converts whatever the file stores to this format, so the pixels cannot reveal the
    // stored colour type and depth. Those are taken from the raw header bytes below.
    image.format = PNG_FORMAT_RGBA;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    // A stride of 0 means tightly packed rows. No background is passed because the alpha channel
    // is kept. A failed read leaves no partial pixels behind.
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) out.pixels.clear();
    png_image_free(&image);
    // The header's own fields.
    out.bit_depth = bytes.size() > 24 ? bytes[24] : -1;
    // Signature, chunk length and name, then width and height take 8 bytes each time, which puts
    // the bit depth at byte 24 and the colour type at byte 25.
    out.color_type = bytes.size() > 25 ? bytes[25] : -1;
    return out;
}

TEST(RenderTest, PngReadsBackWithTheSamePixels) {
    const auto png = render_png(true, true, 64);
    ASSERT_TRUE(png.has_value()) << to_string(png.error());
    const ReadPng read = read_png(*png);
    EXPECT_EQ(read.width, 64u);
    EXPECT_EQ(read.height, 64u);
    EXPECT_EQ(read.color_type, 6);
    EXPECT_EQ(read.bit_depth, 8);
    std::vector<std::string> names = read.chunks;
    // An encoder may split the image data over consecutive IDAT chunks. Such a run folds into one
    // name, while a chunk of another kind would still show up.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(read.pixels, rendered(true, true, 64).pixels);
}

TEST(RenderTest, EncodePngChecksTheByteCount) {
    const std::vector<std::uint8_t> short_by_24(1000);
    const auto png = encode_png(16, 16, short_by_24);
    ASSERT_FALSE(png.has_value());
    EXPECT_EQ(to_string(png.error()),
              "rendering the icon failed: 16x16 RGBA needs 1024 bytes, got 1000");
    // Here the byte count agrees, 0 * 0 * 4 = 0, so the refusal has to come from the size itself.
    const auto empty = encode_png(0, 0, {});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().kind, IconErrorKind::Render);
    EXPECT_FALSE(empty.error().message.empty());
}

// --- An independent oracle: the layers' paths flattened to polygons, point-sampled per pixel. ---

struct Vec {
    double x, y;
};
using Polygon = std::vector<Vec>;

// The outline runs from the apex down the left curve to the shoulder, straight to the foot, along
// the base, and back up the right side as a mirror image. Coordinates and rise are in drawing
// units.
Polygon flattened_layer(const Icon& icon, const Layer& layer, double rise) {
    const double vb = icon.view_box, a = layer.apex, l = layer.left, s = layer.shoulder;
    // The control point at height sy shares its x with the straight side, so the curve meets that
    // side vertically.
    const double cx = vb / 2, right = vb - l, sy = a + (s - a) * icon.shoulder_curve;
    // The middle of a quadratic curve is half the control point plus a quarter of each end. Both
    // ends lie at foot, so a control point at foot - 2 * rise lifts the middle by exactly rise.
    const double cy = a + icon.control_dy, base = icon.foot - 2 * rise;
    Polygon p;
    const auto cubic = [&](Vec p0, Vec p1, Vec p2, Vec p3) {
        // Starts at 1 because the caller has already pushed p0; the last step lands on p3.
        for (int i = 1; i <= 256; ++i) {
            const double t = i / 256.0, u = 1 - t;
            p.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                         u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
        }
    };
    const auto quad = [&](Vec p0, Vec p1, Vec p2) {
        for (int i = 1; i <= 256; ++i) {
            const double t = i / 256.0, u = 1 - t;
            p.push_back({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
                         u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
        }
    };
    p.push_back({cx, a});
    cubic({cx, a}, {cx - icon.control_dx, cy}, {l, sy}, {l, s});
    p.push_back({l, icon.foot});
    quad({l, icon.foot}, {cx, base}, {right, icon.foot});
    p.push_back({right, s});
    cubic({right, s}, {right, sy}, {cx + icon.control_dx, cy}, {cx, a});
    return p;
}

// The coverage of every pixel by one polygon given in pixel units: 64 lines a pixel row, on each the
// exact length of the inside spans within each pixel.
std::vector<double> coverage(const Polygon& polygon, std::uint32_t size) {
    constexpr int k_lines = 64;
    std::vector<double> cover(std::size_t{size} * size, 0.0);
    std::vector<double> crossings;
    for (std::uint32_t row = 0; row < size; ++row) {
        for (int line = 0; line < k_lines; ++line) {
            const double y = row + (line + 0.5) / k_lines;
            crossings.clear();
            // j trails i and starts at the last point, so the closing edge is included.
            for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
                const Vec& a = polygon[i];
                const Vec& b = polygon[j];
                // Using > for both ends stops a vertex lying on the line from counting twice where
                // the outline passes through it. Horizontal edges fail the test, which keeps the
                // divisor from being zero.
                if ((a.y > y) != (b.y > y)) crossings.push_back(a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y));
            }
            std::sort(crossings.begin(), crossings.end());
            for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
                const double x0 = std::clamp(crossings[k], 0.0, double(size));
                const double x1 = std::clamp(crossings[k + 1], 0.0, double(size));
                for (auto col = static_cast<std::uint32_t>(x0); col < size && col < x1; ++col) {
                    // A span from 2.25 to 4.5 adds 0.75, 1 and 0.5 of a line to columns 2, 3 and
                    // 4. A pixel inside on all 64 lines adds up to 1.
                    const double overlap = std::min(x1, col + 1.0) - std::max(x0, double(col));
                    cover[std::size_t{row} * size + col] += overlap / k_lines;
                }
            }
        }
    }
    return cover;
}

// The coverage of every pixel by each layer of the bare compact mark, outermost first: the layers'
// paths flattened finely and placed as the renderer places them.
std::vector<std::vector<double>> layer_coverages(std::uint32_t size) {
    const Icon& model = icon();
    const auto override_rise = model.overrides.find(size);
    const double rise = override_rise == model.overrides.end() ? model.rise : override_rise->second;
    const Layer& outer = model.compact.front();
    const double sw = model.view_box - 2 * outer.left, sh = model.foot - outer.apex;
    // Drawing units -> pixels.
    double sx, sy, tx, ty;
    if (size < model.snap_below) {
        const MarkRect r = raster_layout(true, size);
        // The axes are scaled separately, so that the outermost layer fills the whole-pixel
        // rectangle exactly, with outer.left landing on r.x and outer.apex on r.y.
        sx = r.width / sw, sy = r.height / sh, tx = r.x - outer.left * sx, ty = r.y - outer.apex * sy;
    } else {
        const double ext = model.padding * 2 + std::max(sw, sh);
        // One scale serves both axes, and the mark is centred on a square canvas of ext units.
        // With a view box of 128 and ext 108 the canvas begins at 64 - 54 = 10, the offset
        // subtracted in the 64-pixel check above.
        sx = sy = size / ext;
        tx = -(model.view_box / 2 - ext / 2) * sx, ty = -(sh / 2 + outer.apex - ext / 2) * sy;
    }
    std::vector<std::vector<double>> covers;
    for (const Layer& layer : model.compact) {
        Polygon polygon = flattened_layer(model, layer, rise);
        for (Vec& v : polygon) v = Vec{v.x * sx + tx, v.y * sy + ty};
        covers.push_back(coverage(polygon, size));
    }
    return covers;
}

// The expected alpha: layers painted one over the other compose their coverages as
// 1 - (1 - c1)(1 - c2)...
std::vector<double> oracle_alpha(std::uint32_t size) {
    std::vector<double> clear(std::size_t{size} * size, 1.0);
    // Summed spans can pass 1 by rounding, and the min keeps the factor from going negative. Two
    // layers at 0.5 leave 0.25 clear, which is an alpha of 0.75 * 255 = 191.25.
    for (const std::vector<double>& cover : layer_coverages(size))
        for (std::size_t i = 0; i < clear.size(); ++i) clear[i] *= 1.0 - std::min(cover[i], 1.0);
    std::vector<double> alpha(clear.size());
    for (std::size_t i = 0; i < clear.size(); ++i) alpha[i] = (1.0 - clear[i]) * 255.0;
    return alpha;
}

TEST(RenderTest, AlphaAgreesWithTheFlattenedPaths) {
    for (const std::uint32_t size : {16u, 32u, 64u}) {
        SCOPED_TRACE(size);
        const RgbaImage image = rendered(true, true, size);
        const std::vector<double> expected = oracle_alpha(size);
        double worst = 0;
        for (std::uint32_t row = 0; row < size; ++row)
            for (std::uint32_t col = 0; col < size; ++col)
                worst = std::max(worst,
                                 std::abs(at(image, col, row).a - expected[std::size_t{row} * size + col]));
        EXPECT_LE(worst, 16.0);
    }
}

TEST(RenderTest, SnappedMarkAt16FillsItsRectangleInLayerColours) {
    const RgbaImage image = rendered(true, true, 16);
    const MarkRect r{1, 1, 13, 14};
    for (std::uint32_t row = 0; row < 16; ++row) {
        for (std::uint32_t col = 0; col < 16; ++col) {
            const bool inside = col >= r.x && col < r.x + r.width && row >= r.y && row < r.y + r.height;
            if (!inside) {
                EXPECT_EQ(at(image, col, row), (Pixel{0, 0, 0, 0})) << col << "," << row;
            }
        }
    }
    // A pixel wholly inside one layer and untouched by the layers above it holds that layer's colour.
    const std::vector<std::vector<double>> covers = layer_coverages(16);
    // Counts the pixels checked for each layer. A layer with none would pass without a single
    // comparison, so the loop further down demands at least one.
    std::vector<int> pure(icon().compact.size(), 0);
    for (std::size_t i = 0; i < 16 * 16; ++i) {
        for (std::size_t layer = 0; layer < covers.size(); ++layer) {
            bool above_clear = true;
            for (std::size_t upper = layer + 1; upper < covers.size(); ++upper)
                above_clear &= covers[upper][i] < 1e-9;
            // The 1e-9 margins absorb rounding in the summed spans. Later layers are painted over
            // earlier ones, so just those with a higher index can hide this colour.
            if (covers[layer][i] > 1 - 1e-9 && above_clear) {
                EXPECT_EQ(at(image, i % 16, i / 16), opaque(icon().compact[layer].color))
                    << i % 16 << "," << i / 16;
                ++pure[layer];
            }
        }
    }
    for (std::size_t layer = 0; layer < pure.size(); ++layer) EXPECT_GT(pure[layer], 0) << layer;
    // Drawn with rise 0: the bottom row is covered across the whole width.
    for (std::uint32_t col = r.x; col < r.x + r.width; ++col) EXPECT_EQ(at(image, col, 14).a, 255) << col;
    // At the document's rise the middle of the base is lifted off that row.
    Icon lifted = icon();
    lifted.overrides.clear();
    const RgbaImage at_rise = *detail::render_model(lifted, true, true, 16);
    // The mark's centre is at 1 + 13 / 2 = 7.5, inside column 7, where the base is lifted highest.
    EXPECT_LT(at(at_rise, 7, 14).a, 255);
}

}  // namespace
}  // namespace tamsel::icon::test
