/*
 * Turns the theme document into a Theme whose colour references are all resolved, or into the
 * first error found. parse_theme reads the JSON into a RawTheme, checks token names, then empty
 * sections, then resolves the palette, the roles and the shadows in turn, and moves the remaining
 * sections over unchanged. The order of these steps decides which error is reported when a
 * document has several. theme() runs this once on the embedded document and shares the outcome
 * with all callers.
 */
#include "tamsel/icon/theme.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "blank_text.hpp"
#include "embedded.hpp"
#include "theme_raw.hpp"

namespace tamsel::icon {

// Peeking decides the form without consuming anything: a string is a palette name, and any other
// kind is tried as a tint.
Result<void, json::Error> json_read(json::Tag<RawRole>, json::Reader& reader, RawRole& out) {
    const json::Kind kind = TAMSEL_TRY(reader.peek());
    if (kind == json::Kind::String) {
        const std::string_view name = TAMSEL_TRY(reader.read_string());
        out.name.assign(name);
        return {};
    }
    // Like any untagged choice, the value is taken whole first, so a failure stands after it.
    const json::Value held = TAMSEL_TRY(reader.read_value());
    // The tint's own error is dropped; the caller sees the general message for a value that fits
    // neither form.
    auto tint = json::read_held<RawTint>(held, reader.position());
    if (!tint)
        return fail(
            reader.error(json::Code::Custom, "data did not match any variant of untagged enum RawRole"));
    out.is_tint = true;
    out.tint = std::move(*tint);
    return {};
}

namespace {

using Error = ThemeError;
using Kind = ThemeErrorKind;

// Roles that parse_theme demands of every theme. Adding one here makes documents without it fail,
// and the array's size has to change along with the list.
constexpr std::array<std::string_view, 14> k_required_roles = {
    "background",     "text",
    "accent",         "on-accent",
    "icon-tile",      "icon-arch-outer",
    "icon-arch-line", "icon-arch-shade",
    "badge-working",  "badge-working-content",
    "badge-paused",   "badge-paused-content",
    "badge-fault",    "badge-fault-content",
};

bool is_kebab_piece_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Not empty; split at every hyphen, each piece non-empty and of a-z and 0-9 only.
bool is_kebab_case(std::string_view name) {
    // With hyphens at both ends excluded here, the loop only has to look for two in a row.
    // "on-accent" passes, while "-accent", "on--accent" and "Accent" do not.
    if (name.empty() || name.front() == '-' || name.back() == '-') return false;
    char previous = '\0';
    for (const char c : name) {
        if (c == '-') {
            if (previous == '-') return false;
        } else if (!is_kebab_piece_char(c)) {
            return false;
        }
        previous = c;
    }
    return true;
}

// Stops at the first bad name in map order; nullopt means that every name passed.
template <class Map>
std::optional<Error> check_names(const Map& map) {
    for (const auto& [name, value] : map) {
        if (!is_kebab_case(name))
            return Error{.kind = Kind::TokenName, .text = name, .name = {}, .opacity = 0};
    }
    return std::nullopt;
}

// Returns -1 for anything that is not a hex digit, which leaves 0 free as a valid value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts only a hash sign and six digits in either case, without a short form. In "#FF8000" the
// second pair gives 8 * 16 + 0 = 128, so the result is 255, 128, 0.
std::optional<Rgb> parse_hex_color(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::array<std::uint8_t, 3> parts{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = hex_digit(text[1 + 2 * i]);
        const int low = hex_digit(text[2 + 2 * i]);
        if (high < 0 || low < 0) return std::nullopt;
        parts[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Rgb{parts[0], parts[1], parts[2]};
}

// Looks the colour up before checking the opacity, so an entry wrong in both ways is reported as
// undefined. The context says which role or shadow made the reference.
Result<Tint, Error> resolve_tint(const NameMap<Rgb>& palette, const std::string& context,
                                 std::string_view name, std::uint8_t opacity) {
    const auto found = palette.find(name);
    if (found == palette.end())
        return fail(Error{.kind = Kind::Undefined, .text = context, .name = std::string(name), .opacity = 0});
    if (opacity < 1 || opacity > 100)
        return fail(Error{.kind = Kind::Opacity, .text = context, .name = {}, .opacity = opacity});
    return Tint{found->second, opacity};
}

// Gives "role `text`", for example, which to_string then uses to open its sentence.
std::string quoted_context(std::string_view what, std::string_view name) {
    return fmt::format("{} `{}`", what, name);
}

}  // namespace

std::string to_string(const ThemeError& error) {
    switch (error.kind) {
        case Kind::Parse:
            return "theme.json does not parse: " + error.text;
        case Kind::Color:
            return fmt::format("`{}` is not a #RRGGBB color", error.text);
        case Kind::TokenName:
            return fmt::format("token name `{}` is not lowercase kebab-case", error.text);
        case Kind::Undefined:
            return fmt::format("{} refers to `{}`, which is not defined", error.text, error.name);
        case Kind::Opacity:
            return fmt::format("{} has opacity {}%, which is outside 1 to 100", error.text, error.opacity);
        case Kind::EmptySection:
            return fmt::format("section `{}` is empty", error.text);
        case Kind::MissingRole:
            return fmt::format("required role `{}` is missing", error.text);
    }
    // Reached only by a value outside the listed kinds.
    return {};
}

Result<Theme, ThemeError> parse_theme(std::string_view text) {
    auto read = json::read_document<RawTheme>(text);
    if (!read)
        return fail(
            Error{.kind = Kind::Parse, .text = json::to_string(read.error()), .name = {}, .opacity = 0});
    RawTheme& raw = *read;

    // Names before anything else, so a bad name is reported even in a section that is also empty.
    std::optional<Error> bad_name;
    (void)((bad_name = check_names(raw.palette)) || (bad_name = check_names(raw.roles)) ||
           (bad_name = check_names(raw.typography.sizes)) ||
           (bad_name = check_names(raw.typography.weights)) ||
           (bad_name = check_names(raw.typography.line_heights)) || (bad_name = check_names(raw.spacing)) ||
           (bad_name = check_names(raw.radii)) || (bad_name = check_names(raw.sizes)) ||
           (bad_name = check_names(raw.shadows)));
    // The chain above stops at the first map with a bad name, because an optional that holds an
    // error converts to true.
    if (bad_name) return fail(std::move(*bad_name));

    const auto empty = [](std::string_view path) {
        return fail(Error{.kind = Kind::EmptySection, .text = std::string(path), .name = {}, .opacity = 0});
    };
    // Line heights, sizes, shadows and contrast rules have no such check and may be empty.
    if (raw.palette.empty()) return empty("palette");
    if (raw.roles.empty()) return empty("roles");
    if (raw.typography.sizes.empty()) return empty("typography.sizes");
    if (raw.typography.weights.empty()) return empty("typography.weights");
    // The family is a record, not a map, so a blank name is what counts as empty for it.
    if (detail::is_blank(raw.typography.family.name)) return empty("typography.family");
    if (raw.spacing.empty()) return empty("spacing");
    if (raw.radii.empty()) return empty("radii");

    Theme theme;
    for (const auto& [name, value] : raw.palette) {
        const std::optional<Rgb> rgb = parse_hex_color(value);
        if (!rgb) return fail(Error{.kind = Kind::Color, .text = value, .name = {}, .opacity = 0});
        // Both maps are NameMaps and the source is walked in order, so each new entry belongs at
        // the end and the hint spares a search.
        theme.palette.emplace_hint(theme.palette.end(), name, *rgb);
    }

    // Needs the finished palette, since resolve_tint looks names up there. A role given as a plain
    // name gets opacity 100.
    for (const auto& [name, role] : raw.roles) {
        const std::string context = quoted_context("role", name);
        const Tint tint =
            role.is_tint
                ? TAMSEL_TRY(resolve_tint(theme.palette, context, role.tint.color, role.tint.opacity))
                : TAMSEL_TRY(resolve_tint(theme.palette, context, role.name, 100));
        theme.roles.emplace_hint(theme.roles.end(), name, tint);
    }

    // Runs after all roles are resolved, so a broken reference in one role is reported before
    // another role's absence.
    for (const std::string_view required : k_required_roles) {
        if (!theme.roles.contains(required))
            return fail(
                Error{.kind = Kind::MissingRole, .text = std::string(required), .name = {}, .opacity = 0});
    }

    for (const ContrastRule& rule : raw.contrast) {
        // Both names must be roles; a palette name is not enough. Iterating over pointers avoids
        // copying the strings.
        for (const std::string* name : {&rule.foreground, &rule.background}) {
            if (!theme.roles.contains(*name))
                return fail(
                    Error{.kind = Kind::Undefined, .text = "contrast rule", .name = *name, .opacity = 0});
        }
    }

    for (const auto& [name, shadow] : raw.shadows) {
        // A shadow's colour refers to the palette directly, not to a role.
        const Tint tint = TAMSEL_TRY(
            resolve_tint(theme.palette, quoted_context("shadow", name), shadow.color, shadow.opacity));
        theme.shadows.emplace_hint(theme.shadows.end(), name, Shadow{shadow.x, shadow.y, shadow.blur, tint});
    }

    // Moving starts only here, after the last check that reads these sections.
    theme.contrast = std::move(raw.contrast);
    theme.typography = Typography{std::move(raw.typography.family), std::move(raw.typography.sizes),
                                  std::move(raw.typography.weights), std::move(raw.typography.line_heights)};
    theme.spacing = std::move(raw.spacing);
    theme.radii = std::move(raw.radii);
    theme.sizes = std::move(raw.sizes);
    return theme;
}

Result<const Theme*, ThemeError> theme() {
    // A function-local static: concurrent first callers wait for the one parse.
    static const Result<Theme, ThemeError> outcome = parse_theme(embedded::theme_json);
    // The outcome is kept even when it is an error, so an invalid document is not parsed again.
    if (!outcome) return fail(outcome.error());
    // Points into the static, so it stays valid after the call and is the same for every caller.
    return &*outcome;
}

std::string_view builtin_theme_json() { return embedded::theme_json; }

}  // namespace tamsel::icon
