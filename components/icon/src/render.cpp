/*
 * Draws the mark by writing it as SVG text, parsing that with librsvg and rendering it through
 * cairo into the bytes of the returned image. render_model carries the whole path: it checks the
 * size, picks the rise and the layers, sets up the surface, chooses between the pixel-snapped box
 * form and the plain scaled form, draws, and converts cairo's premultiplied words to straight
 * RGBA. The public functions below it apply that path to the process-wide icon, and render_png
 * passes the result on to encode_png. Failures come back as IconError values of kind Render.
 */
#include "tamsel/icon/render.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <tuple>

#include "mark_internal.hpp"
#include "render_internal.hpp"
#include "tamsel/icon/mark.hpp"

namespace tamsel::icon {
namespace detail {
namespace {

IconError render_error(std::string message) {
    return IconError{.kind = IconErrorKind::Render, .message = std::move(message), .name = {}};
}

// round() halves away from zero, then saturated into 32 bits (negative gives 0).
std::uint32_t rounded_u32(double value) {
    const double r = std::round(value);
    // Written as a negation so that NaN, for which every ordering comparison is false, also gives
    // 0 and never reaches the cast.
    if (!(r > 0)) return 0;
    // Converting a double beyond the target's range is undefined behaviour, so large values and
    // infinity stop here.
    if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
// A handle is a GObject and is released by dropping its reference.
struct HandleDeleter {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
using Handle = std::unique_ptr<RsvgHandle, HandleDeleter>;

// Ownership of the new handle passes to the returned Handle. On failure the message is copied into
// a string before the GError that holds it is freed.
Result<Handle, IconError> parse_svg(const std::string& text) {
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
    if (handle == nullptr) {
        std::string message = error != nullptr ? error->message : "the SVG text does not parse";
        if (error != nullptr) g_error_free(error);
        return fail(render_error(std::move(message)));
    }
    return Handle(handle);
}

// The drawing's width and height as its head states them.
Result<std::pair<double, double>, IconError> drawing_size(RsvgHandle* handle) {
    double width = 0;
    double height = 0;
    // Fails when the document's dimensions cannot be turned into pixels, for example when they are
    // percentages.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height))
        return fail(render_error("the SVG text has no size"));
    return std::pair{width, height};
}

// The viewport is in user units, so the matrix already set on the context decides how many pixels
// the drawing covers.
Result<void, IconError> draw(RsvgHandle* handle, cairo_t* cr, double width, double height) {
    const RsvgRectangle viewport{0, 0, width, height};
    GError* error = nullptr;
    if (!rsvg_handle_render_document(handle, cr, &viewport, &error)) {
        std::string message = error != nullptr ? error->message : "the SVG renderer failed";
        if (error != nullptr) g_error_free(error);
        return fail(render_error(std::move(message)));
    }
    return {};
}

// Every premultiplied component c under every alpha a of 1 to 254, taken back to straight alpha as
// the integer part of c / (a / 255) + 0.5 in 64-bit floats, kept within 0..255; built once.
struct Unpremultiply {
    // Indexed by alpha, then component. With alpha 51 the factor is 0.2, so component 20 becomes
    // 100, while component 60 would be 300 and is clamped to 255. Rows 0 and 255 stay zero and
    // must not be used for lookups.
    std::array<std::array<std::uint8_t, 256>, 256> table{};
    Unpremultiply() {
        for (int a = 1; a < 255; ++a) {
            const double f = a / 255.0;
            for (int c = 0; c < 256; ++c)
                table[a][c] = static_cast<std::uint8_t>(std::clamp(std::floor(c / f + 0.5), 0.0, 255.0));
        }
    }
};

const Unpremultiply& unpremultiply() {
    // A function-local static is built on the first call, and concurrent first callers wait for
    // it.
    static const Unpremultiply built;
    return built;
}

}  // namespace

void straight_rgba_in_place(std::span<std::uint8_t> pixels) {
    const auto& table = unpremultiply().table;
    // A tail shorter than four bytes is left untouched.
    for (std::size_t at = 0; at + 4 <= pixels.size(); at += 4) {
        std::uint8_t* p = pixels.data() + at;
        std::uint32_t word = 0;
        // The whole word is copied out before any byte is overwritten, which is what makes the
        // in-place conversion possible. The word 0x33140A00 has alpha 51, red 20 and green 10, and
        // is written back as the bytes 100, 50, 0, 51.
        std::memcpy(&word, p, 4);  // one native-endian word: A in the top byte, then R, G, B
        const auto a = static_cast<std::uint8_t>(word >> 24);
        const auto r = static_cast<std::uint8_t>(word >> 16);
        const auto g = static_cast<std::uint8_t>(word >> 8);
        const auto b = static_cast<std::uint8_t>(word);
        // At full alpha the premultiplied and straight values are equal, so only the byte order
        // changes. This case and alpha 0 are handled apart because the table has no entries for
        // them.
        if (a == 255) {
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        } else if (a == 0) {
            p[0] = p[1] = p[2] = p[3] = 0;
        } else {
            const auto& under_a = table[a];
            p[0] = under_a[r], p[1] = under_a[g], p[2] = under_a[b], p[3] = a;
        }
    }
}

// Gives the mark a whole-pixel rectangle centred in the square. With size 24, padding 2 and a box
// 6 wide and 8 high, the height is 24 * 8 / 12 = 16 and the width 12, placed at x 6 and y 4.
MarkRect raster_layout_of(const Icon& icon, bool compact, std::uint32_t size) {
    const MarkBox box = mark_box(icon, compact ? icon.compact : icon.full);
    const std::uint32_t e = rounded_u32(size * box.height / (icon.padding * 2 + box.height));
    // Leaves at least one pixel free above and below where the size allows it; the next step
    // raises a height of 0 to 1.
    const std::uint32_t t = size < 2 ? 0 : std::min(e, size - 2);
    const std::uint32_t t1 = std::max(t, 1u);
    // Equal margins above and below, except where a height of 1 leaves an odd remainder.
    const std::uint32_t h = (size < t1 || (size - t1) % 2 == 0) ? t1 : std::max(t1 - 1, 1u);
    // The width follows the snapped height, not the ideal one, to stay close to the box's
    // proportions. The upper bound is at least 1, since std::clamp needs its bounds in order even
    // for size 0.
    const std::uint32_t width = std::clamp(rounded_u32(h * box.width / box.height), 1u, std::max(size, 1u));
    // Guards the unsigned subtraction against wrapping when the part is larger than the whole. An
    // odd remainder is rounded down: width 13 in 24 gives 5 pixels on the left and 6 on the right.
    const auto half = [](std::uint32_t whole, std::uint32_t part) {
        return whole >= part ? (whole - part) / 2 : 0;
    };
    return MarkRect{half(size, width), half(size, h), width, h};
}

Result<RgbaImage, IconError> render_model(const Icon& icon, bool compact, bool bare, std::uint32_t size) {
    // The upper limit also keeps the int arithmetic for side and stride far from overflow.
    if (size < 1 || size > k_max_render_size)
        return fail(render_error("the size must be between 1 and 4096 pixels"));
    // An entry for exactly this pixel size replaces the icon's general rise.
    const auto override_rise = icon.overrides.find(size);
    const double rise = override_rise == icon.overrides.end() ? icon.rise : override_rise->second;

    // The renderer draws straight into the image's own bytes, which are then converted in place.
    const int side = static_cast<int>(size);
    const int stride = static_cast<int>(size) * 4;
    // The image is tightly packed, so a cairo stride with padding could not describe its rows.
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, side) != stride)
        return fail(render_error("no pixmap"));
    RgbaImage image;
    image.size = size;
    try {
        // Zero bytes are fully transparent, so whatever the drawing does not cover stays clear.
        image.pixels.assign(static_cast<std::size_t>(stride) * size, 0);
    } catch (const std::bad_alloc&) {
        return fail(render_error("no pixmap"));
    }
    // The surface borrows the vector's memory, so the vector must not be resized while the surface
    // lives. Being declared after the image, the surface is also destroyed before it on an early
    // return.
    Surface surface(
        cairo_image_surface_create_for_data(image.pixels.data(), CAIRO_FORMAT_ARGB32, side, side, stride));
    // cairo reports a failed creation through the status of the object it returns, not through a
    // null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail(render_error("no pixmap"));
    Context cr(cairo_create(surface.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return fail(render_error("no pixmap"));

    const std::vector<Layer>& layers = compact ? icon.compact : icon.full;
    double width = 0;
    double height = 0;
    Handle handle;
    // Small bare marks are stretched onto the whole-pixel rectangle, with separate factors for the
    // two axes, so that the box edges fall on pixel boundaries.
    if (bare && size < icon.snap_below) {
        handle = TAMSEL_TRY(parse_svg(mark_box_svg(icon, layers, rise)));
        const MarkBox box = mark_box(icon, layers);
        const MarkRect r = raster_layout_of(icon, compact, size);
        const float sx = static_cast<float>(r.width) / static_cast<float>(box.width);
        const float sy = static_cast<float>(r.height) / static_cast<float>(box.height);
        // Translating before scaling keeps the offset in device pixels; in the other order it
        // would be multiplied by the scale.
        cairo_translate(cr.get(), r.x, r.y);
        cairo_scale(cr.get(), sx, sy);
        width = box.width;
        height = box.height;
    } else {
        handle = TAMSEL_TRY(parse_svg(mark_svg(icon, compact, bare, rise)));
        std::tie(width, height) = TAMSEL_TRY(drawing_size(handle.get()));
        // One factor, taken from the width, serves both axes, so proportions are kept.
        const float scale = static_cast<float>(size) / static_cast<float>(width);
        cairo_scale(cr.get(), scale, scale);
    }
    // Curves flattened to within 0.02 pixel rather than cairo's 0.1: at that default, edge pixels of
    // a 64-pixel mark were off their true coverage by up to 23/255.
    cairo_set_tolerance(cr.get(), 0.02);
    TAMSEL_TRY(draw(handle.get(), cr.get(), width, height));
    // Drawing has to be finished before the bytes are read. The context holds a reference to the
    // surface, so it goes first, and only then does the conversion overwrite the pixels behind
    // cairo's back.
    cairo_surface_flush(surface.get());
    cr.reset();
    surface.reset();
    straight_rgba_in_place(image.pixels);
    return image;
}

}  // namespace detail

Result<RgbaImage, IconError> render(bool compact, bool bare, std::uint32_t size) {
    return detail::render_model(icon(), compact, bare, size);
}

Result<RgbaImage, IconError> render_rgba(bool compact, bool bare, std::uint32_t size) {
    return render(compact, bare, size);
}

// Sizes below full_from get the compact form; full_from itself already gets the full one.
Result<RgbaImage, IconError> render_rgba_for_size(bool bare, std::uint32_t size) {
    return render(size < icon().full_from, bare, size);
}

Result<std::vector<std::uint8_t>, IconError> render_png(bool compact, bool bare, std::uint32_t size) {
    const RgbaImage image = TAMSEL_TRY(render(compact, bare, size));
    return encode_png(image.size, image.size, image.pixels);
}

// Uses the general rise, since without a pixel size no override can apply.
std::string render_svg(bool compact, bool bare) {
    const Icon& model = icon();
    return mark_svg(model, compact, bare, model.rise);
}

MarkRect raster_layout(bool compact, std::uint32_t size) {
    return detail::raster_layout_of(icon(), compact, size);
}

}  // namespace tamsel::icon
