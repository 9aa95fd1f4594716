// JPEG through libjpeg(-turbo). Its error manager jumps back here on any error, and its warnings
// (a truncated or corrupt stream that it would otherwise fill with grey) are made errors too. The
// functions that set the jump point hold nothing that needs destroying.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <climits>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "decoders.hpp"
#include "tamsel/imaging/exif.hpp"

namespace tamsel::imaging::detail {
namespace {

constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr unsigned kMarkerMaxBytes = 0xFFFF;

struct JpegErrors {
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool limit = false;
    bool empty = false;
};

[[noreturn]] void on_error(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    errors->limit = info->err->msg_code == JERR_OUT_OF_MEMORY || info->err->msg_code == JERR_IMAGE_TOO_BIG ||
                    info->err->msg_code == JERR_WIDTH_OVERFLOW ||
                    info->err->msg_code == JERR_NO_BACKING_STORE;
    // libjpeg refuses a frame header of no height or width before the size check can run; it has
    // read the two sides by then (no components is refused with the same code).
    if (info->err->msg_code == JERR_EMPTY_IMAGE && info->is_decompressor) {
        const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
        errors->empty = decompress->image_width == 0 || decompress->image_height == 0;
    }
    std::longjmp(errors->jump, 1);
}

void on_message(j_common_ptr info, int level) {
    // Level -1 is a warning about corrupt data; trace messages (level >= 0) are ignored.
    if (level < 0) on_error(info);
}

struct Jpeg {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    bool created = false;
    ~Jpeg() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

bool read_header(Jpeg& j, std::span<const std::uint8_t> bytes, std::uint64_t max_memory) {
    if (setjmp(j.errors.jump)) return false;
    jpeg_create_decompress(&j.info);
    j.created = true;
    j.info.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(max_memory, LONG_MAX));
    jpeg_mem_src(&j.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&j.info, kExifMarker, kMarkerMaxBytes);
    jpeg_read_header(&j.info, TRUE);
    return true;
}

bool read_pixels(Jpeg& j, std::uint8_t* out, std::size_t stride) {
    if (setjmp(j.errors.jump)) return false;
    jpeg_start_decompress(&j.info);
    while (j.info.output_scanline < j.info.output_height) {
        JSAMPROW row = out + std::size_t{j.info.output_scanline} * stride;
        jpeg_read_scanlines(&j.info, &row, 1);
    }
    jpeg_finish_decompress(&j.info);
    return true;
}

std::optional<std::uint8_t> exif_orientation(const jpeg_decompress_struct& info) {
    for (auto* marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != kExifMarker) continue;
        const std::span<const std::uint8_t> data(marker->data, marker->data_length);
        if (data.size() < 6 || std::memcmp(data.data(), "Exif\0\0", 6) != 0) continue;
        return read_exif_orientation(data);
    }
    return std::nullopt;
}

DecodeError failure_of(const Jpeg& j) {
    if (j.errors.limit) return decoder_limit_exceeded();
    if (j.errors.empty) return empty_image();
    return decode_failure(j.errors.message);
}

}  // namespace

Result<DecodedImage, DecodeError> decode_jpeg(std::span<const std::uint8_t> bytes,
                                              const DecodeLimits& limits) {
    auto j = std::make_unique<Jpeg>();
    j->info.err = jpeg_std_error(&j->errors.base);
    j->errors.base.error_exit = on_error;
    j->errors.base.emit_message = on_message;
    if (!read_header(*j, bytes, allocation_limit(limits))) return fail(failure_of(*j));
    TAMSEL_TRY(check_header_size(j->info.image_width, j->info.image_height, limits));
    // Saved markers live in the image's memory pool, which finishing the decompression frees.
    const auto orientation = exif_orientation(j->info);

    const bool cmyk = j->info.jpeg_color_space == JCS_CMYK || j->info.jpeg_color_space == JCS_YCCK;
    const bool grey = j->info.jpeg_color_space == JCS_GRAYSCALE;
    j->info.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
    const std::size_t channels = cmyk ? 4 : grey ? 1 : 3;
    const std::size_t stride = std::size_t{j->info.image_width} * channels;
    std::vector<std::uint8_t> pixels(stride * j->info.image_height);
    if (!read_pixels(*j, pixels.data(), stride)) return fail(failure_of(*j));

    Raster still{.width = j->info.image_width,
                 .height = j->info.image_height,
                 .layout = grey ? PixelLayout::Grey8 : PixelLayout::Rgb8,
                 .bytes = {}};
    if (cmyk) {
        // Adobe writes inverted CMYK, which is how libjpeg hands it over: each ink is 255 - coverage.
        const std::size_t count = std::size_t{still.width} * still.height;
        still.bytes.resize(count * 3);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = pixels.data() + i * 4;
            for (int c = 0; c < 3; ++c)
                still.bytes[i * 3 + c] = static_cast<std::uint8_t>((p[c] * p[3] + 127) / 255);
        }
    } else {
        still.bytes = std::move(pixels);
    }

    if (orientation) still = apply_orientation(std::move(still), *orientation);
    return DecodedImage{.still = std::move(still), .frames = {}};
}

}  // namespace tamsel::imaging::detail
