// WebP through libwebp: a still picture with the simple decoder, an animation with the animation
// decoder (which composes each frame on the canvas); the EXIF chunk through the demuxer.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "decoders.hpp"
#include "tamsel/imaging/exif.hpp"

namespace tamsel::imaging::detail {
namespace {

// Gives the text that decode_webp puts into a decode failure when WebPGetFeatures refuses the
// header. It is asked only for a status other than VP8_STATUS_OK, so the default branch stands for
// codes without a case here.
std::string status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "out of memory";
        case VP8_STATUS_INVALID_PARAM:
            return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR:
            return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "unsupported feature";
        case VP8_STATUS_SUSPENDED:
            return "suspended";
        case VP8_STATUS_USER_ABORT:
            return "user abort";
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "not enough data";
        default:
            return "unknown error";
    }
}

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// Hands out one composed canvas per call to next(), in file order. The decoder keeps reading from
// the bytes given to open() and holds no copy of them, so that span must outlive the object.
class WebPFrames final : public FrameSource {
public:
    static Result<std::unique_ptr<WebPFrames>, DecodeError> open(std::span<const std::uint8_t> bytes) {
        WebPAnimDecoderOptions options;
        // This call fills in the defaults and checks the library's ABI, so it comes before the two
        // options set below.
        if (!WebPAnimDecoderOptionsInit(&options)) return fail(decode_failure("libwebp version mismatch"));
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const WebPData data{bytes.data(), bytes.size()};
        std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
        if (!decoder) return fail(decode_failure("invalid animated WebP"));
        WebPAnimInfo info;
        if (!WebPAnimDecoderGetInfo(decoder.get(), &info))
            return fail(decode_failure("invalid animated WebP"));
        // The constructor is private, hence new instead of make_unique. The object is made only
        // once the decoder and its canvas size are known, so next() never meets a null m_decoder.
        auto frames = std::unique_ptr<WebPFrames>(new WebPFrames());
        frames->m_decoder = std::move(decoder);
        frames->m_width = info.canvas_width;
        frames->m_height = info.canvas_height;
        return frames;
    }

    Result<std::optional<Raster>, DecodeError> next() override {
        // An empty optional means the end of the animation and is no error; a frame that exists
        // but cannot be decoded is one.
        if (!WebPAnimDecoderHasMoreFrames(m_decoder.get())) return std::optional<Raster>{};
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(m_decoder.get(), &canvas, &timestamp))
            return fail(decode_failure("animated WebP frame could not be decoded"));
        // The canvas belongs to the decoder and the next call draws over it, so its pixels are
        // copied into the raster. A 6 x 4 canvas gives 96 bytes; the width is widened first so
        // that the product is taken in size_t.
        const std::size_t size = std::size_t{m_width} * m_height * 4;
        return std::optional<Raster>(Raster{.width = m_width,
                                            .height = m_height,
                                            .layout = PixelLayout::Rgba8,
                                            .bytes = std::vector<std::uint8_t>(canvas, canvas + size)});
    }

private:
    WebPFrames() = default;
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> m_decoder;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

std::optional<std::uint8_t> exif_orientation(std::span<const std::uint8_t> bytes) {
    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    // A file that cannot be demuxed or has no EXIF flag has no orientation, which leaves the
    // decoded picture as stored and does not fail it.
    if (!demux || (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG) == 0) return std::nullopt;
    WebPChunkIterator chunk;
    // Chunk numbers start at 1, so this asks for the first EXIF chunk.
    if (!WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) return std::nullopt;
    const auto orientation = read_exif_orientation({chunk.chunk.bytes, chunk.chunk.size});
    // The orientation is read before the release, and the iterator is released before demux is
    // destroyed at the end of the function.
    WebPDemuxReleaseChunkIterator(&chunk);
    return orientation;
}

// Only a lossy key frame can state a side of 0 (the other forms store each side less one), and libwebp
// refuses it as a bitstream error: its sides are read here first. Nothing when the file is not a
// plain lossy WebP.
std::optional<std::pair<std::uint32_t, std::uint32_t>> lossy_frame_size(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t k_frame = 20;  // after "RIFF", size, "WEBP", "VP8 ", chunk size
    // The ten bytes needed after k_frame are a 3-byte frame tag, a 3-byte start code and two
    // 2-byte sides, so a file of 30 bytes is the shortest accepted and frame[9] stays inside it.
    if (bytes.size() < k_frame + 10 || std::memcmp(bytes.data() + 12, "VP8 ", 4) != 0) return std::nullopt;
    const std::uint8_t* frame = bytes.data() + k_frame;
    if (frame[3] != 0x9D || frame[4] != 0x01 || frame[5] != 0x2A) return std::nullopt;
    // Each side is 14 bits, low byte first, with two scaling bits above it that the mask removes:
    // the bytes 01 20 give 0x2001 = 8,193, and so do 01 60.
    const std::uint32_t width = (frame[6] | frame[7] << 8) & 0x3FFF;
    const std::uint32_t height = (frame[8] | frame[9] << 8) & 0x3FFF;
    return std::pair{width, height};
}

}  // namespace

Result<DecodedImage, DecodeError> decode_webp(std::span<const std::uint8_t> bytes,
                                              const DecodeLimits& limits) {
    // This has to run before WebPGetFeatures: a stated side of 0 would otherwise come back as a
    // bitstream error and be reported as a damaged file, not as an empty image.
    if (const auto stated = lossy_frame_size(bytes)) {
        TAMSEL_TRY(check_header_size(stated->first, stated->second, limits));
    }
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return fail(decode_failure(status_text(status)));
    // The sides are signed ints in libwebp; a negative one is raised to 0, because converting it
    // to unsigned would turn it into a huge size.
    TAMSEL_TRY(check_header_size(static_cast<std::uint64_t>(std::max(features.width, 0)),
                                 static_cast<std::uint64_t>(std::max(features.height, 0)), limits));
    const auto width = static_cast<std::uint32_t>(features.width);
    const auto height = static_cast<std::uint32_t>(features.height);

    DecodedImage image;
    if (features.has_animation) {
        auto frames = TAMSEL_TRY(WebPFrames::open(bytes));
        auto still = TAMSEL_TRY(frames->next());
        if (!still) return fail(decode_failure("animated WebP has no frames"));
        image.still = std::move(*still);
        // The first frame has already been drawn from the source and image.still filled, and
        // AfterStill needs both. With three frames in the file, image.frames can then hold the
        // second and third.
        AfterStill animation(image.still, *frames);
        image.frames = TAMSEL_TRY(sample_frames(animation, width, height, SkipFirst::Yes, limits));
    } else {
        const bool alpha = features.has_alpha != 0;
        image.still = Raster{.width = width,
                             .height = height,
                             .layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8,
                             .bytes = {}};
        // Rows are packed without padding, as the Raster expects: 4 bytes per pixel with alpha,
        // otherwise 3.
        const std::size_t stride = std::size_t{width} * (alpha ? 4 : 3);
        image.still.bytes.resize(stride * height);
        const auto* out = alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.still.bytes.data(),
                                                     image.still.bytes.size(), static_cast<int>(stride))
                                : WebPDecodeRGBInto(bytes.data(), bytes.size(), image.still.bytes.data(),
                                                    image.still.bytes.size(), static_cast<int>(stride));
        // WebPGetFeatures looks only at the headers, so a file cut off in its picture data passes
        // the checks above and is refused here.
        if (out == nullptr) return fail(decode_failure("WebP image could not be decoded"));
    }
    // Turning comes last because orientations 5 to 8 swap the sides, while the width and height
    // used above are the stored ones.
    if (const auto orientation = exif_orientation(bytes))
        image.still = apply_orientation(std::move(image.still), *orientation);
    return image;
}

}  // namespace tamsel::imaging::detail
