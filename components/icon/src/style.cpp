/*
 * Writes a validated theme as CSS custom properties and formats its single values as CSS text.
 * theme_css_block walks the theme's maps and turns each entry into one declaration through
 * append_family and append_line, with a formatter that suits the value. page_tokens_css feeds the
 * outcome of theme() to page_tokens_css_of, which returns the block for :root or, for an invalid
 * theme, reports the error and returns an empty string.
 */
#include "tamsel/icon/style.hpp"

#include <fmt/format.h>

#include "number_text.hpp"
#include "style_internal.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::icon {
namespace {

// The family brings its own trailing hyphen: "space-", "small" and "8px" give "  --qv-space-small:
// 8px;".
void append_line(std::string& out, std::string_view family, std::string_view name, std::string_view value) {
    out += "  --qv-";
    out += family;
    out += name;
    out += ": ";
    out += value;
    out += ";\n";
}

// Declarations come out in the map's iteration order, and an empty map adds nothing.
template <class Map, class Format>
void append_family(std::string& out, std::string_view prefix, const Map& map, Format format) {
    for (const auto& [name, value] : map) append_line(out, prefix, name, format(value));
}

std::string pixels(std::uint32_t value) { return fmt::format("{}px", value); }

}  // namespace

// Two uppercase digits per channel, so 255, 128, 0 becomes #FF8000.
std::string color_hex(Rgb rgb) { return fmt::format("#{:02X}{:02X}{:02X}", rgb.r, rgb.g, rgb.b); }

std::string tint_css(Tint tint) {
    // An opaque tint needs no alpha and takes the short hex form; red at 50 becomes "rgb(255 0 0 /
    // 50%)".
    if (tint.opacity >= 100) return color_hex(tint.rgb);
    return fmt::format("rgb({} {} {} / {}%)", tint.rgb.r, tint.rgb.g, tint.rgb.b, tint.opacity);
}

std::string shadow_css(const Shadow& shadow) {
    return fmt::format("{}px {}px {}px {}", shadow.x, shadow.y, shadow.blur, tint_css(shadow.color));
}

std::string font_family_css(const FontFamily& family) {
    std::string out;
    const auto append = [&out](const std::string& entry) {
        if (!out.empty()) out += ", ";
        // Only entries with a space are quoted. A generic keyword such as sans-serif has to stay
        // bare, because CSS reads a quoted one as the name of a font.
        if (entry.find(' ') != std::string::npos) {
            out += '"';
            out += entry;
            out += '"';
        } else {
            out += entry;
        }
    };
    append(family.name);
    for (const std::string& fallback : family.fallback) append(fallback);
    return out;
}

// The selector is written as given. Contrast rules have no CSS form here and are left out.
std::string theme_css_block(const Theme& theme, std::string_view selector) {
    std::string out;
    out.reserve(6 * 1024);
    out += selector;
    out += " {\n";
    append_family(out, "palette-", theme.palette, color_hex);
    append_family(out, "color-", theme.roles, tint_css);
    // With an empty name the family alone forms the property, --qv-font-family.
    append_line(out, "font-family", "", font_family_css(theme.typography.family));
    append_family(out, "font-size-", theme.typography.sizes, pixels);
    append_family(out, "font-weight-", theme.typography.weights,
                  [](std::uint16_t w) { return fmt::format("{}", w); });
    append_family(out, "font-line-height-", theme.typography.line_heights, detail::number_text);
    append_family(out, "space-", theme.spacing, pixels);
    append_family(out, "radius-", theme.radii, pixels);
    append_family(out, "size-", theme.sizes, pixels);
    append_family(out, "shadow-", theme.shadows, shadow_css);
    out += "}\n";
    return out;
}

std::string theme_css(const Theme& theme) { return theme_css_block(theme, ":root"); }

// Returns a copy of the tint, or nullopt for a role the theme does not define.
std::optional<Tint> theme_role_color(const Theme& theme, std::string_view role) {
    const auto found = theme.roles.find(role);
    if (found == theme.roles.end()) return std::nullopt;
    return found->second;
}

namespace detail {

void report_theme_invalid(const ThemeError& error) {
    observe::emit_app_theme_invalid(observe::cause_from_display("theme", "invalid", to_string(error)));
}

std::string page_tokens_css_of(const Result<const Theme*, ThemeError>& outcome) {
    if (outcome) return theme_css(**outcome);
    report_theme_invalid(outcome.error());
    return {};
}

}  // namespace detail

std::string page_tokens_css() { return detail::page_tokens_css_of(theme()); }

}  // namespace tamsel::icon
