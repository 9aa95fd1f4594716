// SVG through librsvg and cairo. The document is read without a base location, so librsvg
// resolves no reference to a file or the network (only inline data: URLs); its own limits on
// elements and reference depth stay on. The raster size follows from the document size and the
// pixel and side limits; the drawing lands on opaque white.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "decoders.hpp"
#include "tamsel/core/utf8.hpp"

namespace tamsel::imaging::detail {
namespace {

constexpr double kShortSideTarget = 384.0;

struct GObjectDeleter {
    void operator()(void* object) const { g_object_unref(object); }
};
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

std::string take_message(GError* error, const char* fallback) {
    // librsvg's parse errors end with a newline, which has no place inside a one-line error text.
    std::string text(error != nullptr && error->message != nullptr ? core::trim_white_space(error->message)
                                                                   : fallback);
    if (error != nullptr) g_error_free(error);
    return text;
}

std::optional<std::pair<double, double>> document_size(RsvgHandle* handle) {
    double w = 0;
    double h = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) return std::pair{w, h};
    // Without an absolute width and height the view box gives the size.
    gboolean has_width = FALSE;
    gboolean has_height = FALSE;
    gboolean has_viewbox = FALSE;
    RsvgLength width{};
    RsvgLength height{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &width, &has_height, &height, &has_viewbox,
                                         &viewbox);
    if (has_viewbox) return std::pair{viewbox.width, viewbox.height};
    return std::nullopt;
}

}  // namespace

// The raster size for a document of w x h; exposed to the tests through decode_image.
Result<std::pair<std::uint32_t, std::uint32_t>, DecodeError> svg_raster_size(double w, double h,
                                                                             const DecodeLimits& limits) {
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return fail(empty_image());
    const double pixels = static_cast<double>(limits.max_pixels);
    const double side = static_cast<double>(limits.max_dimension);
    const double by_pixels = std::sqrt(pixels / (w * h));
    const double by_side = side / std::max(w, h);
    const double by_short_side = std::max(1.0, kShortSideTarget / std::min(w, h));
    const double s = std::min(std::min(by_pixels, by_side), by_short_side);
    // When the pixel limit sets the scale the raster is rounded down so that it stays inside it;
    // rounding up would push exactly those documents past the limit.
    const bool pixel_bound = s == by_pixels;
    const auto size_of = [&](double extent) {
        const double scaled = pixel_bound ? std::floor(extent * s) : std::ceil(extent * s);
        return std::clamp(scaled, 1.0, side);
    };
    auto rw = static_cast<std::uint64_t>(size_of(w));
    auto rh = static_cast<std::uint64_t>(size_of(h));
    while (pixel_bound && rw * rh > limits.max_pixels && rw > 1 && rh > 1) {
        if (rw >= rh)
            --rw;
        else
            --rh;
    }
    if (rw == 0 || rh == 0) return fail(empty_image());
    if (rw > limits.max_dimension || rh > limits.max_dimension || rw * rh > limits.max_pixels)
        return fail(dimensions_exceeded(static_cast<std::uint32_t>(rw), static_cast<std::uint32_t>(rh)));
    return std::pair{static_cast<std::uint32_t>(rw), static_cast<std::uint32_t>(rh)};
}

Result<DecodedImage, DecodeError> decode_svg(std::span<const std::uint8_t> bytes,
                                             const DecodeLimits& limits) {
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectDeleter> handle(
        rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error));
    if (!handle) return fail(svg_failure(take_message(error, "the document could not be parsed")));
    const auto size = document_size(handle.get());
    if (!size) return fail(empty_image());
    const auto [w, h] = *size;
    const auto [rw, rh] = TAMSEL_TRY(svg_raster_size(w, h, limits));

    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(rw), static_cast<int>(rh)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return fail(svg_failure("could not allocate raster"));
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_scale(cr.get(), rw / w, rh / h);
    const RsvgRectangle viewport{0, 0, w, h};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error))
        return fail(svg_failure(take_message(error, "the document could not be drawn")));
    cairo_surface_flush(surface.get());

    Raster still{.width = rw, .height = rh, .layout = PixelLayout::Rgb8, .bytes = {}};
    still.bytes.resize(std::size_t{rw} * rh * 3);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (std::uint32_t y = 0; y < rh; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(stride) * y);
        std::uint8_t* out = still.bytes.data() + std::size_t{y} * rw * 3;
        for (std::uint32_t x = 0; x < rw; ++x) {
            const std::uint32_t px = row[x];  // xRGB in native order
            out[3 * x] = static_cast<std::uint8_t>(px >> 16);
            out[3 * x + 1] = static_cast<std::uint8_t>(px >> 8);
            out[3 * x + 2] = static_cast<std::uint8_t>(px);
        }
    }
    return DecodedImage{.still = std::move(still), .frames = {}};
}

}  // namespace tamsel::imaging::detail
