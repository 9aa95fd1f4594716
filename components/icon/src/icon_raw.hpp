/*
 * Holds the plain structs that the icon document is read into, each with a json_record overload
 * that ties JSON member names to fields. The overloads are told apart by their tag argument and
 * all go through strict_record, so one place sets how strict the reading is. Colours are still
 * theme role names here and size keys are still text; parse_icon turns them into the model's
 * values. Point, RidgeCurve and LandscapeMark are model types read directly, as they need no such
 * conversion. Ranges are not checked at this stage.
 */
#pragma once
// The icon document as it is written, before role resolution and validation. Every record refuses
// undeclared, repeated and missing members; `off`, `overrides` and `radius-at` are maps read member
// by member.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/icon/icon.hpp"
#include "tamsel/json/schema.hpp"

namespace tamsel::icon {

// A pair is a JSON array of exactly two numbers.
Result<void, json::Error> json_read(json::Tag<Point>, json::Reader& reader, Point& out);

// Every record of the document: object form only, undeclared members refused.
template <class T, class... Ms>
constexpr auto strict_record(std::string_view name, Ms... members) {
    // Each caller spells out T, while the member types are deduced. A record built without this
    // helper would not get the two restrictions.
    return json::record<T>(name, members...).refuse_unknown().object_only();
}

// The corner radius is in viewBox units and may later be at most half the viewBox.
struct RawTile {
    double radius = 0.0;
    std::string color;
};
constexpr auto json_record(json::Tag<RawTile>) {
    return strict_record<RawTile>("RawTile", json::member("radius", &RawTile::radius),
                                  json::member("color", &RawTile::color));
}

// The shape shared by all layers. `foot` is the height at which the sides end, `rise` is how far
// the middle of the bottom edge is lifted above it, and `shoulder_curve` is a fraction from 0 to
// 1. The control offsets are measured from a layer's apex, to both sides and downward.
struct RawArch {
    double foot = 0.0;
    double rise = 0.0;
    double shoulder_curve = 0.0;
    double control_dx = 0.0;
    double control_dy = 0.0;
};
constexpr auto json_record(json::Tag<RawArch>) {
    return strict_record<RawArch>(
        "RawArch", json::member("foot", &RawArch::foot), json::member("rise", &RawArch::rise),
        json::member("shoulder-curve", &RawArch::shoulder_curve),
        json::member("control-dx", &RawArch::control_dx), json::member("control-dy", &RawArch::control_dy));
}

// `apex` and `shoulder` are y coordinates and `left` is an x coordinate. The right side is not
// stored, because drawing mirrors the left one.
struct RawLayer {
    double apex = 0.0;
    double left = 0.0;
    double shoulder = 0.0;
    std::string color;
};
constexpr auto json_record(json::Tag<RawLayer>) {
    return strict_record<RawLayer>(
        "RawLayer", json::member("apex", &RawLayer::apex), json::member("left", &RawLayer::left),
        json::member("shoulder", &RawLayer::shoulder), json::member("color", &RawLayer::color));
}

// Each list needs at least two layers, outermost first, with every later layer strictly inside the
// one before it.
struct RawVariants {
    std::vector<RawLayer> full;
    std::vector<RawLayer> compact;
};
constexpr auto json_record(json::Tag<RawVariants>) {
    return strict_record<RawVariants>("RawVariants", json::member("full", &RawVariants::full),
                                      json::member("compact", &RawVariants::compact));
}

// Unsigned, so the later check only has to refuse 0.
struct RawChoose {
    std::uint32_t full_from = 0;
};
constexpr auto json_record(json::Tag<RawChoose>) {
    return strict_record<RawChoose>("RawChoose", json::member("full-from", &RawChoose::full_from));
}

// `padding` is in viewBox units and is added on both sides of the bare mark.
struct RawBare {
    double padding = 0.0;
    std::uint32_t snap_below = 0;
};
constexpr auto json_record(json::Tag<RawBare>) {
    return strict_record<RawBare>("RawBare", json::member("padding", &RawBare::padding),
                                  json::member("snap-below", &RawBare::snap_below));
}

// An entry with no rise sets nothing in the model, yet its key must still be a valid pixel size.
struct RawOverride {
    std::optional<double> rise;  // may be missing or null
};
constexpr auto json_record(json::Tag<RawOverride>) {
    return strict_record<RawOverride>("RawOverride", json::member("rise", &RawOverride::rise));
}

// `radius` serves the sizes that `radius_at` does not list. The map's keys stay text until
// parse_icon converts them, so "16" and "+16" are two members here but one size in the model.
struct RawBadge {
    Point center;
    double radius = 0.0;
    NameMap<double> radius_at;
};
constexpr auto json_record(json::Tag<RawBadge>) {
    return strict_record<RawBadge>("RawBadge", json::member("center", &RawBadge::center),
                                   json::member("radius", &RawBadge::radius),
                                   json::member("radius-at", &RawBadge::radius_at));
}

// Centre and radius are fractions of the canvas, and the whole circle must fit between 0 and 1.
struct RawMonoBadge {
    Point center;
    double radius = 0.0;
};
constexpr auto json_record(json::Tag<RawMonoBadge>) {
    return strict_record<RawMonoBadge>("RawMonoBadge", json::member("center", &RawMonoBadge::center),
                                       json::member("radius", &RawMonoBadge::radius));
}

struct RawMono {
    // Being a double, a value such as 18.5 can be held here and is then refused by check_mono,
    // with the message about whole points.
    double points = 0.0;  // whole points; checked after reading
    double mark_points = 0.0;
    double rise = 0.0;
    RawMonoBadge badge;
};
constexpr auto json_record(json::Tag<RawMono>) {
    return strict_record<RawMono>("RawMono", json::member("points", &RawMono::points),
                                  json::member("mark-points", &RawMono::mark_points),
                                  json::member("rise", &RawMono::rise),
                                  json::member("badge", &RawMono::badge));
}

// A fraction of the canvas rather than a length in viewBox units.
struct RawAppIcon {
    double inset = 0.0;
};
constexpr auto json_record(json::Tag<RawAppIcon>) {
    return strict_record<RawAppIcon>("RawAppIcon", json::member("inset", &RawAppIcon::inset));
}

// The sun's transparency comes from `opacity` alone, since resolving `color` keeps only the theme
// role's red, green and blue.
struct RawSun {
    Point center;
    double radius = 0.0;
    double opacity = 0.0;
    std::string color;
};
constexpr auto json_record(json::Tag<RawSun>) {
    return strict_record<RawSun>(
        "RawSun", json::member("center", &RawSun::center), json::member("radius", &RawSun::radius),
        json::member("opacity", &RawSun::opacity), json::member("color", &RawSun::color));
}

// `left` and `right` are x coordinates and the apex must lie strictly between them. In the model
// the apex point is split into two separate fields.
struct RawRidge {
    double left = 0.0;
    Point apex;
    double right = 0.0;
    std::string color;
};
constexpr auto json_record(json::Tag<RawRidge>) {
    return strict_record<RawRidge>(
        "RawRidge", json::member("left", &RawRidge::left), json::member("apex", &RawRidge::apex),
        json::member("right", &RawRidge::right), json::member("color", &RawRidge::color));
}

// Lets the model's own type be a member of RawLandscape, so parse_icon copies it in one
// assignment.
constexpr auto json_record(json::Tag<RidgeCurve>) {
    return strict_record<RidgeCurve>(
        "RidgeCurve", json::member("foot", &RidgeCurve::foot), json::member("rise", &RidgeCurve::rise),
        json::member("near", &RidgeCurve::near), json::member("drop", &RidgeCurve::drop));
}

// `at` holds one position for each tree; colour and measures are shared by all of them. An empty
// list is refused in validation.
struct RawTrees {
    std::string color;
    std::vector<double> at;
    double half_width = 0.0;
    double height = 0.0;
    double sink = 0.0;
    double shoulder = 0.0;
};
constexpr auto json_record(json::Tag<RawTrees>) {
    return strict_record<RawTrees>(
        "RawTrees", json::member("color", &RawTrees::color), json::member("at", &RawTrees::at),
        json::member("half-width", &RawTrees::half_width), json::member("height", &RawTrees::height),
        json::member("sink", &RawTrees::sink), json::member("shoulder", &RawTrees::shoulder));
}

// Read straight into the model type, as with RidgeCurve.
constexpr auto json_record(json::Tag<LandscapeMark>) {
    return strict_record<LandscapeMark>("LandscapeMark", json::member("size", &LandscapeMark::size),
                                        json::member("center", &LandscapeMark::center));
}

// `sky` and `ground` are role names, like the colours nested in the sun, ridges and trees.
// parse_icon resolves them in the order sky, sun, ridges, ground, trees, which decides the one
// reported when several are unknown.
struct RawLandscape {
    double width = 0.0;
    double height = 0.0;
    double radius = 0.0;
    std::string sky;
    RawSun sun;
    double horizon = 0.0;
    std::vector<RawRidge> ridges;
    RidgeCurve ridge_curve;
    std::string ground;
    RawTrees trees;
    LandscapeMark mark;
};
constexpr auto json_record(json::Tag<RawLandscape>) {
    return strict_record<RawLandscape>(
        "RawLandscape", json::member("width", &RawLandscape::width),
        json::member("height", &RawLandscape::height), json::member("radius", &RawLandscape::radius),
        json::member("sky", &RawLandscape::sky), json::member("sun", &RawLandscape::sun),
        json::member("horizon", &RawLandscape::horizon), json::member("ridges", &RawLandscape::ridges),
        json::member("ridge-curve", &RawLandscape::ridge_curve),
        json::member("ground", &RawLandscape::ground), json::member("trees", &RawLandscape::trees),
        json::member("mark", &RawLandscape::mark));
}

// The root of the document. It lives only while parse_icon runs, which copies or converts each
// part into an Icon.
struct RawIcon {
    double view_box = 0.0;
    std::string label;
    RawTile tile;
    RawArch arch;
    RawVariants variants;
    NameMap<std::string> off;
    RawChoose choose;
    RawBare bare;
    NameMap<RawOverride> overrides;
    RawBadge badge;
    RawMono mono;
    RawAppIcon app_icon;
    RawLandscape landscape;
};
// The strings are the document's own spelling and differ from the field names, as in "viewBox" and
// "app-icon". Changing one makes a document with the old spelling fail, because that member
// becomes undeclared and the new one is missing.
constexpr auto json_record(json::Tag<RawIcon>) {
    return strict_record<RawIcon>(
        "RawIcon", json::member("viewBox", &RawIcon::view_box), json::member("label", &RawIcon::label),
        json::member("tile", &RawIcon::tile), json::member("arch", &RawIcon::arch),
        json::member("variants", &RawIcon::variants), json::member("off", &RawIcon::off),
        json::member("choose", &RawIcon::choose), json::member("bare", &RawIcon::bare),
        json::member("overrides", &RawIcon::overrides), json::member("badge", &RawIcon::badge),
        json::member("mono", &RawIcon::mono), json::member("app-icon", &RawIcon::app_icon),
        json::member("landscape", &RawIcon::landscape));
}

}  // namespace tamsel::icon
