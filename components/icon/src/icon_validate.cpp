/*
 * Checks an icon model against its rules and returns the first broken one as an Invalid error.
 * check_mono takes the raw monochrome record and builds the model's version of it, while
 * validate_icon goes through the general fields, then both layer variants, then the landscape. The
 * order matters beyond the choice of message: the layer checks measure against the foot and the
 * view box, and the ridge checks against the horizon, so those are checked first.
 */
#include "icon_validate.hpp"

#include <fmt/format.h>

#include <cmath>

#include "blank_text.hpp"

namespace tamsel::icon::detail {
namespace {

// The finite test is needed because the floor of infinity equals infinity, which would otherwise
// pass as whole. 18.0 passes and 18.5 does not.
bool is_whole(double value) { return std::isfinite(value) && std::floor(value) == value; }

// Comparisons are written as the rules state them, so that a NaN fails every rule it meets.
Result<void, IconError> validate_variant(const Icon& icon, std::string_view name,
                                         const std::vector<Layer>& layers) {
    // Drawing takes the first layer without asking whether there is one, so this rule also
    // protects mark_box.
    if (layers.size() < 2) return fail(invalid(fmt::format("variant `{}` needs at least two layers", name)));
    for (const Layer& layer : layers) {
        // y grows downward, hence apex < shoulder < foot. `left` stays under half the viewBox
        // because the right side is its mirror image: in a viewBox of 64, a left of 32 would leave
        // no width.
        const bool inside = layer.apex >= 0 && layer.apex < layer.shoulder && layer.shoulder < icon.foot &&
                            layer.left > 0 && layer.left < 0.5 * icon.view_box;
        if (!inside) return fail(invalid(fmt::format("a layer of `{}` is outside the viewBox", name)));
    }
    // Comparing neighbours is enough, since strict order carries through the list. Equal values
    // fail too. The foot is common to all layers and so is not compared.
    for (std::size_t i = 1; i < layers.size(); ++i) {
        const Layer& outer = layers[i - 1];
        const Layer& inner = layers[i];
        if (!(inner.apex > outer.apex && inner.left > outer.left && inner.shoulder > outer.shoulder))
            return fail(invalid(fmt::format("the layers of `{}` must be nested, outermost first", name)));
    }
    return {};
}

}  // namespace

// Writes `out` only after every check has passed, so a failure leaves it as it was.
Result<void, IconError> check_mono(const RawMono& raw, Mono& out) {
    // These bounds also make the later casts to unsigned integers exact.
    const bool points_ok = is_whole(raw.points) && raw.points >= 1 && raw.points <= 256;
    const bool mark_ok = is_whole(raw.mark_points) && raw.mark_points >= 1 && raw.mark_points <= raw.points;
    if (!points_ok || !mark_ok)
        return fail(invalid("mono.points and mono.mark-points are whole points, the mark within the canvas"));
    if (!(raw.rise >= 0)) return fail(invalid("mono.rise must not be negative"));
    const double cx = raw.badge.center.x;
    const double cy = raw.badge.center.y;
    const double r = raw.badge.radius;
    // Touching the edge is allowed: centre 0.75 with radius 0.25 reaches exactly 1 and passes,
    // while radius 0.5 reaches 1.25 and fails.
    if (!(r > 0 && cx - r >= 0 && cy - r >= 0 && cx + r <= 1 && cy + r <= 1))
        return fail(invalid("mono.badge must lie inside the canvas"));
    // Filled by position, so the order must match Mono's fields; two swapped doubles would still
    // compile.
    out = Mono{cx,
               cy,
               raw.rise,
               r,
               static_cast<std::uint32_t>(raw.points),
               static_cast<std::uint32_t>(raw.mark_points)};
    return {};
}

// The view box comes first because the tile, foot and layer limits are derived from it.
Result<void, IconError> validate_icon(const Icon& icon) {
    if (!(icon.view_box > 0)) return fail(invalid("viewBox must be positive"));
    if (is_blank(icon.label)) return fail(invalid("label must not be empty"));
    if (!(icon.full_from >= 1)) return fail(invalid("choose.full-from must be at least 1"));
    if (!(icon.app_icon_inset >= 0 && icon.app_icon_inset < 0.25))
        return fail(invalid("app-icon.inset is a fraction of the canvas, at least 0 and under 0.25"));
    // At half the viewBox the square tile has become a full circle, so a larger radius has no
    // meaning.
    if (!(icon.tile_radius >= 0 && icon.tile_radius <= 0.5 * icon.view_box))
        return fail(invalid("tile.radius must be between 0 and half the viewBox"));
    if (!(icon.foot >= 0 && icon.foot < icon.view_box && icon.rise >= 0))
        return fail(invalid("arch.foot must be inside the viewBox and rise not negative"));
    if (!(icon.shoulder_curve >= 0 && icon.shoulder_curve <= 1))
        return fail(invalid("arch.shoulder-curve must be between 0 and 1"));
    bool overrides_ok = true;
    // One bad rise keeps the flag false for the rest of the walk, and the error does not say which
    // size it was.
    for (const auto& [size, rise] : icon.overrides) overrides_ok = overrides_ok && rise >= 0;
    if (!overrides_ok || !(icon.padding >= 0))
        return fail(invalid("rise overrides and bare.padding must not be negative"));
    TAMSEL_TRY(validate_variant(icon, "full", icon.full));
    TAMSEL_TRY(validate_variant(icon, "compact", icon.compact));
    return validate_landscape(icon.landscape);
}

Result<void, IconError> validate_landscape(const Landscape& land) {
    if (!(land.width > 0 && land.height > 0 && land.radius >= 0))
        return fail(invalid("landscape width and height must be positive and radius not negative"));
    // A horizon of 0 passes here, but then no ridge can, since an apex must be at least 0 and
    // still less than the horizon.
    if (!(land.horizon >= 0 && land.horizon < land.height))
        return fail(invalid("landscape.horizon must be inside the drawing"));
    if (land.ridges.empty() || land.tree_at.empty())
        return fail(invalid("the landscape needs at least one ridge and one tree"));
    // Above the horizon means a smaller y. An apex at the very top, y = 0, is accepted.
    for (const Ridge& ridge : land.ridges) {
        if (!(ridge.left < ridge.apex_x && ridge.apex_x < ridge.right && ridge.apex_y >= 0 &&
              ridge.apex_y < land.horizon))
            return fail(invalid("a landscape ridge needs left < apex < right, above the horizon"));
    }
    if (!(land.sun_opacity >= 0 && land.sun_opacity <= 1 && land.tree_half_width > 0 &&
          land.tree_height > 0 && land.tree_shoulder >= 0 && land.tree_shoulder <= 1 && land.mark.size > 0))
        return fail(invalid("landscape opacity and shoulder are fractions; sizes must be positive"));
    return {};
}

}  // namespace tamsel::icon::detail
