// PNG and APNG through libpng. libpng reports errors by jumping back to the function that set the
// jump point; those functions hold nothing that needs destroying. Animation frames are cut out by
// the chunk walker, each handed to libpng as a small PNG of its own, and composed on the canvas.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>

#include "decoders.hpp"
#include "tamsel/imaging/apng.hpp"
#include "tamsel/imaging/exif.hpp"

namespace tamsel::imaging::detail {
namespace {

// Native keeps the file's channels and 16-bit depth where it can, for the still image; Rgba8 gives
// the fixed four bytes per pixel that the animation canvas needs.
enum class Output : std::uint8_t { Native = 0, Rgba8 = 1 };

struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> input;
    std::size_t offset = 0;
    std::string message;
    // Also covers a half-built state: a null info is passed on as no info at all, and libpng
    // accepts a null png.
    ~PngState() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// libpng requires that an error handler not return. The message is copied into the state first,
// because the state outlives the jump and decode_stream reads it afterwards.
void on_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    state->message = message != nullptr ? message : "unknown libpng error";
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    // The offset never passes the size, so the subtraction cannot wrap. png_error does not return,
    // so the copy below runs only when enough bytes remain.
    if (length > state->input.size() - state->offset) png_error(png, "PNG file is truncated");
    std::memcpy(out, state->input.data() + state->offset, length);
    state->offset += length;
}

// Sets its own jump point, as read_rows does, because a jump point is dead once the function that
// set it has returned. Both report an error as false and leave the text in the state.
bool read_info(PngState& s, Output output) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_read_info(s.png, s.info);
    png_set_expand(s.png);  // palette to RGB, low bit depths to 8, tRNS to alpha
    if (output == Output::Rgba8) {
        png_set_strip_16(s.png);
        png_set_gray_to_rgb(s.png);
        png_set_add_alpha(s.png, 0xFF, PNG_FILLER_AFTER);
    } else if (png_get_bit_depth(s.png, s.info) == 16) {
        png_set_swap(s.png);  // to host order on this little-endian machine
    }
    png_set_interlace_handling(s.png);
    // Has to follow the transformations above: from here on the colour type, bit depth and row
    // size that libpng reports describe the converted rows, and decode_stream relies on that.
    png_read_update_info(s.png, s.info);
    return true;
}

bool read_rows(PngState& s, png_bytepp rows) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_read_image(s.png, rows);
    return true;
}

// Expects the type after read_info, where a palette has already become RGB or RGBA. What reaches
// the default is therefore RGBA.
PixelLayout layout_of(int color_type, int bit_depth) {
    const bool wide = bit_depth == 16;
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY:
            return wide ? PixelLayout::Grey16 : PixelLayout::Grey8;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return wide ? PixelLayout::GreyAlpha16 : PixelLayout::GreyAlpha8;
        case PNG_COLOR_TYPE_RGB:
            return wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8;
        default:
            return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
    }
}

Result<Raster, DecodeError> decode_stream(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
                                          Output output) {
    auto s = std::make_unique<PngState>();
    s->input = bytes;
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s.get(), on_error, on_warning);
    if (s->png == nullptr) return fail(decode_failure("libpng could not start"));
    s->info = png_create_info_struct(s->png);
    if (s->info == nullptr) return fail(decode_failure("libpng could not start"));
    png_set_read_fn(s->png, s.get(), on_read);
    // Makes libpng refuse an oversized header while still inside read_info, ahead of the size
    // check below.
    png_set_user_limits(s->png, limits.max_dimension, limits.max_dimension);
    png_set_chunk_malloc_max(s->png, static_cast<png_alloc_size_t>(allocation_limit(limits)));
    if (!read_info(*s, output)) return fail(decode_failure(s->message));
    const std::uint32_t width = png_get_image_width(s->png, s->info);
    const std::uint32_t height = png_get_image_height(s->png, s->info);
    TAMSEL_TRY(check_header_size(width, height, limits));
    Raster raster{
        .width = width,
        .height = height,
        .layout = layout_of(png_get_color_type(s->png, s->info), png_get_bit_depth(s->png, s->info)),
        .bytes = {}};
    const std::size_t stride = std::size_t{width} * pixel_bytes(raster.layout);
    // libpng writes rows of its own computed length through the pointers below, so a stride that
    // disagreed would make rows overlap or run past the buffer.
    if (png_get_rowbytes(s->png, s->info) != stride) return fail(decode_failure("unexpected PNG row layout"));
    raster.bytes.resize(stride * height);
    // Allocated here and not in read_rows, where a jump out of libpng would skip the vector's
    // destructor.
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) rows[y] = raster.bytes.data() + y * stride;
    if (!read_rows(*s, rows.data())) return fail(decode_failure(s->message));
    return raster;
}

// Most significant byte first, as PNG stores its integers: 320 becomes 0, 0, 1, 64.
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers the type and the data but not the length.
// Empty data, as for IEND, gives length 0 and a CRC over the four type bytes. The type must have
// at least four characters.
void put_chunk(std::vector<std::uint8_t>& out, const char* type, std::span<const std::uint8_t> data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, static_cast<std::uint32_t>(
                      ::crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// One frame as a PNG of its own: the header with the frame's size, the palette chunks, the data.
std::vector<std::uint8_t> frame_file(const PngStructure& png, const ApngFrame& frame) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header(png.header.begin(), png.header.end());
    for (int i = 0; i < 4; ++i) {
        // Bytes 0 to 3 hold the width and 4 to 7 the height. The rest of the header, such as bit
        // depth and colour type, stays as in the main image, since the frames share it.
        header[i] = static_cast<std::uint8_t>(frame.width >> (24 - 8 * i));
        header[4 + i] = static_cast<std::uint8_t>(frame.height >> (24 - 8 * i));
    }
    put_chunk(out, "IHDR", header);
    // These go in as they are, so they must be complete chunks with length and CRC, and they must
    // precede the data. The frame's pieces are bare payloads and get a fresh IDAT wrapper each.
    for (const auto chunk : png.palette_chunks) out.insert(out.end(), chunk.begin(), chunk.end());
    for (const auto piece : frame.data) put_chunk(out, "IDAT", piece);
    put_chunk(out, "IEND", {});
    return out;
}

class ApngFrames final : public FrameSource {
public:
    ApngFrames(PngStructure png, const DecodeLimits& limits) : m_png(std::move(png)), m_limits(limits) {}

    Result<std::optional<Raster>, DecodeError> next() override {
        if (m_next == m_png.frames.size()) return std::optional<Raster>{};
        const ApngFrame& frame = m_png.frames[m_next];
        if (m_canvas.empty()) m_canvas.assign(std::size_t{m_png.width} * m_png.height * 4, 0);
        // The previous frame is disposed of before the canvas is saved for this one, so m_saved
        // holds exactly what lay beneath this frame.
        if (m_next > 0) dispose(m_png.frames[m_next - 1]);
        const auto file = frame_file(m_png, frame);
        const Raster pixels = TAMSEL_TRY(decode_stream(file, m_limits, Output::Rgba8));
        if (frame.dispose == ApngDispose::Previous) m_saved = m_canvas;
        compose(frame, pixels);
        ++m_next;
        // Returns a copy, because the canvas carries over to the next frame.
        return std::optional<Raster>(Raster{
            .width = m_png.width, .height = m_png.height, .layout = PixelLayout::Rgba8, .bytes = m_canvas});
    }

private:
    void dispose(const ApngFrame& frame) {
        // The first frame's "previous" is the empty canvas.
        if (frame.dispose == ApngDispose::None) return;
        for (std::uint32_t y = frame.y; y < frame.y + frame.height; ++y) {
            // Rows are not clipped here or in compose, so the frame's rectangle must already lie
            // within the canvas. The saved canvas has the same size, so one offset serves both
            // buffers.
            std::uint8_t* row = m_canvas.data() + (std::size_t{y} * m_png.width + frame.x) * 4;
            if (frame.dispose == ApngDispose::Previous && !m_saved.empty())
                std::memcpy(row, m_saved.data() + (row - m_canvas.data()), std::size_t{frame.width} * 4);
            else
                std::memset(row, 0, std::size_t{frame.width} * 4);
        }
    }

    // Needs pixels in Rgba8 and exactly the frame's size; frame_file writes that size into the
    // header and next asks for that layout. Source replaces the rectangle, alpha included, while
    // the other mode blends pixel by pixel.
    void compose(const ApngFrame& frame, const Raster& pixels) {
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            std::uint8_t* dst = m_canvas.data() + (std::size_t{frame.y + y} * m_png.width + frame.x) * 4;
            const std::uint8_t* src = pixels.bytes.data() + std::size_t{y} * frame.width * 4;
            if (frame.blend == ApngBlend::Source) {
                std::memcpy(dst, src, std::size_t{frame.width} * 4);
                continue;
            }
            for (std::uint32_t x = 0; x < frame.width; ++x, dst += 4, src += 4) {
                const unsigned a = src[3];
                if (a == 255) {
                    std::memcpy(dst, src, 4);
                } else if (a != 0) {
                    // Porter-Duff "over" on straight alpha.
                    const unsigned da = dst[3] * (255 - a) / 255;
                    // Source 200 at alpha 128 over an opaque 100 gives da 127, oa 255 and (25600 +
                    // 12700 + 127) / 255 = 150. Over an empty pixel da is 0 and the colour stays
                    // 200. oa cannot be 0, as a is not 0 here.
                    const unsigned oa = a + da;
                    for (int c = 0; c < 3; ++c)
                        dst[c] = static_cast<std::uint8_t>((src[c] * a + dst[c] * da + oa / 2) / oa);
                    dst[3] = static_cast<std::uint8_t>(oa);
                }
            }
        }
    }

    PngStructure m_png;
    DecodeLimits m_limits;
    std::vector<std::uint8_t> m_canvas;
    std::vector<std::uint8_t> m_saved;
    std::size_t m_next = 0;
};

}  // namespace

Result<DecodedImage, DecodeError> decode_png(std::span<const std::uint8_t> bytes,
                                             const DecodeLimits& limits) {
    auto png = TAMSEL_TRY(walk_png(bytes, limits.max_decoded_frames));
    TAMSEL_TRY(check_header_size(png.width, png.height, limits));
    Raster still = TAMSEL_TRY(decode_stream(bytes, limits, Output::Native));
    if (png.exif)
        if (const auto orientation = read_exif_orientation(*png.exif))
            still = apply_orientation(std::move(still), *orientation);
    DecodedImage image{.still = std::move(still), .frames = {}};
    if (png.animated) {
        // Copied out first because png is moved into the frame source on the next step; the Exif
        // data has been used by then too.
        const auto width = png.width;
        const auto height = png.height;
        ApngFrames frames(std::move(png), limits);
        // SkipFirst::No lets the first animation frame into the sample, whereas the GIF path
        // leaves its first frame out.
        image.frames = TAMSEL_TRY(sample_frames(frames, width, height, SkipFirst::No, limits));
    }
    return image;
}

}  // namespace tamsel::imaging::detail
