// GIF through giflib, one record at a time so that only the canvas and one frame's line exist at
// once. Each frame is composed on the canvas with its disposal; the still image is the first.
#include <gif_lib.h>

#include <cstring>
#include <memory>

#include "decoders.hpp"

namespace tamsel::imaging::detail {
namespace {

struct Input {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

// Copies what is left when giflib asks for more than remains, and returns that smaller count,
// which giflib takes as a read failure. The offset therefore stops at the end of the input and the
// subtraction cannot wrap.
int on_read(GifFileType* gif, GifByteType* out, int length) {
    auto* input = static_cast<Input*>(gif->UserData);
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(length), input->bytes.size() - input->offset);
    std::memcpy(out, input->bytes.data() + input->offset, n);
    input->offset += n;
    return static_cast<int>(n);
}

struct GifCloser {
    // unique_ptr skips its deleter for null, so this does not run after a failed DGifOpen.
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

DecodeError gif_failure(int code) {
    const char* text = GifErrorString(code);
    return decode_failure(text != nullptr ? text : "unknown giflib error");
}

class GifFrames final : public FrameSource {
public:
    static Result<std::unique_ptr<GifFrames>, DecodeError> open(std::span<const std::uint8_t> bytes,
                                                                const DecodeLimits& limits) {
        auto frames = std::unique_ptr<GifFrames>(new GifFrames(bytes, limits));
        int error = 0;
        // giflib keeps the address of m_input and passes it back through UserData on each read.
        // The object must therefore stay where it is, which is why it is built on the heap and
        // handed out by unique_ptr.
        frames->m_gif.reset(DGifOpen(&frames->m_input, on_read, &error));
        if (!frames->m_gif) return fail(gif_failure(error));
        return frames;
    }

    [[nodiscard]] std::uint32_t width() const {
        return static_cast<std::uint32_t>(std::max(m_gif->SWidth, 0));
    }
    [[nodiscard]] std::uint32_t height() const {
        return static_cast<std::uint32_t>(std::max(m_gif->SHeight, 0));
    }

    // Reads records until one image has been drawn, then returns a copy of the whole canvas,
    // because the next frame is composed on top of the same pixels. Extensions met on the way only
    // update the pending control block. After the terminator m_ended stays set, so further calls
    // return an empty optional without touching giflib.
    Result<std::optional<Raster>, DecodeError> next() override {
        GifFileType* gif = m_gif.get();
        while (!m_ended) {
            GifRecordType record = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif, &record) == GIF_ERROR) return fail(gif_failure(gif->Error));
            if (record == TERMINATE_RECORD_TYPE) {
                m_ended = true;
            } else if (record == EXTENSION_RECORD_TYPE) {
                TAMSEL_TRY(read_extension());
            } else if (record == IMAGE_DESC_RECORD_TYPE) {
                TAMSEL_TRY(read_frame());
                return std::optional<Raster>(Raster{
                    .width = width(), .height = height(), .layout = PixelLayout::Rgba8, .bytes = m_canvas});
            }
        }
        return std::optional<Raster>{};
    }

private:
    GifFrames(std::span<const std::uint8_t> bytes, const DecodeLimits& limits)
        : m_input{bytes, 0}, m_limits(limits) {}

    Result<void, DecodeError> read_extension() {
        GifFileType* gif = m_gif.get();
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return fail(gif_failure(gif->Error));
        // The first byte of a block is its length and the payload starts at the second. The
        // control block read here waits in m_control for the next image.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
            DGifExtensionToGCB(block[0], block + 1, &m_control);
            m_has_control = true;
        }
        // The remaining sub-blocks have to be drained until giflib returns null; otherwise the
        // next record type would be read from the middle of this extension.
        while (block != nullptr)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail(gif_failure(gif->Error));
        return {};
    }

    Result<void, DecodeError> read_frame() {
        GifFileType* gif = m_gif.get();
        if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(gif_failure(gif->Error));
        const GifImageDesc& desc = gif->Image;
        // A frame that claims more than any image may have is refused before its line exists.
        if (desc.Width <= 0 || desc.Height <= 0) return fail(decode_failure("GIF frame has no pixels"));
        if (static_cast<std::uint64_t>(desc.Width) > m_limits.max_dimension ||
            static_cast<std::uint64_t>(desc.Height) > m_limits.max_dimension ||
            std::uint64_t(desc.Width) * std::uint64_t(desc.Height) > m_limits.max_pixels)
            return fail(decoder_limit_exceeded());
        const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (colours == nullptr) return fail(decode_failure("GIF frame has no colour table"));

        const std::size_t w = width();
        const std::size_t h = height();
        if (m_canvas.empty()) m_canvas.assign(w * h * 4, 0);
        // The order matters: the previous frame is undone first, then the canvas is saved if this
        // frame wants to be undone later, then drawing starts. Saving earlier would bring the
        // previous frame's pixels back, and saving later would keep this frame's own.
        apply_disposal();
        // NO_TRANSPARENT_COLOR is negative, so it matches no pixel index and the frame is drawn
        // opaque.
        const int transparent = m_has_control ? m_control.TransparentColor : NO_TRANSPARENT_COLOR;
        const int disposal = m_has_control ? m_control.DisposalMode : DISPOSAL_UNSPECIFIED;
        if (disposal == DISPOSE_PREVIOUS) m_saved = m_canvas;

        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
        // Interlaced rows arrive in four passes. For a height of 10 they are 0, 8, then 4, then 2,
        // 6, then 1, 3, 5, 7, 9.
        static constexpr int kPassStart[] = {0, 4, 2, 1};
        static constexpr int kPassStep[] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = desc.Interlace ? kPassStart[pass] : 0;
            const int step = desc.Interlace ? kPassStep[pass] : 1;
            for (int row = start; row < desc.Height; row += step) {
                if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR)
                    return fail(gif_failure(gif->Error));
                const long long y = static_cast<long long>(desc.Top) + row;
                // The skip comes after DGifGetLine because lines are stored in sequence: a row off
                // the canvas must still be decoded to reach the next one.
                if (y < 0 || y >= static_cast<long long>(h)) continue;
                for (int col = 0; col < desc.Width; ++col) {
                    const long long x = static_cast<long long>(desc.Left) + col;
                    if (x < 0 || x >= static_cast<long long>(w)) continue;
                    const int index = line[static_cast<std::size_t>(col)];
                    // Transparent pixels, and indexes beyond the colour table, leave what the
                    // canvas already shows.
                    if (index == transparent || index >= colours->ColorCount) continue;
                    std::uint8_t* p =
                        m_canvas.data() + (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4;
                    const GifColorType& c = colours->Colors[index];
                    p[0] = c.Red;
                    p[1] = c.Green;
                    p[2] = c.Blue;
                    p[3] = 255;
                }
            }
        }
        // Recorded for apply_disposal at the start of the next frame. The control block is spent
        // here, so a following image without one of its own gets no transparency and no disposal.
        m_last = {desc.Left, desc.Top, desc.Width, desc.Height, disposal};
        m_has_control = false;
        return {};
    }

    // Undoes the previous frame as its disposal asks, before the next frame is drawn.
    void apply_disposal() {
        if (m_last.disposal != DISPOSE_BACKGROUND && m_last.disposal != DISPOSE_PREVIOUS) return;
        const long long w = width();
        const long long h = height();
        // The frame's rectangle may reach past the canvas, so it is clipped on all four sides. A
        // frame at left -2 with width 5 covers columns 0 to 2. Restoring just this area is enough,
        // since read_frame draws nowhere else.
        for (long long y = std::max<long long>(m_last.top, 0);
             y < std::min<long long>(m_last.top + m_last.height, h); ++y) {
            for (long long x = std::max<long long>(m_last.left, 0);
                 x < std::min<long long>(m_last.left + m_last.width, w); ++x) {
                const std::size_t at = static_cast<std::size_t>(y * w + x) * 4;
                if (m_last.disposal == DISPOSE_PREVIOUS && !m_saved.empty())
                    std::memcpy(m_canvas.data() + at, m_saved.data() + at, 4);
                else
                    std::memset(m_canvas.data() + at, 0, 4);
            }
        }
    }

    struct LastFrame {
        long long left = 0, top = 0, width = 0, height = 0;
        int disposal = DISPOSAL_UNSPECIFIED;
    };

    Input m_input;
    DecodeLimits m_limits;
    std::unique_ptr<GifFileType, GifCloser> m_gif;
    GraphicsControlBlock m_control{};
    bool m_has_control = false;
    bool m_ended = false;
    std::vector<std::uint8_t> m_canvas;
    // The canvas as it was before the latest frame with DISPOSE_PREVIOUS was drawn; other frames
    // leave it alone.
    std::vector<std::uint8_t> m_saved;
    LastFrame m_last;
};

}  // namespace

Result<DecodedImage, DecodeError> decode_gif(std::span<const std::uint8_t> bytes,
                                             const DecodeLimits& limits) {
    // The logical screen's size, read before giflib sees the bytes.
    if (bytes.size() < 10) return fail(decode_failure("GIF file is truncated"));
    // Both sides are little-endian: bytes 0x40 0x01 give 64 + 256 = 320.
    const std::uint32_t width = bytes[6] | bytes[7] << 8;
    const std::uint32_t height = bytes[8] | bytes[9] << 8;
    TAMSEL_TRY(check_header_size(width, height, limits));

    auto frames = TAMSEL_TRY(GifFrames::open(bytes, limits));
    auto still = TAMSEL_TRY(frames->next());
    if (!still) return fail(decode_failure("GIF file has no image"));
    AfterStill animation(*still, *frames);
    // SkipFirst::Yes keeps frame 0 out of the sample while it still counts towards the stride and
    // the decoding budget. The still is moved into the result only after sampling, because
    // animation was built from it.
    auto sampled = TAMSEL_TRY(sample_frames(animation, width, height, SkipFirst::Yes, limits));
    return DecodedImage{.still = std::move(*still), .frames = std::move(sampled)};
}

}  // namespace tamsel::imaging::detail
