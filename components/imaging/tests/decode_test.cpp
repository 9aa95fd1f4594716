/*
 * Builds encoded pictures in memory, damages or relabels some of them, and compares what
 * decode_image returns with the expected pixels, error codes or texts. Helpers such as
 * png_claiming, jpeg_claiming and webp_lossy_claiming write headers their data need not back,
 * which separates the size checks from the decoding proper. Results are compared either through
 * error_text, which folds success and failure into one string, or through the error code where the
 * wording is the library's own. Some tests go below decode_image and call the sniffer, the grey
 * conversion, the EXIF reader, the PNG walker or the SVG size rule directly. Tables of rows carry
 * a name or value into SCOPED_TRACE, so a failure tells which row it came from.
 */
#include "tamsel/imaging/decode.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "decoders.hpp"
#include "encoders.hpp"
#include "tamsel/imaging/apng.hpp"
#include "tamsel/imaging/exif.hpp"

namespace tamsel::imaging {
namespace {

using namespace testing;

// The length comes from the view, so a literal with NUL bytes must be passed with its length
// spelled out; a bare literal would end at its first NUL.
Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Success gives the word "decoded", so a row or a line can expect success and failure with the
// same string comparison.
std::string error_text(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {}) {
    auto result = decode_image(bytes, limits);
    if (result) return "decoded";
    return to_string(result.error());
}

// Four distinct colours on a w x h picture: quadrants red, green, blue, white.
Raster quadrants(std::uint32_t w, std::uint32_t h) {
    // The split is at the integer half: 6 x 4 changes colour at x = 3 and y = 2, and an odd width
    // of 5 gives two columns on the left and three on the right.
    return rgb_raster(w, h, [&](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 3> {
        const bool right = x >= w / 2;
        const bool bottom = y >= h / 2;
        if (!right && !bottom) return {255, 0, 0};
        if (right && !bottom) return {0, 255, 0};
        if (!right) return {0, 0, 255};
        return {255, 255, 255};
    });
}

Raster rgba_fill(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> colour) {
    Raster r{.width = w, .height = h, .layout = PixelLayout::Rgba8, .bytes = {}};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
        r.bytes.insert(r.bytes.end(), colour.begin(), colour.end());
    return r;
}

TEST(SniffFormat, RecognisesLeadingBytesOnly) {
    std::string svg_late(2'046, ' ');
    svg_late = "<" + std::string(2'045, 'x') + "<svg>";  // "<svg" starts at offset 2,046 of the window
    // Both long texts start with "<", so only the place of the tag decides. Here 1 + 2,043 + 4 =
    // 2,048 bytes hold the whole tag; in svg_late the bytes before offset 2,048 end with "<s".
    std::string svg_last = "<" + std::string(2'043, 'x') + "<svg";  // ends exactly at the window's end
    struct Row {
        const char* name;
        Bytes bytes;
        std::optional<ImageFormat> format;
    };
    // Near misses stand beside the matches: GIF88a differs in one byte, and heic has the same box
    // type as avif with another brand. The ftyp literals are split after \x1c because a hex escape
    // takes in as many hex digits as follow, and the f of ftyp is one. Their length of 12 is given
    // because they begin with NUL bytes.
    const Row rows[] = {
        {"jpeg", {0xFF, 0xD8, 0xFF}, ImageFormat::Jpeg},
        {"jpeg too short", {0xFF, 0xD8}, std::nullopt},
        {"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, ImageFormat::Png},
        {"gif89a", text_bytes("GIF89a"), ImageFormat::Gif},
        {"gif87a", text_bytes("GIF87a"), ImageFormat::Gif},
        {"gif with fifth byte 8", text_bytes("GIF88a"), std::nullopt},
        {"webp", text_bytes(std::string_view("RIFF\0\0\0\0WEBP", 12)), ImageFormat::WebP},
        {"avif",
         text_bytes(std::string_view("\0\0\0\x1c"
                                     "ftypavif",
                                     12)),
         ImageFormat::Avif},
        {"avis",
         text_bytes(std::string_view("\0\0\0\x1c"
                                     "ftypavis",
                                     12)),
         ImageFormat::Avif},
        {"heic",
         text_bytes(std::string_view("\0\0\0\x1c"
                                     "ftypheic",
                                     12)),
         std::nullopt},
        {"svg after xml declaration", text_bytes("  \n<?xml version=\"1.0\"?><svg/>"), ImageFormat::Svg},
        {"svg upper case after bom", text_bytes("\xEF\xBB\xBF\t<SVG width='1'>"), ImageFormat::Svg},
        {"svg ending at the window's end", text_bytes(svg_last), ImageFormat::Svg},
        {"svg beyond the window", text_bytes(svg_late), std::nullopt},
        {"text not starting with <", text_bytes("x<svg>"), std::nullopt},
        {"html", text_bytes("<html></html>"), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sniff_format(row.bytes), row.format);
    }
}

TEST(GreyConversion, EveryLayoutGivesTheWeightedLumaOfItsPixels) {
    // Two pixels: (10, 200, 30) with alpha 77 and (255, 0, 128) with alpha 255; 16-bit samples
    // carry the same values times 257, which narrow back exactly.
    const std::uint8_t colour[2][4] = {{10, 200, 30, 77}, {255, 0, 128, 255}};
    // Adding 500 before the division rounds to the nearest integer. The first pixel gives 2,990 +
    // 117,400 + 3,420 = 123,810, hence 124; the second gives 76,245 + 0 + 14,592 = 90,837, hence
    // 91.
    const auto luma = [](const std::uint8_t* p) {
        return static_cast<std::uint8_t>((299U * p[0] + 587U * p[1] + 114U * p[2] + 500U) / 1000U);
    };
    struct Row {
        PixelLayout layout;
        std::size_t channels;
        bool wide;
    };
    for (const Row row : {Row{PixelLayout::Grey8, 1, false}, Row{PixelLayout::GreyAlpha8, 2, false},
                          Row{PixelLayout::Rgb8, 3, false}, Row{PixelLayout::Rgba8, 4, false},
                          Row{PixelLayout::Grey16, 1, true}, Row{PixelLayout::Rgba16, 4, true}}) {
        SCOPED_TRACE(static_cast<int>(row.layout));
        Raster raster{.width = 2, .height = 1, .layout = row.layout, .bytes = {}};
        std::vector<std::uint8_t> expected;
        for (const auto& pixel : colour) {
            const bool grey = row.channels < 3;
            for (std::size_t c = 0; c < row.channels; ++c) {
                // In a layout with fewer than three channels the second one is alpha, which sits
                // at index 3 of the colour; in the other layouts the channel number is the index.
                const std::uint8_t v = grey && c == 1 ? pixel[3] : pixel[c];
                raster.bytes.push_back(v);
                if (row.wide) raster.bytes.push_back(v);  // v * 257, either byte order
            }
            // Alpha has no part in the expected value. The first grey pixel must stay 10 although
            // its alpha is 77; laid over white it would come out near 181.
            expected.push_back(grey ? pixel[0] : luma(pixel));
        }
        EXPECT_EQ(to_grey8(raster), expected);
    }
}

TEST(DecodeError, ShowsEveryFormatByItsName) {
    constexpr std::pair<ImageFormat, std::string_view> names[] = {
        {ImageFormat::Jpeg, "Jpeg"}, {ImageFormat::Png, "Png"},   {ImageFormat::WebP, "WebP"},
        {ImageFormat::Gif, "Gif"},   {ImageFormat::Avif, "Avif"}, {ImageFormat::Svg, "Svg"},
    };
    for (const auto& [format, name] : names) {
        // The error is built by hand, so the text can be checked even for formats that
        // decode_image does decode.
        DecodeError error;
        error.code = DecodeError::Code::Unsupported;
        error.format = format;
        EXPECT_EQ(to_string(error), std::string(name) + " images cannot be decoded");
    }
}

TEST(DecodeImage, RefusesByByteCountAndFormatBeforeDecoding) {
    const Bytes png = encode_png(quadrants(4, 4));
    // The limit is 12 x 1,024 x 1,024 bytes. Both padded files begin with the same valid PNG, so
    // the one byte between them is the only reason for the second to be refused.
    Bytes at_limit = png;
    at_limit.resize(12'582'912, 0);  // bytes after IEND are never read
    Bytes past_limit = png;
    past_limit.resize(12'582'913, 0);
    EXPECT_EQ(error_text(at_limit), "decoded");
    EXPECT_EQ(error_text(past_limit), "image is 12582913 bytes, limit is 12582912");
    EXPECT_EQ(error_text(Bytes{}), "image is empty");
    EXPECT_EQ(error_text(text_bytes("hello world")), "unrecognised image format");
    // Sixteen bytes with the AVIF signature are enough to be recognised, so the answer names the
    // format, unlike the one for plain text above.
    EXPECT_EQ(error_text(text_bytes(std::string_view("\0\0\0\x1c"
                                                     "ftypavif\0\0\0\0",
                                                     16))),
              "Avif images cannot be decoded");
}

// A PNG whose header claims a size its data does not back.
Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
    // The IDAT holds the rows of a 1 x 1 picture whatever sides the header states. An answer about
    // dimensions or emptiness therefore has to come from the header, since decoding such data
    // would give another error.
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    put_chunk(out, "IHDR", png_header(width, height, 8, 2));
    put_chunk(out, "IDAT", zlib_rows(rgba_fill(1, 1, {0, 0, 0, 0})));
    put_chunk(out, "IEND", {});
    return out;
}

TEST(DecodeImage, ChecksHeaderSizesAgainstTheLimits) {
    struct Row {
        const char* name;
        Bytes bytes;
        const char* expected;
    };
    Bytes gif_wide = encode_gif({rgba_fill(2, 2, {255, 0, 0, 255})});
    // The screen width follows the six signature bytes, low byte first: 0x01 + 0x20 * 256 = 8,193.
    // The frame inside stays 2 x 2.
    gif_wide[6] = 0x01;  // logical screen 8,193 wide
    gif_wide[7] = 0x20;
    // The rows break the side limit and the pixel limit separately: 8,193 x 1 has few pixels but
    // one side too long, while 8,000 x 5,001 has allowed sides and 40,008,000 pixels. The JPEG and
    // WebP rows are real pictures of the stated size.
    const Row rows[] = {
        {"png 8193 x 1", png_claiming(8'193, 1), "image dimensions 8193x1 exceed the limits"},
        {"png 8000 x 5001", png_claiming(8'000, 5'001), "image dimensions 8000x5001 exceed the limits"},
        {"png 0 x 5", png_claiming(0, 5), "image is empty"},
        {"png 9000 x 9000", png_claiming(9'000, 9'000), "image dimensions 9000x9000 exceed the limits"},
        {"gif screen 8193 x 2", gif_wide, "image dimensions 8193x2 exceed the limits"},
        {"jpeg 8193 x 8", encode_jpeg(quadrants(8'193, 8), 50), "image dimensions 8193x8 exceed the limits"},
        {"webp 8193 x 2", encode_webp(quadrants(8'193, 2)), "image dimensions 8193x2 exceed the limits"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(error_text(row.bytes), row.expected);
    }
    // At the side limit the picture is decoded.
    const auto jpeg_at_side = decode_image(encode_jpeg(quadrants(8'192, 8), 50), {});
    // ASSERT, not EXPECT, because the next line reads through the result, which holds no image
    // after a failure.
    ASSERT_TRUE(jpeg_at_side) << to_string(jpeg_at_side.error());
    EXPECT_EQ(jpeg_at_side->still.width, 8'192U);
    // At the pixel limit the header passes and the picture is decoded.
    const auto at_limit = decode_image(encode_png_bilevel(8'000, 5'000), {});
    // 8,000 x 5,000 is exactly 40,000,000 pixels, so the limit itself is still allowed.
    ASSERT_TRUE(at_limit) << to_string(at_limit.error());
    EXPECT_EQ(at_limit->still.width, 8'000U);
    EXPECT_EQ(at_limit->still.height, 5'000U);
    // The bilevel samples are expected widened to one byte per pixel.
    EXPECT_EQ(at_limit->still.layout, PixelLayout::Grey8);
}

// The JPEG with its frame header's height and width replaced.
Bytes jpeg_claiming(std::uint16_t width, std::uint16_t height) {
    Bytes jpeg = encode_jpeg(quadrants(8, 8));
    // The search starts after the two-byte start marker, and the bound keeps the last byte
    // written, at + 8, inside the file.
    for (std::size_t at = 2; at + 9 < jpeg.size(); ++at) {
        if (jpeg[at] != 0xFF || jpeg[at + 1] != 0xC0) continue;
        // After the marker come a 2-byte length and a 1-byte precision, then the height and the
        // width, in that order and high byte first.
        jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
        jpeg[at + 6] = static_cast<std::uint8_t>(height);
        jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
        jpeg[at + 8] = static_cast<std::uint8_t>(width);
        return jpeg;
    }
    // ASSERT needs a function returning void; ADD_FAILURE marks the test as failed and still lets
    // this one return a value.
    ADD_FAILURE() << "no baseline frame header";
    return jpeg;
}

// A lossy WebP key frame header (the only WebP form that can state a side of 0), without picture data.
Bytes webp_lossy_claiming(std::uint16_t width, std::uint16_t height) {
    // A 3-byte frame tag whose lowest bit is clear (a key frame), the start code 9D 01 2A, then
    // width and height, low byte first: the ten bytes that lossy_frame_size reads.
    const Bytes frame = {0x10,
                         0x00,
                         0x00,
                         0x9D,
                         0x01,
                         0x2A,
                         static_cast<std::uint8_t>(width),
                         static_cast<std::uint8_t>(width >> 8),
                         static_cast<std::uint8_t>(height),
                         static_cast<std::uint8_t>(height >> 8)};
    Bytes out = {'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows it: 4 for "WEBP", 8 for the chunk header and 10 for the
    // frame, 22 in all. With the first 8 bytes the file has 30, just the least that
    // lossy_frame_size accepts.
    const std::uint32_t riff = 4 + 8 + static_cast<std::uint32_t>(frame.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(riff >> shift));
    out.insert(out.end(),
               {'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', static_cast<std::uint8_t>(frame.size()), 0, 0, 0});
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

TEST(DecodeImage, AHeaderSideOfZeroIsEmptyInEveryFormat) {
    Bytes gif_narrow = encode_gif({rgba_fill(2, 2, {255, 0, 0, 255})});
    // Bytes 6 and 7 are the screen width, bytes 8 and 9 its height; the frame inside keeps its 2 x
    // 2 pixels, so only the screen is empty.
    gif_narrow[6] = gif_narrow[7] = 0;
    Bytes gif_flat = encode_gif({rgba_fill(2, 2, {255, 0, 0, 255})});
    gif_flat[8] = gif_flat[9] = 0;
    const struct {
        const char* name;
        Bytes bytes;
    } rows[] = {
        {"png 0 x 5", png_claiming(0, 5)},
        {"png 5 x 0", png_claiming(5, 0)},
        {"jpeg 8 x 0", jpeg_claiming(8, 0)},
        {"jpeg 0 x 8", jpeg_claiming(0, 8)},
        {"jpeg 0 x 0", jpeg_claiming(0, 0)},
        {"gif 0 x 2", gif_narrow},
        {"gif 2 x 0", gif_flat},
        {"webp 0 x 4", webp_lossy_claiming(0, 4)},
        {"webp 4 x 0", webp_lossy_claiming(4, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = decode_image(row.bytes, {});
        ASSERT_FALSE(result);
        // The code is what counts here: a zero side must be told apart from damage, although
        // libraries may refuse both in the same way.
        EXPECT_EQ(result.error().code, DecodeError::Code::Empty) << to_string(result.error());
    }
    // The same headers with both sides stated are not empty.
    EXPECT_EQ(error_text(jpeg_claiming(8, 8)), "decoded");
    const auto stated = decode_image(webp_lossy_claiming(4, 4), {});
    ASSERT_FALSE(stated);
    // With sides of 4 x 4 the same header passes the size check and fails for want of picture
    // data, so the rows with a zero side are refused for that side alone.
    EXPECT_EQ(stated.error().code, DecodeError::Code::Decode);
}

TEST(DecodeImage, RefusesDamagedFilesAsDecodeErrors) {
    const Bytes jpeg = encode_jpeg(quadrants(64, 64));
    const Bytes truncated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    Bytes png = encode_png(quadrants(8, 8));
    // IEND takes the last 12 bytes and the CRC before it 4 more, so 20 from the end falls just
    // ahead of that CRC. XOR with a nonzero value is certain to change the byte.
    png[png.size() - 20] ^= 0x55;  // inside the last IDAT's data or CRC
    Bytes webp = encode_webp(quadrants(8, 8));
    webp.resize(webp.size() - 10);
    Bytes gif = encode_gif({rgba_fill(8, 8, {255, 0, 0, 255})});
    // Six bytes are more than the one-byte trailer and the one-byte block terminator, so the cut
    // reaches into the frame itself.
    gif.resize(gif.size() - 6);
    for (const auto& [name, bytes] :
         {std::pair{"truncated jpeg", truncated}, std::pair{"png with a bad CRC", png},
          std::pair{"truncated webp", webp}, std::pair{"truncated gif", gif}}) {
        SCOPED_TRACE(name);
        const auto result = decode_image(bytes, {});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, DecodeError::Code::Decode) << to_string(result.error());
        // Only the prefix is compared, as the rest of the text differs from one format's library
        // to the next.
        EXPECT_TRUE(to_string(result.error()).starts_with("could not decode image: "));
    }
}

TEST(DecodeImage, KeepsNativeLayoutsOfStillImages) {
    Raster rgba16{.width = 3, .height = 2, .layout = PixelLayout::Rgba16, .bytes = {}};
    for (std::uint16_t v = 0; v < 24; ++v) {
        // The 24 samples fill 3 x 2 pixels of four channels, and the largest, 23 * 2,731 = 62,813,
        // fits in 16 bits. Sample 1 is 0x0AAB, stored as AB 0A, so swapped bytes or a narrowing to
        // 8 bits would show.
        const std::uint16_t sample = static_cast<std::uint16_t>(v * 2'731);
        rgba16.bytes.push_back(static_cast<std::uint8_t>(sample));
        rgba16.bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
    }
    Raster grey{.width = 5, .height = 3, .layout = PixelLayout::Grey8, .bytes = {}};
    for (std::uint8_t v = 0; v < 15; ++v) grey.bytes.push_back(static_cast<std::uint8_t>(v * 17));
    const Raster rgba = rgba_fill(4, 4, {10, 20, 30, 40});
    for (const auto& [name, raster, interlace] :
         {std::tuple{"rgba16", rgba16, false}, std::tuple{"grey interlaced", grey, true},
          std::tuple{"rgba", rgba, false}}) {
        SCOPED_TRACE(name);
        const auto decoded = decode_image(encode_png(raster, interlace), {});
        ASSERT_TRUE(decoded) << to_string(decoded.error());
        // Comparing whole rasters covers sides, layout and bytes at once, so a decoder that
        // widened grey to RGB would fail here.
        EXPECT_EQ(decoded->still, raster);
        EXPECT_TRUE(decoded->frames.empty());
    }
    // Equality needs a lossless file and samples not multiplied by alpha: at alpha 40 the red
    // value 10 would shrink to 2.
    const auto webp = decode_image(encode_webp(rgba), {});
    ASSERT_TRUE(webp) << to_string(webp.error());
    EXPECT_EQ(webp->still, rgba);
    // Without alpha the WebP has to come back as Rgb8, which takes the other of the two
    // still-image calls in decode_webp.
    const Raster rgb = quadrants(6, 4);
    const auto webp_rgb = decode_image(encode_webp(rgb), {});
    ASSERT_TRUE(webp_rgb);
    EXPECT_EQ(webp_rgb->still, rgb);
}

// The upright picture of 3 x 2 pixels numbered 1 to 6, stored as each orientation would store it.
TEST(DecodeImage, AppliesEveryExifOrientation) {
    // Upright: row 0 = a b c, row 1 = d e f. Stored forms per orientation (width x height, rows).
    struct Row {
        std::uint16_t orientation;
        std::uint32_t w, h;
        const char* stored;
    };
    // Orientation 6 stores the rows "cf", "be", "ad". A quarter turn clockwise makes the left
    // column, read upwards, the top row "abc" and the right column "def". Forms 5 to 8 have their
    // sides swapped, hence 2 x 3.
    const Row rows[] = {
        {1, 3, 2, "abcdef"}, {2, 3, 2, "cbafed"}, {3, 3, 2, "fedcba"}, {4, 3, 2, "defabc"},
        {5, 2, 3, "adbecf"}, {6, 2, 3, "cfbead"}, {7, 2, 3, "fcebda"}, {8, 2, 3, "daebfc"},
    };
    const auto colour = [](char c) -> std::array<std::uint8_t, 3> {
        // The letters a to f give 40 to 240, which fits a byte, and a becomes (40, 215, 20). No
        // two letters share a colour, so one misplaced pixel breaks the comparison.
        const auto v = static_cast<std::uint8_t>((c - 'a' + 1) * 40);
        return {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2)};
    };
    const Raster upright =
        rgb_raster(3, 2, [&](std::uint32_t x, std::uint32_t y) { return colour("abcdef"[y * 3 + x]); });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.orientation);
        const Raster stored = rgb_raster(row.w, row.h, [&](std::uint32_t x, std::uint32_t y) {
            return colour(row.stored[y * row.w + x]);
        });
        // The EXIF block can be written in either byte order, and the reader must find the same
        // orientation in both.
        for (const bool big_endian : {false, true}) {
            const auto png = decode_image(
                encode_png(stored, false, exif_with_orientation(row.orientation, big_endian)), {});
            ASSERT_TRUE(png) << to_string(png.error());
            EXPECT_EQ(png->still, upright);
        }
        const auto webp = decode_image(encode_webp(stored, exif_with_orientation(row.orientation)), {});
        ASSERT_TRUE(webp) << to_string(webp.error());
        EXPECT_EQ(webp->still, upright);
    }
    // JPEG: a 16 x 8 picture stored for orientation 6 comes out 8 x 16 with its top-left quadrant
    // blue: the picture turns a quarter clockwise, taking the stored bottom-left to the top-left.
    const auto jpeg = decode_image(encode_jpeg(quadrants(16, 8), 100, exif_with_orientation(6)), {});
    ASSERT_TRUE(jpeg) << to_string(jpeg.error());
    EXPECT_EQ(jpeg->still.width, 8U);
    EXPECT_EQ(jpeg->still.height, 16U);
    // Pixel (1, 1) lies inside the 4 x 8 blue quadrant, at byte (8 + 1) * 3 = 27. The checks use
    // thresholds because JPEG does not keep colours exactly, even at quality 100.
    const auto* top_left = jpeg->still.bytes.data() + (1 * 8 + 1) * 3;
    EXPECT_LT(top_left[0], 40);
    EXPECT_LT(top_left[1], 40);
    EXPECT_GT(top_left[2], 200);
}

TEST(ExifOrientation, RefusesMalformedBlocks) {
    Bytes wrong_type = exif_with_orientation(6);
    // The 8-byte header and the 2-byte entry count put the first entry at offset 10; its tag takes
    // two bytes, so its type starts at 12.
    wrong_type[12] = 4;  // LONG instead of SHORT
    Bytes bad_offset = exif_with_orientation(6);
    // Bytes 4 to 7 hold the offset of the first directory, which would normally follow the header
    // at 8; now it points to 240.
    bad_offset[4] = 0xF0;
    const Bytes zero = exif_with_orientation(0);
    const Bytes nine = exif_with_orientation(9);
    Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
    const Bytes six = exif_with_orientation(6, true);
    prefixed.insert(prefixed.end(), six.begin(), six.end());
    // The "Exif" prefix of six bytes has to be skipped before offsets are applied, since they
    // count from the byte order mark behind it.
    EXPECT_EQ(read_exif_orientation(prefixed), 6);
    // Zero and nine lie just outside the valid range of 1 to 8, and the last block ends before its
    // directory offset.
    for (const auto& block : {wrong_type, bad_offset, zero, nine, Bytes{'I', 'I', 42, 0}})
        EXPECT_EQ(read_exif_orientation(block), std::nullopt);
}

// Each frame is one opaque, fully saturated colour, so a GIF palette can hold it exactly and a
// frame out of place is seen at once.
std::vector<Raster> three_frames() {
    return {rgba_fill(6, 4, {255, 0, 0, 255}), rgba_fill(6, 4, {0, 255, 0, 255}),
            rgba_fill(6, 4, {0, 0, 255, 255})};
}

TEST(DecodeImage, TakesTheFramesOfAnimations) {
    const auto frames = three_frames();
    struct Row {
        const char* name;
        Bytes bytes;
        std::size_t first_frame;  // the first of the three that follows the still image
    };
    const Row rows[] = {
        {"apng", encode_apng(frames), 0},  // the default image is also the animation's first frame
        {"gif", encode_gif(frames), 1},
        {"webp", encode_animated_webp(frames), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto decoded = decode_image(row.bytes, {});
        ASSERT_TRUE(decoded) << to_string(decoded.error());
        // The still image may come in a layout that depends on the format, so it is brought to
        // RGBA before the comparison.
        EXPECT_EQ(to_rgba8(decoded->still), frames[0]);
        // Three frames are expected for the APNG and two for the others. The ASSERT also keeps the
        // loop below from indexing past three_frames when too many come back.
        ASSERT_EQ(decoded->frames.size(), frames.size() - row.first_frame);
        for (std::size_t i = 0; i < decoded->frames.size(); ++i)
            EXPECT_EQ(decoded->frames[i], frames[row.first_frame + i]);
    }
}

TEST(DecodeImage, RefusesAnimationFramesThatLieAboutTheirSize) {
    // An APNG frame control reaching outside the canvas.
    Bytes apng = encode_apng(three_frames());
    // The intact animation is walked first as a control; the malformed file is then put together
    // chunk by chunk.
    auto walked = walk_png(apng, 1'000);
    ASSERT_TRUE(walked);
    EXPECT_EQ(walked->frames.size(), 3U);
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    put_chunk(out, "IHDR", png_header(6, 4, 8, 6));
    Bytes actl;
    // One frame, and 0 for the number of plays, which in APNG means without end.
    put_be32(actl, 1);
    put_be32(actl, 0);
    put_chunk(out, "acTL", actl);
    Bytes fctl;
    // Sequence number 0, then width 7, height 4 and offsets 0 and 0. On a canvas 6 wide, 0 + 7
    // reaches one column too far.
    for (std::uint32_t v : {0U, 7U, 4U, 0U, 0U}) put_be32(fctl, v);
    fctl.insert(fctl.end(), {0, 1, 0, 10, 0, 0});
    put_chunk(out, "fcTL", fctl);
    // The picture data does match the 6 x 4 header, so the frame control is the only false
    // statement in the file.
    put_chunk(out, "IDAT", zlib_rows(rgba_fill(6, 4, {1, 2, 3, 255})));
    put_chunk(out, "IEND", {});
    EXPECT_EQ(error_text(out), "could not decode image: animation frame lies outside the canvas");

    // A GIF frame larger than any image may be.
    Bytes gif = encode_gif({rgba_fill(2, 2, {255, 0, 0, 255}), rgba_fill(2, 2, {0, 255, 0, 255})});
    // The second image descriptor: find its 0x2C separator after the first frame's data.
    std::size_t second = 0;
    // The search runs from the end, so its first hit is the last descriptor, which is the second
    // frame's; the zero before the separator is the end of the preceding block. Offsets up to 13
    // are left out, as the signature and screen descriptor fill the first 13 bytes.
    for (std::size_t i = gif.size() - 1, seen = 0; i > 13; --i)
        if (gif[i] == 0x2C && gif[i - 1] == 0x00 && ++seen == 1) {
            second = i;
            break;
        }
    ASSERT_NE(second, 0U);
    // The separator and two 2-byte offsets come before the width, which therefore starts at + 5,
    // low byte first.
    gif[second + 5] = 0x01;  // width 8,193
    gif[second + 6] = 0x20;
    // The expected text has the largest 32-bit value on both sides and not the frame's own 8,193 x
    // 2.
    EXPECT_EQ(error_text(gif), "image dimensions 4294967295x4294967295 exceed the limits");
}

Bytes svg(std::string_view body) { return text_bytes(body); }

TEST(DecodeImage, RasterisesSvgAtTheRuleSize) {
    struct Row {
        const char* name;
        double w, h;
        std::uint32_t rw, rh;
    };
    // 100 x 50 is scaled by 384 / 50 = 7.68. 4,000 x 3,000 keeps scale 1, as its short side is
    // above 384. 7,000 x 7,000 is scaled by sqrt(40,000,000 / 49,000,000), giving 6,324.6, rounded
    // down to 6,324; 6,325 squared is 40,005,625, already too many pixels. For 100,000 x 10 the
    // side limit gives 0.08192, and the height of 0.82 is rounded up to 1.
    const Row rows[] = {
        {"small is scaled to 384 on its short side", 100, 50, 768, 384},
        {"fits as it is", 4'000, 3'000, 4'000, 3'000},
        {"large square is rounded down into the pixel limit", 7'000, 7'000, 6'324, 6'324},
        {"square at the boundary", 6'325, 6'325, 6'324, 6'324},
        {"long side capped", 100'000, 10, 8'192, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The size rule is called directly, so the large rows need no raster of up to 40 million
        // pixels.
        const auto size = detail::svg_raster_size(row.w, row.h, {});
        ASSERT_TRUE(size) << to_string(size.error());
        EXPECT_EQ(size->first, row.rw);
        EXPECT_EQ(size->second, row.rh);
        EXPECT_LE(std::uint64_t{size->first} * size->second, 40'000'000U);
    }
    EXPECT_EQ(to_string(detail::svg_raster_size(0, 10, {}).error()), "image is empty");

    const auto drawn = decode_image(svg("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
                                        "<rect x='50' y='0' width='50' height='50' fill='#000'/></svg>"),
                                    {});
    ASSERT_TRUE(drawn) << to_string(drawn.error());
    EXPECT_EQ(drawn->still.width, 768U);
    EXPECT_EQ(drawn->still.height, 384U);
    EXPECT_EQ(drawn->still.layout, PixelLayout::Rgb8);
    // Only the red sample is read, which is enough to tell white from black. Raster x = 700 is 700
    // / 7.68 = 91 in the document, right of the rectangle's edge at 50, while x = 10 is left of
    // it.
    const auto at = [&](std::size_t x, std::size_t y) { return drawn->still.bytes[(y * 768 + x) * 3]; };
    EXPECT_EQ(at(10, 10), 255);  // the white background
    EXPECT_EQ(at(700, 300), 0);  // the rectangle

    EXPECT_EQ(error_text(svg("<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'/>")),
              "image is empty");
    EXPECT_TRUE(error_text(svg("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect"))
                    .starts_with("could not rasterise SVG: "));
    // This compares librsvg's whole message, so a library release that words it differently makes
    // the test fail without any change in the decoder.
    EXPECT_EQ(error_text(svg("<svg")),
              "could not rasterise SVG: XML parse error: Error domain 1 code 73 on line 1 column 5 of data: "
              "Couldn't find end of Start Tag svg line 1")
        << "the library's newline trimmed";
}

TEST(DecodeImage, SvgLoadsNothingFromFiles) {
    const auto dir = std::filesystem::temp_directory_path() / "tamsel_imaging_svg";
    std::filesystem::create_directories(dir);
    const auto red = dir / "red.png";
    {
        // The file really exists and is a valid picture, so a white result cannot be put down to a
        // missing one. The stream is a temporary, closed at the end of its statement and so before
        // decoding starts.
        const Bytes png = encode_png(rgba_fill(4, 4, {255, 0, 0, 255}));
        std::ofstream(red, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    // The document names the picture twice, by absolute file URL and by relative name, since the
    // two are resolved differently.
    const std::string url = "file://" + red.string();
    const auto decoded =
        decode_image(svg("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                         "width='400' height='400'>"
                         "<image x='0' y='0' width='400' height='400' xlink:href='" +
                         url +
                         "'/>"
                         "<image x='0' y='0' width='400' height='400' href='red.png'/></svg>"),
                     {});
    // The directory is removed before the first ASSERT, which would otherwise leave it behind when
    // it ends the test early.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(decoded) << to_string(decoded.error());
    // A loaded red picture would put zeros into green and blue. ASSERT stops at the first wrong
    // byte, where EXPECT could report hundreds of thousands of them.
    for (std::size_t i = 0; i < decoded->still.bytes.size(); ++i)
        ASSERT_EQ(decoded->still.bytes[i], 255) << i;
}

TEST(PerceptualHashOfImage, HashesTheStillImageInGrey) {
    Raster grey{.width = 32, .height = 32, .layout = PixelLayout::Grey8, .bytes = {}};
    // The values run from 0 to 250 and shift from row to row, so the hash has a varied picture to
    // work on, not a flat one.
    for (std::size_t i = 0; i < 32 * 32; ++i) grey.bytes.push_back(static_cast<std::uint8_t>((i * 37) % 251));
    const Raster rgb = rgb_raster(32, 32, [&](std::uint32_t x, std::uint32_t y) {
        // Equal channels survive the grey conversion unchanged, because the luma weights add up to
        // 1,000: (1,000 * v + 500) / 1,000 is v. The hash of the decoded RGB picture must
        // therefore equal that of the grey bytes.
        const auto v = grey.bytes[y * 32 + x];
        return std::array<std::uint8_t, 3>{v, v, v};
    });
    const auto direct = domain::perceptual_hash(32, 32, grey.bytes);
    ASSERT_TRUE(direct);
    const auto decoded = decode_image(encode_png(rgb), {});
    ASSERT_TRUE(decoded);
    const auto of_png = perceptual_hash_of_image(*decoded);
    ASSERT_TRUE(of_png);
    EXPECT_EQ(*of_png, *direct);
}

}  // namespace
}  // namespace tamsel::imaging
