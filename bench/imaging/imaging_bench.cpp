// What decoding and preprocessing cost per image against the bare library decode of the same
// bytes: for a 1024 x 768 picture as JPEG, PNG, WebP and GIF, decode_image followed by both
// models' preprocessing, decode_image alone, each model's preprocessing of the decoded raster
// alone, and the library's own decode to RGB (RGBA for GIF), compared in the same run (aim:
// decode and both preprocessings at most 2 times the bare decode). Each benchmark also reports the
// page faults per image ("faults"): memory the allocator handed back to the system and touches
// again costs more than the work itself on some machines.

#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/resource.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/imaging/decode.hpp"
#include "tamsel/imaging/preprocess.hpp"

namespace {

namespace img = tamsel::imaging;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kWidth = 1024;
constexpr std::uint32_t kHeight = 768;

// A photo-like picture: smooth gradients with a little noise.
std::vector<std::uint8_t> picture(std::size_t channels) {
    // The seed is fixed and mt19937 yields the same sequence everywhere, so each run encodes the
    // same pixels and timings can be compared between runs.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> px(std::size_t{kWidth} * kHeight * channels);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            for (std::size_t c = 0; c < channels; ++c) {
                // Each channel gets its own slope, and the noise adds -4 to 4. For x = 80, y = 16,
                // c = 0 the gradient is (80 * 1 + 16 * 3) / 8 = 16, so v lies between 12 and 20.
                // Over the whole picture v can reach -4 or 259.
                const int v =
                    static_cast<int>((x * (c + 1) + y * (3 - c)) / 8 % 256) + static_cast<int>(rng() % 9) - 4;
                // The clamp has to come before the narrowing cast, or -1 would wrap to 255 and put
                // bright specks in dark areas. A fourth channel, if asked for, is fully opaque.
                px[(std::size_t{y} * kWidth + x) * channels + c] =
                    c == 3 ? 255 : static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
    return px;
}

// Compresses the picture in memory at quality 85, feeding libjpeg one row at a time.
Bytes jpeg_of(const std::vector<std::uint8_t>& rgb) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself and grows it as needed;
    // the buffer then belongs to the caller.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. The quality comes after them
    // because jpeg_set_defaults sets quantization tables of its own.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what moves this loop forward.
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const, though the compressor only reads the samples.
        auto* row = const_cast<JSAMPLE*>(rgb.data() + info.next_scanline * kWidth * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes the last data and stores the final out and size, so both are read only
    // after it. Destroying the compressor leaves the output buffer alone, hence the free below.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

// Uses libpng's simplified interface in two passes: the call with a null buffer only finds the
// size, the second writes into a vector of that size. The row stride of 0 stands for tightly
// packed rows.
Bytes png_of(const std::vector<std::uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    Bytes out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// Lossy encoding at quality 85, the same setting as for the JPEG. The library allocates the
// output, which must go back through WebPFree.
Bytes webp_of(const std::vector<std::uint8_t>& rgb) {
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeRGB(rgb.data(), kWidth, kHeight, kWidth * 3, 85, &out);
    Bytes bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

// Output callback for giflib: UserData is the pointer given to EGifOpen, here the vector to append
// to. Returning the full length reports success; giflib takes a different count as a write error.
int gif_write(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

Bytes gif_of(const std::vector<std::uint8_t>& rgb) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    // A fixed 3-3-2 palette: the top three bits of the index are red, the next three green, the
    // low two blue. Index 100 gives red 100 / 32 * 36 = 108, green 25 % 8 * 36 = 36 and blue 0.
    for (int i = 0; i < 256; ++i)
        map->Colors[i] =
            GifColorType{static_cast<GifByteType>(i / 32 * 36), static_cast<GifByteType>(i / 4 % 8 * 36),
                         static_cast<GifByteType>(i % 4 * 85)};
    // The palette is written as the global colour map and the frame gets none of its own, which is
    // why bare_gif can look its colours up in SColorMap.
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
    std::vector<GifPixelType> line(kWidth);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = rgb.data() + (std::size_t{y} * kWidth + x) * 3;
            // Must pack the bits just as the palette above unpacks them. The pixel (200, 100, 50)
            // becomes 6 * 32 + 3 * 4 + 0 = 204, whose palette entry is (216, 108, 0).
            line[x] = static_cast<GifPixelType>(p[0] / 32 * 32 + p[1] / 32 * 4 + p[2] / 64);
        }
        EGifPutLine(gif, line.data(), kWidth);
    }
    // Closing writes the trailer through gif_write, so out is complete only after this call. The
    // encoder keeps its own copy of the map, so ours is freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// ---- the bare decodes ---------------------------------------------------------------------------

std::size_t bare_jpeg(const Bytes& bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    // The source only borrows the bytes; they must outlive the decompression.
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    // Reading the header picks a default output space, so the choice of RGB must come after it and
    // before decompression starts.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // output_width and output_height are settled by jpeg_start_decompress, so the buffer can be
    // sized only now.
    std::vector<std::uint8_t> px(std::size_t{info.output_width} * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = px.data() + std::size_t{info.output_scanline} * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return px.size();
}

std::size_t bare_png(const Bytes& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    // Beginning the read fills in the format found in the file. Overwriting it here asks for RGB,
    // and PNG_IMAGE_SIZE below depends on that choice.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, px.data(), 0, nullptr);
    return px.size();
}

// The library allocates the pixels itself, so its allocation and release are part of the timing.
// The result is a pixel count where the other bare decodes return bytes; BM_Bare merely keeps the
// number alive.
std::size_t bare_webp(const Bytes& bytes) {
    int w = 0;
    int h = 0;
    std::uint8_t* px = WebPDecodeRGB(bytes.data(), bytes.size(), &w, &h);
    WebPFree(px);
    return static_cast<std::size_t>(w) * h;
}

// Input callback for giflib: the pair holds the source and the offset already consumed. The
// request is cut to what is left, so with 10 bytes remaining a request for 256 copies 10 and
// returns 10, and the next returns 0.
int gif_read(GifFileType* gif, GifByteType* out, int length) {
    auto* cursor = static_cast<std::pair<const Bytes*, std::size_t>*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(length, cursor->first->size() - cursor->second);
    std::memcpy(out, cursor->first->data() + cursor->second, n);
    cursor->second += n;
    return static_cast<int>(n);
}

std::size_t bare_gif(const Bytes& bytes) {
    std::pair<const Bytes*, std::size_t> cursor{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&cursor, gif_read, &error);
    // Decodes the whole file into SavedImages as palette indices; the loop below turns the first
    // frame into RGBA.
    DGifSlurp(gif);
    const auto& image = gif->SavedImages[0];
    const ColorMapObject* map = gif->SColorMap;
    std::vector<std::uint8_t> px(std::size_t{kWidth} * kHeight * 4);
    // The loop bound is the benchmark's own picture size, not one read from the file, so this
    // works only for GIFs whose first frame covers the full canvas, as gif_of writes them.
    for (std::size_t i = 0; i < std::size_t{kWidth} * kHeight; ++i) {
        const GifColorType& c = map->Colors[image.RasterBits[i]];
        px[i * 4] = c.Red;
        px[i * 4 + 1] = c.Green;
        px[i * 4 + 2] = c.Blue;
        px[i * 4 + 3] = 255;
    }
    DGifCloseFile(gif, &error);
    return px.size();
}

// Decodes once and feeds the same raster to both preprocessings. A failed decode ends the program,
// so no ratio is built on it. The summed sizes give the caller a value that depends on both
// results.
std::size_t ours(const Bytes& bytes) {
    const auto image = img::decode_image(bytes, {});
    if (!image) {
        std::fprintf(stderr, "decode failed: %s\n", img::to_string(image.error()).c_str());
        std::exit(1);
    }
    const auto marqo = img::preprocess_marqo(image->still);
    const auto nudenet = img::preprocess_nudenet(image->still);
    return marqo->data.size() + nudenet->data.size();
}

std::size_t ours_decode_only(const Bytes& bytes) { return img::decode_image(bytes, {})->still.bytes.size(); }

// These values are the benchmark arguments, the indices into kBare, image_bytes and decoded, and
// the suffixes of the names in main, so the order must change in all of them together.
enum Format : int { Jpeg = 0, Png = 1, WebP = 2, Gif = 3 };

// All four files are encoded on the first call and kept until exit. Callers fetch their reference
// before the timed loop, which keeps the encoding out of the measurement.
const Bytes& image_bytes(int format) {
    static const std::vector<Bytes> images = [] {
        const auto rgb = picture(3);
        return std::vector<Bytes>{jpeg_of(rgb), png_of(rgb), webp_of(rgb), gif_of(rgb)};
    }();
    return images[static_cast<std::size_t>(format)];
}

// Faults served without disk access, counted for the whole process since its start; only the
// difference of two readings means something.
long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Runs `step` per iteration and reports the page faults per iteration beside the time.
template <class Step>
void measured(benchmark::State& state, Step step) {
    // kAvgIterations divides the difference by the iteration count: 3000 faults over 10 iterations
    // are shown as 300.
    const long before = minor_faults();
    for (auto _ : state) step();
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(minor_faults() - before), benchmark::Counter::kAvgIterations);
}

void BM_Bare(benchmark::State& state) {
    // Indexed by the benchmark argument, so the entries must stay in the order of Format.
    static constexpr std::size_t (*kBare[])(const Bytes&) = {bare_jpeg, bare_png, bare_webp, bare_gif};
    const Bytes& bytes = image_bytes(static_cast<int>(state.range(0)));
    measured(state, [&] { benchmark::DoNotOptimize(kBare[state.range(0)](bytes)); });
}

void BM_DecodeOnly(benchmark::State& state) {
    const Bytes& bytes = image_bytes(static_cast<int>(state.range(0)));
    measured(state, [&] { benchmark::DoNotOptimize(ours_decode_only(bytes)); });
}

void BM_DecodeAndPreprocess(benchmark::State& state) {
    const Bytes& bytes = image_bytes(static_cast<int>(state.range(0)));
    measured(state, [&] { benchmark::DoNotOptimize(ours(bytes)); });
}

// Decodes every format once, on first use, so that the preprocessing benchmarks time no decoding.
// The static vector keeps the returned references valid for the whole run.
const img::DecodedImage& decoded(int format) {
    static const std::vector<img::DecodedImage> images = [] {
        std::vector<img::DecodedImage> out;
        for (int f = Jpeg; f <= Gif; ++f) out.push_back(*img::decode_image(image_bytes(f), {}));
        return out;
    }();
    return images[static_cast<std::size_t>(format)];
}

void BM_PreprocessMarqo(benchmark::State& state) {
    const img::Raster& still = decoded(static_cast<int>(state.range(0))).still;
    // The tensor is a temporary that dies at the end of the statement, so its allocation and
    // release are both timed, as they are in the combined benchmark.
    measured(state, [&] { benchmark::DoNotOptimize(img::preprocess_marqo(still)->data.data()); });
}

void BM_PreprocessNudenet(benchmark::State& state) {
    const img::Raster& still = decoded(static_cast<int>(state.range(0))).still;
    measured(state, [&] { benchmark::DoNotOptimize(img::preprocess_nudenet(still)->data.data()); });
}

}  // namespace

// DenseRange registers one run per format and appends the argument to the name, /0 for JPEG up to
// /3 for GIF.
BENCHMARK(BM_Bare)->DenseRange(Jpeg, Gif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOnly)->DenseRange(Jpeg, Gif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndPreprocess)->DenseRange(Jpeg, Gif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreprocessMarqo)->DenseRange(Jpeg, Gif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreprocessNudenet)->DenseRange(Jpeg, Gif)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The strings must match the registered names exactly: BM_Bare/0 is the bare JPEG decode. Each
    // ratio compares runs on the same encoded bytes.
    const std::vector<tamsel::bench::Ratio> ratios{
        {"jpeg: decode + both preprocessings / bare decode", "BM_DecodeAndPreprocess/0", "BM_Bare/0", 2.0},
        {"png: decode + both preprocessings / bare decode", "BM_DecodeAndPreprocess/1", "BM_Bare/1", 0},
        {"webp: decode + both preprocessings / bare decode", "BM_DecodeAndPreprocess/2", "BM_Bare/2", 0},
        {"gif: decode + both preprocessings / bare decode", "BM_DecodeAndPreprocess/3", "BM_Bare/3", 0},
        {"jpeg: decode_image / bare decode", "BM_DecodeOnly/0", "BM_Bare/0", 0},
        {"png: decode_image / bare decode", "BM_DecodeOnly/1", "BM_Bare/1", 0},
        {"webp: decode_image / bare decode", "BM_DecodeOnly/2", "BM_Bare/2", 0},
        {"gif: decode_image / bare decode", "BM_DecodeOnly/3", "BM_Bare/3", 0},
        {"jpeg: marqo preprocessing / bare decode", "BM_PreprocessMarqo/0", "BM_Bare/0", 0},
        {"jpeg: nudenet preprocessing / bare decode", "BM_PreprocessNudenet/0", "BM_Bare/0", 0},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
