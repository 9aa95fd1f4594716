/*
 * Turns the icon's JSON text and a theme into a checked model, and keeps one shared result for the
 * built-in document. parse_icon reads the text into raw records, converts the size keys, swaps
 * role names for theme colours, copies the geometry across and validates last; the first failure
 * ends it and becomes the returned error. load_icon feeds it the embedded text and the shared
 * theme, and icon() keeps that outcome for the rest of the process. Errors have two text forms, a
 * readable one and a diagnostic one.
 */
#include "tamsel/icon/icon.hpp"

#include <fmt/format.h>

#include <limits>

#include "embedded.hpp"
#include "icon_internal.hpp"
#include "icon_raw.hpp"
#include "icon_validate.hpp"
#include "tamsel/core/escape.hpp"
#include "tamsel/icon/style.hpp"
#include "tamsel/observe/panic.hpp"

namespace tamsel::icon {

// Fills x and then y as the items arrive, so `out` may be half written on failure and counts only
// on success. An array holding one number fails with "invalid length 1, expected a pair".
Result<void, json::Error> json_read(json::Tag<Point>, json::Reader& reader, Point& out) {
    TAMSEL_TRY(reader.begin_array());
    double* const parts[] = {&out.x, &out.y};
    for (std::size_t i = 0; i < 2; ++i) {
        const bool more = TAMSEL_TRY(reader.next_item());
        if (!more)
            return fail(reader.error(json::Code::InvalidLength,
                                     fmt::format("invalid length {}, expected a pair", i)));
        *parts[i] = TAMSEL_TRY(reader.read_f64());
    }
    // The loop never asks for a third item, so refusing a longer array rests on this call.
    return reader.end_array();
}

namespace {

using Kind = IconErrorKind;

// Each role of the document is replaced by the colour of its theme role, opacity left aside.
struct Resolver {
    // Held by reference, so the theme must outlive the resolver; parse_icon keeps its own resolver
    // local.
    const Theme& theme;

    // On failure the context goes into `message` and the role into `name`; to_string joins them
    // again, as in "icon.json: the tile names the unknown theme role `x`".
    Result<Rgb, IconError> operator()(std::string_view context, const std::string& role) const {
        const std::optional<Tint> tint = theme_role_color(theme, role);
        if (!tint)
            return fail(IconError{.kind = Kind::UnknownRole, .message = std::string(context), .name = role});
        return tint->rgb;
    }
};

// The sizes come back in the map's walk order, one for each key. parse_icon pairs them with the
// entries by index, so skipping or sorting here would attach values to the wrong sizes.
Result<std::vector<std::uint32_t>, IconError> convert_keys(std::string_view map_name, const auto& map) {
    std::vector<std::uint32_t> sizes;
    sizes.reserve(map.size());
    for (const auto& [key, value] : map) {
        const std::optional<std::uint32_t> size = parse_size_key(key);
        if (!size)
            return fail(detail::invalid(fmt::format("{} key `{}` is not a pixel size", map_name, key)));
        sizes.push_back(*size);
    }
    return sizes;
}

// Keeps the order of the layers, which validation and drawing both read as outermost first.
Result<std::vector<Layer>, IconError> resolve_layers(const Resolver& resolve, std::string_view context,
                                                     const std::vector<RawLayer>& raw) {
    std::vector<Layer> layers;
    layers.reserve(raw.size());
    for (const RawLayer& layer : raw) {
        const Rgb color = TAMSEL_TRY(resolve(context, layer.color));
        layers.push_back(Layer{layer.apex, layer.left, layer.shoulder, color});
    }
    return layers;
}

}  // namespace

// Takes decimal digits after at most one leading plus, and yields 1 to 1024. "16", "+16" and "016"
// all give 16, while "", "+", "++16", "-1" and "16px" give nothing.
std::optional<std::uint32_t> parse_size_key(std::string_view key) {
    if (!key.empty() && key.front() == '+') key.remove_prefix(1);
    if (key.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so `value` is at most 4294967295 before the next
        // multiplication and the 64-bit sum cannot overflow, however long the key is.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    if (value < 1 || value > 1024) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Only an exact size matches and nothing is interpolated: with a single entry for 16, size 17 gets
// the general radius.
double value_at_size(const Badge& badge, std::uint32_t size) {
    const auto found = badge.radius_at.find(size);
    return found == badge.radius_at.end() ? badge.radius : found->second;
}

Result<Icon, IconError> parse_icon(std::string_view text, const Theme& theme) {
    auto read = json::read_document<RawIcon>(text);
    if (!read)
        return fail(IconError{.kind = Kind::Parse, .message = json::to_string(read.error()), .name = {}});
    const RawIcon& raw = *read;

    // Both sets of keys are converted before any role is resolved, so a bad key is reported ahead
    // of an unknown role.
    const std::vector<std::uint32_t> override_sizes = TAMSEL_TRY(convert_keys("overrides", raw.overrides));
    const std::vector<std::uint32_t> radius_sizes =
        TAMSEL_TRY(convert_keys("badge radius-at", raw.badge.radius_at));

    const Resolver resolve{theme};
    Icon icon;
    const RawLandscape& land = raw.landscape;
    icon.landscape.sky = TAMSEL_TRY(resolve("the landscape sky", land.sky));
    icon.landscape.sun_color = TAMSEL_TRY(resolve("the landscape sun", land.sun.color));
    for (const RawRidge& ridge : land.ridges) {
        const Rgb color = TAMSEL_TRY(resolve("a landscape ridge", ridge.color));
        icon.landscape.ridges.push_back(Ridge{ridge.apex.x, ridge.apex.y, ridge.left, ridge.right, color});
    }
    icon.landscape.ground = TAMSEL_TRY(resolve("the landscape ground", land.ground));
    icon.landscape.tree_color = TAMSEL_TRY(resolve("the landscape trees", land.trees.color));
    icon.tile_color = TAMSEL_TRY(resolve("the tile", raw.tile.color));
    icon.full = TAMSEL_TRY(resolve_layers(resolve, "a layer of `full`", raw.variants.full));
    icon.compact = TAMSEL_TRY(resolve_layers(resolve, "a layer of `compact`", raw.variants.compact));
    // Both sides of an `off` member are theme roles, and either one being unknown fails the whole
    // document.
    for (const auto& [from, to] : raw.off) {
        const Rgb from_color = TAMSEL_TRY(resolve("the muted map", from));
        const Rgb to_color = TAMSEL_TRY(resolve("the muted map", to));
        icon.muted.push_back(MutedColor{from_color, to_color});
    }

    // Maps walk in key-text order, so of two keys naming one size the one sorting last stays.
    std::size_t i = 0;
    // The index moves on even when an entry has no rise. With "16" lacking one and "24" setting 1,
    // the second pass must read override_sizes[1], which is 24. An entry without a rise also
    // leaves alone what another spelling of the same size has set.
    for (const auto& [key, entry] : raw.overrides) {
        if (entry.rise) icon.overrides.insert_or_assign(override_sizes[i], *entry.rise);
        ++i;
    }
    i = 0;
    for (const auto& [key, radius] : raw.badge.radius_at)
        icon.badge.radius_at.insert_or_assign(radius_sizes[i++], radius);

    // The monochrome part is checked in its raw form, where the point counts are still doubles,
    // and its failure comes before those of validate_icon.
    TAMSEL_TRY(detail::check_mono(raw.mono, icon.mono));

    icon.label = raw.label;
    icon.view_box = raw.view_box;
    icon.tile_radius = raw.tile.radius;
    icon.foot = raw.arch.foot;
    icon.rise = raw.arch.rise;
    icon.shoulder_curve = raw.arch.shoulder_curve;
    icon.control_dx = raw.arch.control_dx;
    icon.control_dy = raw.arch.control_dy;
    icon.padding = raw.bare.padding;
    icon.badge.center_x = raw.badge.center.x;
    icon.badge.center_y = raw.badge.center.y;
    icon.badge.radius = raw.badge.radius;
    icon.app_icon_inset = raw.app_icon.inset;
    icon.full_from = raw.choose.full_from;
    icon.snap_below = raw.bare.snap_below;
    Landscape& out = icon.landscape;
    out.tree_at = land.trees.at;
    out.width = land.width;
    out.height = land.height;
    out.radius = land.radius;
    out.sun_center_x = land.sun.center.x;
    out.sun_center_y = land.sun.center.y;
    out.sun_radius = land.sun.radius;
    out.sun_opacity = land.sun.opacity;
    out.horizon = land.horizon;
    out.ridge_curve = land.ridge_curve;
    out.tree_half_width = land.trees.half_width;
    out.tree_height = land.trees.height;
    out.tree_sink = land.trees.sink;
    out.tree_shoulder = land.trees.shoulder;
    out.mark = land.mark;

    // Must follow all the copying above, since the layer checks compare against the foot and the
    // view box. A model that fails is dropped here and never returned.
    TAMSEL_TRY(detail::validate_icon(icon));
    return icon;
}

Result<Icon, IconError> load_icon() {
    const auto shared = theme();
    if (!shared)
        return fail(IconError{.kind = Kind::Theme, .message = to_string(shared.error()), .name = {}});
    return parse_icon(embedded::icon_json, **shared);
}

namespace detail {

std::string broken_builtin_message(const IconError& error) {
    return "the embedded icon.json is valid: " + debug_icon_error(error);
}

// The reference points into `outcome`, so the caller must keep that alive; icon() passes a static.
const Icon& built_or_stop(const Result<Icon, IconError>& outcome) {
    // The built-in documents are part of the build: failing here is a defect of the build.
    if (!outcome) observe::panic(broken_builtin_message(outcome.error()));
    return *outcome;
}

}  // namespace detail

const Icon& icon() {
    // A function-local static: concurrent first callers wait for the one build.
    static const Result<Icon, IconError> outcome = load_icon();
    // A failed outcome is kept as well, so the document is not read again on a later call.
    return detail::built_or_stop(outcome);
}

// `message` plays a different part by kind: a context for UnknownRole, the full text for Io, and
// the tail of a prefixed sentence for the others.
std::string to_string(const IconError& error) {
    switch (error.kind) {
        case Kind::Parse:
            return "icon.json does not parse: " + error.message;
        case Kind::UnknownRole:
            return fmt::format("icon.json: {} names the unknown theme role `{}`", error.message, error.name);
        case Kind::Invalid:
            return "icon.json is invalid: " + error.message;
        case Kind::Theme:
            return "theme: " + error.message;
        case Kind::Render:
            return "rendering the icon failed: " + error.message;
        case Kind::Io:
            return error.message;
    }
    // Reached only by a value outside the listed kinds. Without a default case the compiler can
    // warn when a new kind has no text.
    return {};
}

// Only UnknownRole shows `name`; the other kinds print the message alone.
std::string debug_icon_error(const IconError& error) {
    const std::string_view variant = core::word(error.kind);
    if (error.kind == Kind::UnknownRole)
        return fmt::format("{} {{ context: {}, name: {} }}", variant, core::debug_quoted(error.message),
                           core::debug_quoted(error.name));
    return fmt::format("{}({})", variant, core::debug_quoted(error.message));
}

std::string_view builtin_icon_json() { return embedded::icon_json; }

}  // namespace tamsel::icon
