/*
 * Encodes a tightly packed 8-bit RGBA buffer as a PNG in memory through libpng. encode_png checks
 * the buffer's length, then lends its output vector to a PngSink, which libpng's error and write
 * callbacks reach through their user pointers. A libpng error jumps back into write_png, which
 * frees the structs and returns false, and encode_png turns the sink's message into an IconError.
 */
#include <fmt/format.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "tamsel/icon/render.hpp"

namespace tamsel::icon {
namespace {

// What libpng's callbacks reach: the bytes written so far and the first error's text. libpng reports
// errors by longjmp, so everything it can jump over is plain data.
struct PngSink {
    std::vector<std::uint8_t>* out = nullptr;
    char message[256] = {};
    std::jmp_buf jump;
};

void on_error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s",
                  message != nullptr ? message : "the PNG encoder failed");
    // libpng requires that an error handler never return to it, so control goes back to the setjmp
    // in write_png, where that call then yields 1.
    std::longjmp(sink->jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    // libpng delivers the file in pieces, so each one is appended.
    sink->out->insert(sink->out->end(), data, data + length);
}

void on_flush(png_structp) {}

// Returns false with sink.message set when libpng failed; no object with a destructor lives here.
bool write_png(PngSink& sink, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
    if (png == nullptr) {
        std::snprintf(sink.message, sizeof sink.message, "%s", "the PNG encoder could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(sink.message, sizeof sink.message, "%s", "the PNG encoder could not start");
        return false;
    }
    // The direct call yields 0 and falls through to the encoding. Neither png nor info is changed
    // after this point, so both still hold their values when a jump lands here, and both structs
    // are freed.
    if (setjmp(sink.jump) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, on_write, on_flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Widened first, so that the product is not computed in 32 bits.
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    for (std::uint32_t row = 0; row < height; ++row) {
        png_write_row(png, const_cast<png_bytep>(rgba + row * row_bytes));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

Result<std::vector<std::uint8_t>, IconError> encode_png(std::uint32_t width, std::uint32_t height,
                                                        std::span<const std::uint8_t> rgba) {
    // A 2x2 image needs 16 bytes. The exact match keeps the row pointers in write_png inside the
    // buffer.
    const std::uint64_t needed = std::uint64_t{width} * height * 4;
    if (rgba.size() != needed) {
        return fail(IconError{
            .kind = IconErrorKind::Render,
            .message = fmt::format("{}x{} RGBA needs {} bytes, got {}", width, height, needed, rgba.size()),
            .name = {}});
    }
    std::vector<std::uint8_t> out;
    // Only a starting guess, a quarter of the raw size plus 64: a 64x64 image reserves 4160 bytes,
    // and the vector still grows if the PNG is longer.
    out.reserve(static_cast<std::size_t>(needed / 4) + 64);
    PngSink sink;
    sink.out = &out;
    if (!write_png(sink, width, height, rgba.data())) {
        return fail(IconError{.kind = IconErrorKind::Render, .message = sink.message, .name = {}});
    }
    return out;
}

}  // namespace tamsel::icon
