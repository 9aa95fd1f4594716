#pragma once
// The notification-area icon: the model the presenter describes (status line, fix, pause and
// resume, open, quit), the menu built from it, the badged icon, and bringing a live tray up to date
// with as few calls into the toolkit as the change needs.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tamsel/control/status.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/icon/render.hpp"
#include "tamsel/protocol/words.hpp"

namespace tamsel::desktop {

// One byte; 5 is not used.
enum class TrayAction : std::uint8_t {
    Pause5m = 0,
    Pause30m = 1,
    Pause1h = 2,
    PauseUntilResumed = 3,
    Open = 4,
    Resume = 6,
    Fix = 7,
    Update = 8,
    Quit = 9,
};

// The menu id and the label key of an action.
[[nodiscard]] std::string_view tray_action_name(TrayAction action);
[[nodiscard]] std::string_view tray_action_id(TrayAction action);
[[nodiscard]] std::optional<TrayAction> tray_action_from_id(std::string_view id);

using LabelParams = std::vector<std::pair<std::string, std::string>>;

struct MenuEntry {
    struct Status {
        std::string title_key;
        std::optional<std::string> detail_key{};
        LabelParams params{};
        bool operator==(const Status&) const = default;
    };
    struct Separator {
        bool operator==(const Separator&) const = default;
    };
    struct Item {
        std::string id;
        std::string label_key;
        std::optional<LabelParams> params{};
        bool enabled = true;
        bool operator==(const Item&) const = default;
    };
    struct Submenu {
        std::string label_key;
        std::vector<MenuEntry> children{};
        bool operator==(const Submenu&) const = default;
    };

    std::variant<Status, Separator, Item, Submenu> value;
    bool operator==(const MenuEntry&) const = default;
};

struct TrayModel {
    std::vector<MenuEntry> entries{};
    std::string tooltip_key{};
    protocol::ProtectionState status = protocol::ProtectionState::GettingReady;
    bool operator==(const TrayModel&) const = default;
};

// The toolkit's menu, as the tray shows it: texts already taken from the catalog.
struct TrayMenuItem {
    enum class Kind : std::uint8_t { Text = 0, Separator = 1, Action = 2, Submenu = 3 };
    Kind kind = Kind::Text;
    std::string id{};  // Action only
    std::string text{};
    bool enabled = false;
    std::vector<TrayMenuItem> children{};  // Submenu only
    bool operator==(const TrayMenuItem&) const = default;
};
using TrayMenu = std::vector<TrayMenuItem>;

// The platform's notification-area icon. Each operation answers the toolkit's error text.
class TrayToolkit {
public:
    virtual ~TrayToolkit() = default;
    virtual Result<void, std::string> create(const TrayMenu& menu, const std::string& tooltip,
                                             const icon::RgbaImage& icon) = 0;
    virtual Result<void, std::string> set_menu(const TrayMenu& menu) = 0;
    virtual Result<void, std::string> set_icon(const icon::RgbaImage& icon) = 0;
    virtual Result<void, std::string> set_tooltip(const std::string& tooltip) = 0;
};

// The live tray: the model it was built from (entries, tooltip key and the state whose badge the
// icon shows) and the icon's size.
struct Tray {
    TrayToolkit* toolkit = nullptr;
    TrayModel kept{};
    std::uint32_t size = 16;
};

// round(scale x 16) within 16..64; 16 when the scale is not a number.
[[nodiscard]] std::uint32_t tray_icon_size(double scale);

// The shown protection state: the kind, the seconds left of a timed pause, and the fault of a hold.
[[nodiscard]] TrayModel status_presentation(protocol::ProtectionState state,
                                            std::optional<std::uint64_t> remaining_secs,
                                            const std::optional<control::Fault>& fault,
                                            std::span<const std::string> browsers,
                                            const i18n::Catalog& catalog);

// A timed pause's time left, in the menu and on the page: "M:SS" below an hour, "H:MM:SS" from an
// hour on.
[[nodiscard]] std::string remaining_time_text(std::uint64_t seconds);

// One action entry per action, in order, all enabled unless `disabled`.
[[nodiscard]] std::vector<MenuEntry> action_menu_items(std::span<const TrayAction> actions, bool disabled);
// The sections' entries one after another, each copied.
[[nodiscard]] std::vector<MenuEntry> flatten_menu_sections(std::span<const std::vector<MenuEntry>> sections);
// The toolkit's item for an action entry: its id, its label from the catalog, its enabled flag.
[[nodiscard]] TrayMenuItem tray_menu_entry(const MenuEntry::Item& item, const i18n::Catalog& catalog);

// The update entry directly above "open", or at the end without one.
[[nodiscard]] TrayModel tray_items_with_update(TrayModel model);

[[nodiscard]] std::string tray_label_text(const i18n::Catalog& catalog, std::string_view key,
                                          const std::optional<std::string>& detail_key,
                                          const LabelParams& params);
[[nodiscard]] Result<TrayMenu, std::string> build_tray_menu(std::span<const MenuEntry> entries,
                                                            const i18n::Catalog& catalog);
[[nodiscard]] Result<icon::RgbaImage, std::string> tray_icon_image(protocol::ProtectionState status,
                                                                   std::uint32_t size);

// Failures read "could not create the tray icon: <cause>" when the toolkit refused the icon.
[[nodiscard]] Result<Tray, std::string> create_tray(TrayToolkit& toolkit, const i18n::Catalog& catalog,
                                                    const TrayModel& model, double scale);
// An unchanged model makes no toolkit call. The first failure ends the update; what was set stays.
[[nodiscard]] Result<void, std::string> update_tray(Tray& tray, const i18n::Catalog& catalog,
                                                    const TrayModel& model);
[[nodiscard]] Result<void, std::string> rescale_tray(Tray& tray, double scale);

}  // namespace tamsel::desktop
