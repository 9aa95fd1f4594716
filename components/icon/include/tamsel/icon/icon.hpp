#pragma once
// The product mark's model: the built-in icon document read strictly, every colour role resolved
// through the theme, and validated. Built once per process on first use, then shared read-only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/icon/theme.hpp"

namespace tamsel::icon {

struct Layer {
    double apex = 0.0;      // y of the top point
    double left = 0.0;      // x of the left side; the right side lies at view_box - left
    double shoulder = 0.0;  // y where the side turns straight down to the foot
    Rgb color{};
    bool operator==(const Layer&) const = default;
};

struct Ridge {
    double apex_x = 0.0;
    double apex_y = 0.0;
    double left = 0.0;
    double right = 0.0;
    Rgb color{};
    bool operator==(const Ridge&) const = default;
};

struct RidgeCurve {
    double foot = 0.0;
    double rise = 0.0;
    double near = 0.0;
    double drop = 0.0;
    bool operator==(const RidgeCurve&) const = default;
};

struct Point {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Point&) const = default;
};

struct LandscapeMark {
    double size = 0.0;
    Point center{};
    bool operator==(const LandscapeMark&) const = default;
};

// Checked and resolved, but drawn by no code of the product.
struct Landscape {
    std::vector<Ridge> ridges;
    std::vector<double> tree_at;
    double width = 0.0;
    double height = 0.0;
    double radius = 0.0;
    double sun_center_x = 0.0;
    double sun_center_y = 0.0;
    double sun_radius = 0.0;
    double sun_opacity = 0.0;
    double horizon = 0.0;
    RidgeCurve ridge_curve{};
    double tree_half_width = 0.0;
    double tree_height = 0.0;
    double tree_sink = 0.0;
    double tree_shoulder = 0.0;
    LandscapeMark mark{};
    Rgb sky{};
    Rgb sun_color{};
    Rgb ground{};
    Rgb tree_color{};
    bool operator==(const Landscape&) const = default;
};

// Fractions of the icon's size.
struct Badge {
    double center_x = 0.0;
    double center_y = 0.0;
    double radius = 0.0;
    std::map<std::uint32_t, double> radius_at;  // by exact pixel size
    bool operator==(const Badge&) const = default;
};

struct Mono {
    double center_x = 0.0;
    double center_y = 0.0;
    double rise = 0.0;
    double radius = 0.0;
    std::uint32_t points = 0;
    std::uint32_t mark_points = 0;
    bool operator==(const Mono&) const = default;
};

struct MutedColor {
    Rgb from{};
    Rgb to{};
    bool operator==(const MutedColor&) const = default;
};

struct Icon {
    std::string label;
    std::vector<Layer> full;        // outermost first
    std::vector<Layer> compact;     // outermost first
    std::vector<MutedColor> muted;  // in key order of the document's map
    Landscape landscape;
    double view_box = 0.0;
    double tile_radius = 0.0;
    double foot = 0.0;
    double rise = 0.0;
    double shoulder_curve = 0.0;
    double control_dx = 0.0;
    double control_dy = 0.0;
    double padding = 0.0;
    std::map<std::uint32_t, double> overrides;  // rise by exact pixel size
    Badge badge;
    Mono mono;
    double app_icon_inset = 0.0;
    std::uint32_t full_from = 0;
    std::uint32_t snap_below = 0;
    Rgb tile_color{};
    bool operator==(const Icon&) const = default;
};

enum class IconErrorKind : std::uint8_t {
    Parse = 0,
    UnknownRole = 1,
    Invalid = 2,
    Theme = 3,
    Render = 4,
    Io = 5
};
constexpr auto enum_words(core::WordsOf<IconErrorKind>) {
    return core::word_table<IconErrorKind>("Parse", "UnknownRole", "Invalid", "Theme", "Render", "Io");
}

struct IconError {
    IconErrorKind kind = IconErrorKind::Invalid;
    // Parse: the reader's message; UnknownRole: the context; Invalid and Render: the message;
    // Theme: the theme error's display text; Io: the underlying error's text.
    std::string message;
    std::string name;  // UnknownRole: the role's name
    bool operator==(const IconError&) const = default;
};

// The display text ("icon.json is invalid: ...").
[[nodiscard]] std::string to_string(const IconError& error);
// The diagnostic form, naming the variant: Invalid("label must not be empty"),
// UnknownRole { context: "the tile", name: "x" }.
[[nodiscard]] std::string debug_icon_error(const IconError& error);

// Reads, resolves and validates an icon document against a theme; the first failure met.
[[nodiscard]] Result<Icon, IconError> parse_icon(std::string_view text, const Theme& theme);
// The built-in document with the built-in theme.
[[nodiscard]] Result<Icon, IconError> load_icon();

// The process-wide model, built on the first call from any thread. A broken built-in document is a
// defect of the build: it stops the program.
[[nodiscard]] const Icon& icon();

// The badge radius at exactly this pixel size, else its radius.
[[nodiscard]] double value_at_size(const Badge& badge, std::uint32_t size);

// A map key read as a pixel size: ASCII digits with an optional leading "+", 1 to 1024.
[[nodiscard]] std::optional<std::uint32_t> parse_size_key(std::string_view key);

[[nodiscard]] std::string_view builtin_icon_json();

}  // namespace tamsel::icon
