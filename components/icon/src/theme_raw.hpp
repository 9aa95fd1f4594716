/*
 * Describes the JSON shape of a theme for json::read_document, one plain struct per object. Each
 * json_record overload, selected by its json::Tag argument, ties member names to struct fields.
 * RawRole has a json_read function instead, because its value may take two shapes. Colours are
 * still names or text at this stage, and parse_theme later resolves them into a Theme.
 */
#pragma once
// The theme document as it is written, before validation: records that refuse undeclared, repeated
// and missing members, and maps read member by member.

#include <cstdint>
#include <string>
#include <vector>

#include "tamsel/icon/theme.hpp"
#include "tamsel/json/schema.hpp"

namespace tamsel::icon {

struct RawTint {
    // Looked up by resolve_tint, so a hex value written here would fail as undefined.
    std::string color;         // a palette name
    std::uint8_t opacity = 0;  // percent; validation narrows it to 1..100
};
constexpr auto json_record(json::Tag<RawTint>) {
    return json::record<RawTint>("RawTint", json::member("color", &RawTint::color),
                                 json::member("opacity", &RawTint::opacity))
        .refuse_unknown()
        .object_only();
}

// A palette name at full opacity, or a tint; the string form is tried first.
struct RawRole {
    // Tells which of the two fields below is filled; the other keeps its default.
    bool is_tint = false;
    std::string name;  // the string form
    RawTint tint;
};
Result<void, json::Error> json_read(json::Tag<RawRole>, json::Reader& reader, RawRole& out);

// Offsets are signed, so a shadow can fall to the left or upwards, while the blur cannot be
// negative. Unlike a role, a shadow has no short form and must state its opacity.
struct RawShadow {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t blur = 0;
    // A palette name, resolved in the same way as a tint's colour.
    std::string color;
    // A percentage whose range is checked by resolve_tint, not while reading.
    std::uint8_t opacity = 0;
};
constexpr auto json_record(json::Tag<RawShadow>) {
    return json::record<RawShadow>("RawShadow", json::member("x", &RawShadow::x),
                                   json::member("y", &RawShadow::y), json::member("blur", &RawShadow::blur),
                                   json::member("color", &RawShadow::color),
                                   json::member("opacity", &RawShadow::opacity))
        .refuse_unknown()
        .object_only();
}

// ContrastRule has no raw twin: it is read directly into the type that Theme keeps, and
// parse_theme checks its role names before moving the list over.
constexpr auto json_record(json::Tag<ContrastRule>) {
    return json::record<ContrastRule>("ContrastRule", json::member("foreground", &ContrastRule::foreground),
                                      json::member("background", &ContrastRule::background),
                                      json::member("minimum", &ContrastRule::minimum))
        .refuse_unknown()
        .object_only();
}

// Also read straight into its final type. Whether the name is blank is decided in parse_theme.
constexpr auto json_record(json::Tag<FontFamily>) {
    return json::record<FontFamily>("FontFamily", json::member("name", &FontFamily::name),
                                    json::member("fallback", &FontFamily::fallback))
        .refuse_unknown()
        .object_only();
}

// Its four parts are moved into Typography unchanged once names and empty sections have been
// checked.
struct RawTypography {
    FontFamily family;
    NameMap<std::uint32_t> sizes;
    NameMap<std::uint16_t> weights;
    NameMap<double> line_heights;
};
// The document spells "line-heights" with a hyphen, unlike the C++ field.
constexpr auto json_record(json::Tag<RawTypography>) {
    return json::record<RawTypography>("RawTypography", json::member("family", &RawTypography::family),
                                       json::member("sizes", &RawTypography::sizes),
                                       json::member("weights", &RawTypography::weights),
                                       json::member("line-heights", &RawTypography::line_heights))
        .refuse_unknown()
        .object_only();
}

struct RawTheme {
    // Values stay text here, so that a malformed colour is reported with its original spelling.
    NameMap<std::string> palette;
    NameMap<RawRole> roles;
    // A list and not a map: rules have no names, so the token name check does not apply to them.
    std::vector<ContrastRule> contrast;
    RawTypography typography;
    // Spacing, radii and sizes are whole numbers that theme_css_block later writes with a px unit.
    NameMap<std::uint32_t> spacing;
    NameMap<std::uint32_t> radii;
    NameMap<std::uint32_t> sizes;
    NameMap<RawShadow> shadows;
};
// These member names are the document's top-level sections, and all of them have to be present,
// even those that may be empty.
constexpr auto json_record(json::Tag<RawTheme>) {
    return json::record<RawTheme>(
               "RawTheme", json::member("palette", &RawTheme::palette),
               json::member("roles", &RawTheme::roles), json::member("contrast", &RawTheme::contrast),
               json::member("typography", &RawTheme::typography), json::member("spacing", &RawTheme::spacing),
               json::member("radii", &RawTheme::radii), json::member("sizes", &RawTheme::sizes),
               json::member("shadows", &RawTheme::shadows))
        .refuse_unknown()
        .object_only();
}

}  // namespace tamsel::icon
