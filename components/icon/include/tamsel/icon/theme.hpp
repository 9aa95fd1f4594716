#pragma once
// The product's theme: the built-in theme document read strictly into palette colours, colour roles,
// typography, spacings, radii, fixed sizes and shadows. The theme is read once per process and shared
// read-only; a broken document is kept as its error and handed to every caller.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"

namespace tamsel::icon {

// Every map of the theme is ordered by the bytes of its names, and every walk over one keeps that order.
template <class T>
using NameMap = std::map<std::string, T, std::less<>>;

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// A palette colour at an opacity in percent, 1 to 100 (100 is opaque).
struct Tint {
    Rgb rgb{};
    std::uint8_t opacity = 100;
    bool operator==(const Tint&) const = default;
};

struct Shadow {
    std::int32_t x = 0;  // pixels
    std::int32_t y = 0;
    std::uint32_t blur = 0;
    Tint color{};
    bool operator==(const Shadow&) const = default;
};

// The least contrast ratio that the foreground role must keep against the background role.
struct ContrastRule {
    std::string foreground;
    std::string background;
    double minimum = 0.0;
    bool operator==(const ContrastRule&) const = default;
};

struct FontFamily {
    std::string name;  // as written, untrimmed
    std::vector<std::string> fallback;
    bool operator==(const FontFamily&) const = default;
};

struct Typography {
    FontFamily family;
    NameMap<std::uint32_t> sizes;  // CSS pixels
    NameMap<std::uint16_t> weights;
    NameMap<double> line_heights;  // unitless
    bool operator==(const Typography&) const = default;
};

struct Theme {
    std::vector<ContrastRule> contrast;  // document order
    Typography typography;
    NameMap<Rgb> palette;
    NameMap<Tint> roles;
    NameMap<std::uint32_t> spacing;  // CSS pixels, as are radii and sizes
    NameMap<std::uint32_t> radii;
    NameMap<std::uint32_t> sizes;
    NameMap<Shadow> shadows;
    bool operator==(const Theme&) const = default;
};

enum class ThemeErrorKind : std::uint8_t {
    Parse = 0,
    Color = 1,
    TokenName = 2,
    Undefined = 3,
    Opacity = 4,
    EmptySection = 5,
    MissingRole = 6,
};
constexpr auto enum_words(core::WordsOf<ThemeErrorKind>) {
    return core::word_table<ThemeErrorKind>("Parse", "Color", "TokenName", "Undefined", "Opacity",
                                            "EmptySection", "MissingRole");
}

struct ThemeError {
    ThemeErrorKind kind = ThemeErrorKind::Parse;
    // Parse: the reader's text with its place; Color: the value as written; TokenName: the name;
    // EmptySection: the section's path; MissingRole: the role; Undefined and Opacity: the context
    // ("role `focus`", "shadow `card`", "contrast rule").
    std::string text;
    std::string name;          // Undefined: the name referred to
    std::uint8_t opacity = 0;  // Opacity: the value given
    bool operator==(const ThemeError&) const = default;
};

// The error's display text.
[[nodiscard]] std::string to_string(const ThemeError& error);

// Reads and validates a theme document. Pure: no state, no events.
[[nodiscard]] Result<Theme, ThemeError> parse_theme(std::string_view text);

// The theme of the built-in document, parsed on the first call from any thread; later calls see the
// same theme, or a copy of the same error.
[[nodiscard]] Result<const Theme*, ThemeError> theme();

// The built-in theme document's text.
[[nodiscard]] std::string_view builtin_theme_json();

}  // namespace tamsel::icon
