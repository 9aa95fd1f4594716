/*
 * Turns in-memory rasters into complete image files held in byte vectors. The JPEG, PNG, GIF and
 * WebP encoders drive their libraries, which write either through callbacks that append to the
 * result or into buffers that are copied and then released. The animated PNG is instead assembled
 * by hand: pixel rows are deflated with zlib, wrapped in chunks with length and CRC, and appended
 * in file order. The animation encoders take the canvas size from the first frame, so they need a
 * non-empty list of equally sized frames.
 */
#include "encoders.hpp"

#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace tamsel::imaging::testing {

// Any layout other than Grey8 is read as three tightly packed bytes per pixel.
Bytes encode_jpeg(const Raster& raster, int quality, const Bytes& exif) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = raster.width;
    info.image_height = raster.height;
    const bool grey = raster.layout == PixelLayout::Grey8;
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that must already be set; quality is then applied
    // over them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
    if (!exif.empty()) {
        Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), exif.begin(), exif.end());
        jpeg_write_marker(&info, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    const std::size_t stride = std::size_t{raster.width} * info.input_components;
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPLE*>(raster.bytes.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // out and size are final only after jpeg_finish_compress. The buffer comes from malloc and
    // belongs to the caller, hence the copy followed by free.
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

namespace {

// libpng calls this many times per image, so it appends to the vector registered as the io
// pointer.
void png_write(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Nothing is buffered, but a null flush callback would make libpng fall back to its stdio flush,
// which takes the io pointer for a FILE.
void png_flush(png_structp) {}

int colour_type_of(PixelLayout layout) {
    switch (channels_of(layout)) {
        case 1:
            return PNG_COLOR_TYPE_GRAY;
        case 2:
            return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3:
            return PNG_COLOR_TYPE_RGB;
        default:
            return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

}  // namespace

Bytes encode_png(const Raster& raster, bool interlace, const Bytes& exif) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, png_write, png_flush);
    // One-byte samples give depth 8, two-byte samples depth 16.
    const int depth = static_cast<int>(sample_bytes(raster.layout) * 8);
    png_set_IHDR(png, info, raster.width, raster.height, depth, colour_type_of(raster.layout),
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!exif.empty())
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), const_cast<png_bytep>(exif.data()));
    png_write_info(png, info);
    // PNG stores 16-bit samples high byte first; this has libpng swap samples that the raster
    // holds low byte first.
    if (depth == 16) png_set_swap(png);
    const std::size_t stride = std::size_t{raster.width} * pixel_bytes(raster.layout);
    // png_write_image makes the Adam7 passes itself and revisits rows, so it needs pointers to the
    // whole picture.
    std::vector<png_bytep> rows(raster.height);
    for (std::uint32_t y = 0; y < raster.height; ++y)
        rows[y] = const_cast<png_bytep>(raster.bytes.data() + y * stride);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// One zero row is written height times, so the uncompressed memory grows with width but not with
// height.
Bytes encode_png_bilevel(std::uint32_t width, std::uint32_t height) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, png_write, png_flush);
    // Lifts libpng's default width and height limits to the format's maximum. It must come before
    // png_set_IHDR, which checks the size against them.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Eight pixels share a byte, rounded up: width 9 needs 2 bytes.
    std::vector<std::uint8_t> row((width + 7) / 8, 0);
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {

// giflib compares the returned count with the length it asked for, so returning length reports
// success.
int gif_write(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// 6 x 7 x 6 levels, index 255 transparent.
int palette_index(const std::uint8_t* p) {
    // Only alpha 0 is transparent; partly transparent pixels are coded as opaque.
    if (p[3] == 0) return 255;
    // Each channel is rounded to its nearest level, then combined as red * 42 + green * 6 + blue.
    // For (255, 128, 0) the levels are 5, 3, 0, giving 210 + 18 + 0 = 228. White gives 251, the
    // highest opaque index, so 255 stays free for transparency.
    return (p[0] * 5 + 127) / 255 * 42 + (p[1] * 6 + 127) / 255 * 6 + (p[2] * 5 + 127) / 255;
}

}  // namespace

Bytes encode_gif(const std::vector<Raster>& frames) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    // The inverse of palette_index: entry 228 has levels 5, 3, 0 and becomes (255, 127, 0).
    for (int i = 0; i < 252; ++i)
        map->Colors[i] =
            GifColorType{static_cast<GifByteType>(i / 42 * 51), static_cast<GifByteType>(i / 6 % 7 * 255 / 6),
                         static_cast<GifByteType>(i % 6 * 51)};
    const auto w = static_cast<int>(frames.front().width);
    const auto h = static_cast<int>(frames.front().height);
    // Graphics control extensions belong to GIF89a, and the version has to be chosen before the
    // screen descriptor writes the header.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, w, h, 8, 0, map);
    for (const Raster& frame : frames) {
        GraphicsControlBlock control{};
        // Clears a frame's area before the next is drawn, so transparent pixels do not show the
        // previous frame.
        control.DisposalMode = DISPOSE_BACKGROUND;
        control.TransparentColor = 255;
        GifByteType ext[4];
        const auto n = EGifGCBToExtension(&control, ext);
        // A graphics control block applies to the image that follows, so it precedes the
        // descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
        EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
        std::vector<GifPixelType> line(static_cast<std::size_t>(w));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(
                    palette_index(frame.bytes.data() + (std::size_t(y) * w + x) * 4));
            EGifPutLine(gif, line.data(), w);
        }
    }
    // Closing writes the trailer and frees gif, so out is complete only from here. giflib took its
    // own copy of the map, which leaves this one to be freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

Bytes encode_webp(const Raster& raster, const Bytes& exif) {
    std::uint8_t* out = nullptr;
    // Layouts other than Rgba8 are read as packed RGB.
    const bool alpha = raster.layout == PixelLayout::Rgba8;
    const int stride = static_cast<int>(raster.width * (alpha ? 4 : 3));
    const std::size_t size = alpha
                                 ? WebPEncodeLosslessRGBA(raster.bytes.data(), static_cast<int>(raster.width),
                                                          static_cast<int>(raster.height), stride, &out)
                                 : WebPEncodeLosslessRGB(raster.bytes.data(), static_cast<int>(raster.width),
                                                         static_cast<int>(raster.height), stride, &out);
    Bytes bytes(out, out + size);
    WebPFree(out);
    if (exif.empty()) return bytes;
    WebPMux* mux = WebPMuxNew();
    const WebPData image{bytes.data(), bytes.size()};
    // The final 1 asks the mux to copy the data, so it does not depend on bytes or exif staying
    // alive.
    WebPMuxSetImage(mux, &image, 1);
    const WebPData chunk{exif.data(), exif.size()};
    WebPMuxSetChunk(mux, "EXIF", &chunk, 1);
    WebPData assembled;
    WebPMuxAssemble(mux, &assembled);
    Bytes with_exif(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return with_exif;
}

Bytes encode_animated_webp(const std::vector<Raster>& frames) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    const int w = static_cast<int>(frames.front().width);
    const int h = static_cast<int>(frames.front().height);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(w, h, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    for (const Raster& frame : frames) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Set before the import, because it decides whether pixels are stored as ARGB, which
        // lossless coding works from, or converted to YUV.
        picture.use_argb = 1;
        picture.width = w;
        picture.height = h;
        WebPPictureImportRGBA(&picture, frame.bytes.data(), w * 4);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    // A null frame marks the end, and its timestamp sets the last frame's duration. Two frames
    // start at 0 and 100 ms and end at 200.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    Bytes bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}

// The block is 26 bytes: 8 of header, 2 of entry count, a 12-byte entry and a 4-byte next offset.
// The orientation is written without a range check.
Bytes exif_with_orientation(std::uint16_t orientation, bool big_endian) {
    auto u16 = [&](Bytes& b, std::uint16_t v) {
        if (big_endian) {
            b.push_back(static_cast<std::uint8_t>(v >> 8));
            b.push_back(static_cast<std::uint8_t>(v));
        } else {
            b.push_back(static_cast<std::uint8_t>(v));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    };
    // Orders the two halves here and leaves the bytes within each to u16; 8 becomes 00 00 00 08 or
    // 08 00 00 00.
    auto u32 = [&](Bytes& b, std::uint32_t v) {
        if (big_endian) {
            u16(b, static_cast<std::uint16_t>(v >> 16));
            u16(b, static_cast<std::uint16_t>(v));
        } else {
            u16(b, static_cast<std::uint16_t>(v));
            u16(b, static_cast<std::uint16_t>(v >> 16));
        }
    };
    Bytes b = big_endian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    u16(b, 42);
    // Offset of the directory, which starts right after this 8-byte header.
    u32(b, 8);
    u16(b, 1);            // one entry
    u16(b, 0x0112);       // Orientation
    u16(b, 3);            // SHORT
    u32(b, 1);            // count
    u16(b, orientation);  // value, left-justified in the 4-byte field
    u16(b, 0);
    u32(b, 0);  // no next directory
    return b;
}

void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// type must be four characters, which is not checked. The length counts data alone, while the CRC
// covers type and data.
void put_chunk(Bytes& out, const std::string& type, const Bytes& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    // An index rather than a pointer, since the inserts may reallocate out.
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out,
             static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Values go in unchecked, so a header can claim any size, depth or colour type. The three zeros
// are compression, filter and no interlacing.
Bytes png_header(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                 std::uint8_t colour_type) {
    Bytes h;
    put_be32(h, width);
    put_be32(h, height);
    h.insert(h.end(), {bit_depth, colour_type, 0, 0, 0});
    return h;
}

Bytes zlib_rows(const Raster& rgba8) {
    Bytes raw;
    const std::size_t stride = std::size_t{rgba8.width} * 4;
    for (std::uint32_t y = 0; y < rgba8.height; ++y) {
        // Each row is preceded by its filter byte, so a 2 x 2 image gives 2 * (1 + 8) = 18 raw
        // bytes.
        raw.push_back(0);
        raw.insert(raw.end(), rgba8.bytes.begin() + static_cast<std::ptrdiff_t>(y * stride),
                   rgba8.bytes.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride));
    }
    // compress reads size as the capacity and overwrites it with the length produced, so out is
    // trimmed afterwards.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

Bytes encode_apng(const std::vector<Raster>& frames) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto w = frames.front().width;
    const auto h = frames.front().height;
    put_chunk(out, "IHDR", png_header(w, h, 8, 6));
    Bytes actl;
    put_be32(actl, static_cast<std::uint32_t>(frames.size()));
    // A play count of 0 means loop forever.
    put_be32(actl, 0);
    put_chunk(out, "acTL", actl);
    // One counter serves fcTL and fdAT, while IDAT carries no number. Three frames give fcTL 0,
    // IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Bytes fctl;
        put_be32(fctl, sequence++);
        put_be32(fctl, w);
        put_be32(fctl, h);
        put_be32(fctl, 0);
        put_be32(fctl, 0);
        fctl.insert(fctl.end(), {0, 1, 0, 10, 0, 0});  // delay 1/10 s, dispose none, blend source
        put_chunk(out, "fcTL", fctl);
        const Bytes data = zlib_rows(frames[i]);
        if (i == 0) {
            put_chunk(out, "IDAT", data);
        } else {
            // Same zlib stream as an IDAT would hold, but behind a sequence number.
            Bytes fdat;
            put_be32(fdat, sequence++);
            fdat.insert(fdat.end(), data.begin(), data.end());
            put_chunk(out, "fdAT", fdat);
        }
    }
    put_chunk(out, "IEND", {});
    return out;
}

}  // namespace tamsel::imaging::testing
