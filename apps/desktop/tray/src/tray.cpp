/*
 * Turns the protection state into a tray menu, a tooltip and a badged icon, and keeps a live
 * toolkit icon in step with it. status_presentation builds a TrayModel, mostly catalog keys and
 * parameters; build_tray_menu turns its entries into finished texts and tray_icon_image draws the
 * badge. create_tray sends all of it to the toolkit and remembers the model in the Tray;
 * update_tray compares a new model with the remembered one and sends the parts that differ, while
 * rescale_tray redraws the icon for another size.
 */
#include "tamsel/desktop/tray/tray.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "tamsel/core/utf8.hpp"
#include "tamsel/icon/badge.hpp"

namespace tamsel::desktop {
namespace {

using State = protocol::ProtectionState;

struct ActionRow {
    TrayAction action;
    std::string_view name;
    std::string_view label_key;
};

// Searched by value and not indexed by it, since the action values have a gap at 5. The name
// column is written into menu items as their id and read back by tray_action_from_id when one is
// clicked. Row 4 doubles as the fallback of row_of.
constexpr std::array<ActionRow, 9> k_actions{{
    {TrayAction::Pause5m, "pause:5m", "tray.pause.5m"},
    {TrayAction::Pause30m, "pause:30m", "tray.pause.30m"},
    {TrayAction::Pause1h, "pause:1h", "tray.pause.1h"},
    {TrayAction::PauseUntilResumed, "pause:until_resumed", "tray.pause.until_resumed"},
    {TrayAction::Open, "open", "tray.open"},
    {TrayAction::Resume, "resume", "tray.resume"},
    {TrayAction::Fix, "fix", "tray.fix"},
    {TrayAction::Update, "update", "settings.updates.restart"},
    {TrayAction::Quit, "quit", "tray.quit"},
}};

const ActionRow& row_of(TrayAction action) {
    for (const auto& row : k_actions) {
        if (row.action == action) {
            return row;
        }
    }
    return k_actions[4];  // not reached: every enumerator has a row
}

// The span covers the by-value parameter, which lives through the call, and one action gives one
// entry, so front is valid.
MenuEntry action_item(TrayAction action, bool enabled) {
    return action_menu_items({&action, 1}, !enabled).front();
}

// Fault reasons to the fix's action kind; none for the reasons that have no fix.
std::optional<std::uint8_t> fix_kind(control::FaultReason reason) {
    // The result is an index into action_keys in status_presentation, so the two must change
    // together. Several reasons share a fix: 1, 2 and 3 all give 1.
    switch (static_cast<std::uint8_t>(reason)) {
        case 0:
            return 0;
        case 1:
        case 2:
        case 3:
            return 1;
        case 5:
        case 9:
            return 2;
        case 6:
            return 3;
        case 10:
        case 11:
            return 4;
        default:
            return std::nullopt;
    }
}

// Without a fault the answer is false; a fault is permanent when its recovery kind is None.
bool is_permanent(const std::optional<control::Fault>& fault) {
    return fault && fault->recovery.kind() == control::Recovery::Kind::None;
}

std::vector<i18n::Param> as_params(const LabelParams& params) {
    std::vector<i18n::Param> out;
    out.reserve(params.size());
    for (const auto& [name, value] : params) {
        out.push_back(i18n::Param{name, value});
    }
    return out;
}

std::string label_text(const i18n::Catalog& catalog, std::string_view key, const LabelParams& params) {
    const auto list = as_params(params);
    return i18n::catalog_text_with(catalog, key, i18n::Params(list));
}

}  // namespace

std::vector<MenuEntry> action_menu_items(std::span<const TrayAction> actions, bool disabled) {
    std::vector<MenuEntry> items;
    items.reserve(actions.size());
    for (const TrayAction action : actions) {
        const auto& row = row_of(action);
        // The parameters stay unset, which tray_menu_entry later reads as an empty list.
        items.push_back(MenuEntry{
            MenuEntry::Item{std::string(row.name), std::string(row.label_key), std::nullopt, !disabled}});
    }
    return items;
}

std::vector<MenuEntry> flatten_menu_sections(std::span<const std::vector<MenuEntry>> sections) {
    std::size_t total = 0;
    for (const auto& section : sections) total += section.size();
    std::vector<MenuEntry> items;
    items.reserve(total);
    for (const auto& section : sections) items.insert(items.end(), section.begin(), section.end());
    return items;
}

TrayMenuItem tray_menu_entry(const MenuEntry::Item& item, const i18n::Catalog& catalog) {
    TrayMenuItem out;
    out.kind = TrayMenuItem::Kind::Action;
    out.id = item.id;
    out.text = label_text(catalog, item.label_key, item.params.value_or(LabelParams{}));
    out.enabled = item.enabled;
    return out;
}

std::string_view tray_action_name(TrayAction action) { return row_of(action).name; }
std::string_view tray_action_id(TrayAction action) { return row_of(action).label_key; }

// The match is exact and case-sensitive: "open" is found, "Open" is not.
std::optional<TrayAction> tray_action_from_id(std::string_view id) {
    for (const auto& row : k_actions) {
        if (row.name == id) {
            return row.action;
        }
    }
    return std::nullopt;
}

// The leading unit is not padded and the hours have no cap: 65 gives 1:05, 3599 gives 59:59, 3600
// gives 1:00:00.
std::string remaining_time_text(std::uint64_t seconds) {
    const auto hours = seconds / 3600;
    const auto minutes = seconds / 60 % 60;
    const auto secs = seconds % 60;
    if (hours == 0) return fmt::format("{}:{:02}", minutes, secs);
    return fmt::format("{}:{:02}:{:02}", hours, minutes, secs);
}

std::uint32_t tray_icon_size(double scale) {
    // NaN has to leave here: clamp would pass it through, and converting it to an integer is
    // undefined behaviour.
    if (std::isnan(scale)) {
        return 16;
    }
    // Clamping before the conversion keeps huge and negative scales in range: 1.25 gives 20, 0.5
    // gives 8 and then 16, 5.0 gives 80 and then 64.
    const double size = std::clamp(std::round(scale * 16.0), 16.0, 64.0);
    return static_cast<std::uint32_t>(size);
}

TrayModel status_presentation(State state, std::optional<std::uint64_t> remaining_secs,
                              const std::optional<control::Fault>& fault,
                              std::span<const std::string> browsers, const i18n::Catalog& catalog) {
    // Indexed by the number of the state, like tooltip_keys below, so both must follow the order
    // of the enumerators. action_keys is indexed by the result of fix_kind instead.
    static constexpr std::array<std::string_view, 5> title_keys{"status.protected", "status.getting_ready",
                                                                "status.paused", "status.hold.title",
                                                                "status.exposed.title"};
    static constexpr std::array<std::string_view, 5> action_keys{
        "status.action.finish_setup", "status.action.download_again", "status.action.restart",
        "status.action.try_again", "status.action.connect"};

    // A state number above 4 takes the last title and tooltip, so the lookups stay inside the
    // arrays.
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(state), 4);
    const bool paused = state == State::Paused;
    const bool held = state == State::OnHold || state == State::NotProtected;
    const bool permanent = is_permanent(fault);

    TrayModel model;
    model.status = state;
    // The state with its fix, then the actions.
    std::array<std::vector<MenuEntry>, 2> sections;
    std::vector<MenuEntry>& state_section = sections[0];
    MenuEntry::Status status{std::string(title_keys[index])};
    // A pause without a time left keeps the bare title, with no detail key.
    if (paused && remaining_secs) {
        status.detail_key = "status.paused.remaining";
        status.params.emplace_back("time", remaining_time_text(*remaining_secs));
    }
    state_section.push_back(MenuEntry{std::move(status)});

    // A fix needs a held state, a fault that can recover and a reason that has a fix. A fault that
    // comes with any other state is ignored here.
    if (held && fault && !permanent) {
        if (const auto kind = fix_kind(fault->reason)) {
            std::string browser;
            for (const auto& name : browsers) {
                if (!browser.empty()) {
                    browser += ", ";
                }
                browser += name;
            }
            if (browsers.empty()) {
                browser = i18n::catalog_text(catalog, "status.browser.generic");
            }
            // The generic browser name would also fit the ordinary key, but kind 4 without
            // browsers has a sentence of its own.
            const std::string_view key =
                *kind == 4 && browsers.empty() ? "status.action.connect_a_browser" : action_keys[*kind];
            // The action is resolved to text now because it becomes a parameter of "tray.fix". The
            // model therefore depends on the catalog at this point, and another catalog can make
            // the entries compare unequal.
            auto action = i18n::catalog_text_with(catalog, key, {{"browser", browser}});
            state_section.push_back(MenuEntry{
                MenuEntry::Item{"fix", "tray.fix", LabelParams{{"action", std::move(action)}}, true}});
        }
    }

    static constexpr std::array k_pauses{TrayAction::Pause5m, TrayAction::Pause30m, TrayAction::Pause1h,
                                         TrayAction::PauseUntilResumed};
    std::vector<MenuEntry>& actions = sections[1];
    actions.push_back(MenuEntry{MenuEntry::Separator{}});
    // Pausing and resuming exclude each other: paused disables the four pause items and enables
    // resume. Both stay in the menu, so its layout is the same in either case.
    actions.push_back(MenuEntry{MenuEntry::Submenu{"tray.pause", action_menu_items(k_pauses, paused)}});
    actions.push_back(action_item(TrayAction::Resume, paused));
    actions.push_back(MenuEntry{MenuEntry::Separator{}});
    actions.push_back(action_item(TrayAction::Open, true));
    actions.push_back(action_item(TrayAction::Quit, true));
    model.entries = flatten_menu_sections(sections);

    static constexpr std::array<std::string_view, 5> tooltip_keys{
        "tray.tooltip.protected", "tray.tooltip.getting_ready", "tray.tooltip.paused", "tray.tooltip.hold",
        "tray.tooltip.exposed"};
    // The permanent wording belongs to OnHold alone; NotProtected keeps its usual tooltip even
    // when the fault is permanent.
    model.tooltip_key =
        state == State::OnHold && permanent ? "tray.tooltip.hold_permanent" : tooltip_keys[index];
    return model;
}

TrayModel tray_items_with_update(TrayModel model) {
    auto update = action_item(TrayAction::Update, true);
    // Only the top level is searched. Without a match find_if gives the end, where insert appends.
    // An update entry already present is not looked for, so each call adds one.
    const auto open = std::find_if(model.entries.begin(), model.entries.end(), [](const MenuEntry& entry) {
        const auto* item = std::get_if<MenuEntry::Item>(&entry.value);
        return item != nullptr && item->id == "open";
    });
    model.entries.insert(open, std::move(update));
    return model;
}

std::string tray_label_text(const i18n::Catalog& catalog, std::string_view key,
                            const std::optional<std::string>& detail_key, const LabelParams& params) {
    auto text = i18n::catalog_text(catalog, key);
    if (!detail_key) {
        return text;
    }
    auto combined = text + ": " + label_text(catalog, *detail_key, params);
    // Up to 50 Unicode scalar values, not bytes, are shown. Past that the detail is dropped whole
    // instead of being cut, so no half sentence appears.
    return core::scalar_count(combined) < 51 ? combined : text;
}

Result<TrayMenu, std::string> build_tray_menu(std::span<const MenuEntry> entries,
                                              const i18n::Catalog& catalog) {
    TrayMenu menu;
    menu.reserve(entries.size());
    for (const auto& entry : entries) {
        if (const auto* status = std::get_if<MenuEntry::Status>(&entry.value)) {
            menu.push_back(
                TrayMenuItem{TrayMenuItem::Kind::Text,
                             {},
                             tray_label_text(catalog, status->title_key, status->detail_key, status->params),
                             false,
                             {}});
        } else if (std::holds_alternative<MenuEntry::Separator>(entry.value)) {
            menu.push_back(TrayMenuItem{TrayMenuItem::Kind::Separator, {}, {}, false, {}});
        } else if (const auto* item = std::get_if<MenuEntry::Item>(&entry.value)) {
            menu.push_back(tray_menu_entry(*item, catalog));
        } else if (const auto* submenu = std::get_if<MenuEntry::Submenu>(&entry.value)) {
            // The submenu itself is enabled even when the items in it are not, so it can still be
            // opened during a pause.
            TrayMenuItem sub{
                TrayMenuItem::Kind::Submenu, {}, i18n::catalog_text(catalog, submenu->label_key), true, {}};
            for (const auto& child : submenu->children) {
                // Only action items are carried over; a status line, separator or further submenu
                // among the children is left out.
                if (const auto* child_item = std::get_if<MenuEntry::Item>(&child.value)) {
                    sub.children.push_back(tray_menu_entry(*child_item, catalog));
                }
            }
            menu.push_back(std::move(sub));
        }
    }
    return menu;
}

Result<icon::RgbaImage, std::string> tray_icon_image(State status, std::uint32_t size) {
    auto image = icon::render_tray_badge(size, status);
    if (!image) {
        return fail(icon::to_string(image.error()));
    }
    return std::move(*image);
}

Result<Tray, std::string> create_tray(TrayToolkit& toolkit, const i18n::Catalog& catalog,
                                      const TrayModel& model, double scale) {
    // Image and menu are prepared before the toolkit is called, so a failure in either one creates
    // no icon.
    const auto size = tray_icon_size(scale);
    auto image = tray_icon_image(model.status, size);
    if (!image) {
        return fail(std::move(image).error());
    }
    auto menu = build_tray_menu(model.entries, catalog);
    if (!menu) {
        return fail(std::move(menu).error());
    }
    if (auto created = toolkit.create(*menu, i18n::catalog_text(catalog, model.tooltip_key), *image);
        !created) {
        return fail("could not create the tray icon: " + created.error());
    }
    // The Tray keeps a bare pointer, so the toolkit has to outlive it.
    return Tray{&toolkit, model, size};
}

// Needs a Tray whose toolkit is set, as create_tray leaves it. Keys and parameters are compared,
// not the texts shown, so the catalog alone does not cause a call. The order is menu, icon,
// tooltip.
Result<void, std::string> update_tray(Tray& tray, const i18n::Catalog& catalog, const TrayModel& model) {
    if (tray.kept.entries == model.entries && tray.kept.tooltip_key == model.tooltip_key &&
        tray.kept.status == model.status) {
        return {};
    }
    if (tray.kept.entries != model.entries) {
        auto menu = build_tray_menu(model.entries, catalog);
        if (!menu) {
            return fail(std::move(menu).error());
        }
        if (auto set = tray.toolkit->set_menu(*menu); !set) {
            return fail(std::move(set).error());
        }
        // Each part is recorded as soon as the toolkit has accepted it. After a later failure, the
        // next call with the same model skips this part and goes on with the missing ones.
        tray.kept.entries = model.entries;
    }
    if (tray.kept.status != model.status) {
        auto image = tray_icon_image(model.status, tray.size);
        if (!image) {
            return fail(std::move(image).error());
        }
        if (auto set = tray.toolkit->set_icon(*image); !set) {
            return fail(std::move(set).error());
        }
        tray.kept.status = model.status;
    }
    if (tray.kept.tooltip_key != model.tooltip_key) {
        if (auto set = tray.toolkit->set_tooltip(i18n::catalog_text(catalog, model.tooltip_key)); !set) {
            return fail(std::move(set).error());
        }
        tray.kept.tooltip_key = model.tooltip_key;
    }
    return {};
}

Result<void, std::string> rescale_tray(Tray& tray, double scale) {
    const auto size = tray_icon_size(scale);
    // Different scales can round to the same pixel size, and then there is nothing to redraw.
    if (size == tray.size) {
        return {};
    }
    // The badge comes from the kept state, the last one the toolkit accepted, so a rescale does
    // not run ahead of an update.
    auto image = tray_icon_image(tray.kept.status, size);
    if (!image) {
        return fail(std::move(image).error());
    }
    if (auto set = tray.toolkit->set_icon(*image); !set) {
        return fail(std::move(set).error());
    }
    // Written last: after a refusal the old size stands, and the same scale is tried again on the
    // next call.
    tray.size = size;
    return {};
}

}  // namespace tamsel::desktop
