/*
 * Renders the compact bare mark and blends a round status badge into its pixels. The drawing step
 * looks up three theme colours, then tests a 4 by 4 grid of samples in each pixel near the badge
 * and sorts every hit into glyph, fill or ring. The mean colour of the hits is laid over the mark,
 * with their share of the grid as its alpha. Positions and radii are fractions of the icon's size,
 * so one geometry serves all sizes. An unusable theme, a missing role or the protected state
 * leaves the mark as rendered.
 */
#include "tamsel/icon/badge.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "badge_internal.hpp"
#include "style_internal.hpp"
#include "tamsel/icon/style.hpp"

namespace tamsel::icon {
namespace detail {
namespace {

using State = domain::ProtectionState;

// Centres of four equal strips of a pixel. Used across and down they give 16 samples, the number
// that the coverage below divides by, so the two must change together.
constexpr std::array<double, 4> k_sample_offsets = {1.0 / 8, 3.0 / 8, 5.0 / 8, 7.0 / 8};
constexpr double k_least_ring = 0.045;  // of the icon's size

struct Colour {
    double r = 0;
    double g = 0;
    double b = 0;
};

Colour colour_of(Rgb rgb) { return Colour{double(rgb.r), double(rgb.g), double(rgb.b)}; }

// Distances are compared squared: the same order, without a square root per sample.
double squared(double dx, double dy) { return dx * dx + dy * dy; }

// Where the glyph of a state lies, in the icon's fractions, measured from the badge's centre.
struct Glyph {
    State state;
    double cx;
    double cy;
    double k;  // scale of the glyph against the document's own badge radius

    static bool in_dot(double x, double y, double cx, double cy, double radius) {
        return squared(x - cx, y - cy) <= radius * radius;
    }
    static bool in_box(double x, double y, double x0, double x1, double y0, double y1) {
        return x >= x0 && x <= x1 && y >= y0 && y <= y1;
    }

    // Shapes are tested in icon fractions with y growing downwards. Paused is two bars 0.08 wide
    // with a 0.08 gap; NotProtected is a bar with a dot beneath it, 0.03 apart; the other two are
    // dots of different sizes.
    bool contains(double x, double y) const {
        switch (state) {
            case State::GettingReady:
                return in_dot(x, y, cx, cy, 0.1 * k);
            case State::Paused:
                return in_box(x, y, cx - 0.12 * k, cx - 0.04 * k, cy - 0.15 * k, cy + 0.15 * k) ||
                       in_box(x, y, cx + 0.04 * k, cx + 0.12 * k, cy - 0.15 * k, cy + 0.15 * k);
            case State::OnHold:
                return in_dot(x, y, cx, cy, 0.17 * k);
            case State::NotProtected:
                return in_box(x, y, cx - 0.045 * k, cx + 0.045 * k, cy - 0.19 * k, cy + 0.06 * k) ||
                       in_dot(x, y, cx, cy + 0.15 * k, 0.06 * k);
            case State::Protected:
                return false;
        }
        return false;
    }
};

// The names must exist as roles in the theme, or no badge is drawn. Protected has no role, and the
// caller leaves before asking for one.
std::string_view fill_role(State state) {
    switch (state) {
        case State::GettingReady:
        case State::Paused:
            return "status-info-content";
        case State::OnHold:
            return "status-warning";
        case State::NotProtected:
            return "status-error";
        case State::Protected:
            return {};
    }
    return {};
}

// Clamped before the cast, since converting an out-of-range double to a byte is undefined.
std::uint8_t channel(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

}  // namespace

void draw_badge(RgbaImage& mark, const Icon& icon, const Result<const Theme*, ThemeError>& theme,
                State state) {
    // Tested before the state, so a broken theme is reported even when no badge would be drawn.
    if (!theme) {
        report_theme_invalid(theme.error());
        return;
    }
    const std::uint32_t s = mark.size;
    // A zero size would divide by zero in the ring width below.
    if (state == State::Protected || s == 0) return;
    const std::optional<Tint> fill = theme_role_color(**theme, fill_role(state));
    const std::optional<Tint> ring = theme_role_color(**theme, "surface");
    const std::optional<Tint> glyph_tint = theme_role_color(**theme, "text-heading");
    if (!fill || !ring || !glyph_tint) return;

    const Badge& badge = icon.badge;
    const double cx = badge.center_x;
    const double cy = badge.center_y;
    const double radius = value_at_size(badge, s);
    // When a pixel size has its own badge radius, the glyph grows or shrinks by the same ratio.
    const Glyph glyph{state, cx, cy, radius / badge.radius};
    // The ring is at least one pixel wide: at size 16, 1/16 = 0.0625 wins over 0.045, while at 64
    // the 0.045 wins and gives about 2.9 pixels.
    const double fill_radius = radius - std::max(1.0 / s, k_least_ring);
    const double radius_squared = radius * radius;
    // Only the colour of each role is used; its opacity is ignored.
    const Colour glyph_colour = colour_of(glyph_tint->rgb);
    const Colour fill_colour = colour_of(fill->rgb);
    const Colour ring_colour = colour_of(ring->rgb);

    // Only pixels that meet the badge's bounding square can hold a sample inside it.
    const auto first = [s](double low) {
        return static_cast<std::uint32_t>(std::clamp(std::floor(low * s), 0.0, double(s)));
    };
    const auto last = [s](double high) {
        // An exclusive end, clamped to the image so that a badge reaching over the edge never
        // indexes past the pixels.
        return static_cast<std::uint32_t>(std::clamp(std::ceil(high * s) + 1, 0.0, double(s)));
    };
    // The sample positions of every pixel line, (line + offset) / s, taken once.
    std::vector<double> at(static_cast<std::size_t>(s) * k_sample_offsets.size());
    for (std::uint32_t line = 0; line < s; ++line)
        for (std::size_t i = 0; i < k_sample_offsets.size(); ++i)
            at[line * k_sample_offsets.size() + i] = (line + k_sample_offsets[i]) / s;
    const std::size_t per_line = k_sample_offsets.size();
    for (std::uint32_t row = first(cy - radius); row < last(cy + radius); ++row) {
        for (std::uint32_t col = first(cx - radius); col < last(cx + radius); ++col) {
            int n = 0;
            int f = 0;
            int g = 0;
            for (std::size_t j = 0; j < per_line; ++j) {
                for (std::size_t i = 0; i < per_line; ++i) {
                    const double x = at[col * per_line + i];
                    const double y = at[row * per_line + j];
                    const double from_centre = squared(x - cx, y - cy);
                    if (from_centre > radius_squared) continue;
                    // The glyph wins over the fill, and what is left is ring. The sign test
                    // matters because squaring a negative fill radius would make it count as a
                    // real one.
                    if (glyph.contains(x, y))
                        ++n;
                    else if (fill_radius >= 0 && from_centre <= fill_radius * fill_radius)
                        ++f;
                    else
                        ++g;
                }
            }
            const int total = n + f + g;
            // Leaves pixels outside the circle untouched and keeps the mean below from dividing by
            // zero.
            if (total == 0) continue;
            const auto source = [&](double Colour::*part) {
                // Averages over the hits, not all 16 samples; partial coverage is carried by the
                // alpha alone, so edge pixels are not darkened twice.
                return (n * glyph_colour.*part + f * fill_colour.*part + g * ring_colour.*part) / total;
            };
            const double a = total / 16.0;
            std::uint8_t* px = &mark.pixels[(static_cast<std::size_t>(row) * s + col) * 4];
            const double ad = px[3] / 255.0;
            // Source-over for alpha that is not premultiplied, hence the division by the resulting
            // alpha in the blend. Eight hits over a clear pixel give 0.5, so the badge colour
            // stays whole and the stored alpha is 128.
            const double ao = a + (1 - a) * ad;
            const auto over = [&](double src, std::uint8_t dst) {
                return channel((src * a + (1 - a) * dst * ad) / ao);
            };
            px[0] = over(source(&Colour::r), px[0]);
            px[1] = over(source(&Colour::g), px[1]);
            px[2] = over(source(&Colour::b), px[2]);
            px[3] = channel(ao * 255);
        }
    }
}

}  // namespace detail

Result<RgbaImage, IconError> render_tray_badge(std::uint32_t size, domain::ProtectionState state) {
    // Asks for the compact, bare form outright, whatever the size, and the badge is then drawn
    // into this buffer in place.
    RgbaImage mark = TAMSEL_TRY(render_rgba(true, true, size));
    detail::draw_badge(mark, icon(), theme(), state);
    return mark;
}

}  // namespace tamsel::icon
