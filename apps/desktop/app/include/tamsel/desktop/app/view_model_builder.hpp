#pragma once
// The window's whole document, made afresh from the App every time the window is drawn: the screen
// (onboarding page or main tabs), the status and pause cards, the settings' option lists, the
// updates and models lines, the browser cards with the onboarding's lead browser, the connect card
// and the unlisted-browser flow. Pure: it reads the App and its clock and changes nothing. Texts are
// copy keys with parameters; the generic browser word of the status card is the one catalog lookup.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/desktop/app/app.hpp"
#include "tamsel/update/handle.hpp"
#include "tamsel/views/view_model.hpp"

namespace tamsel::desktop {

[[nodiscard]] views::ViewModel build_view_model(const App& app);

// The browser names of the connections, sorted by their bytes, each once: the status card's and the
// tray's browser text.
[[nodiscard]] std::vector<std::string> sorted_browser_names(
    const std::vector<control::Connection>& connections);

// The status card's keys for a state.
struct StatusCopyKeys {
    std::string title_key;
    std::string detail_key;
    std::optional<std::string> lead_key{};
    std::optional<std::string> note_key{};
    std::optional<std::string> auto_key{};

    bool operator==(const StatusCopyKeys&) const = default;
};
[[nodiscard]] StatusCopyKeys status_copy_keys(const ProtectionView& state);

// `names`: the connected browsers' names, sorted and without repeats. `details`: the details report,
// for the two holds.
[[nodiscard]] views::StatusInfo build_status_section(const ProtectionView& state,
                                                     std::span<const std::string> names,
                                                     std::optional<NoticeKind> notice,
                                                     std::optional<std::string> details);

[[nodiscard]] views::PauseView build_pause_section(const ProtectionView& state);
[[nodiscard]] std::vector<views::PauseOption> pause_options(bool paused);

// The option lists, each over its fixed ids in order, the current one selected.
[[nodiscard]] std::vector<views::ImagesOption> undecided_image_options(views::UndecidedImagesChoice current);
[[nodiscard]] std::vector<views::ResolverView> resolver_options(views::ResolverChoice current);
[[nodiscard]] std::vector<views::UpdateModeOption> update_mode_options(update::UpdateMode current);
[[nodiscard]] std::vector<views::TabView> tab_views(views::MainTab current);

// The keys of start with the computer in the words of the system (platform::copy_suffix).
[[nodiscard]] views::StartupCopy startup_copy_keys(platform::Os os);

// The mode is the App's own; off shows its warning whatever the status.
[[nodiscard]] views::UpdatesView build_updates_section(const update::UpdateStatus& status,
                                                       update::UpdateMode mode);

// `unreachable`: protection is on hold because the download could not reach the model host.
[[nodiscard]] views::ModelsView build_models_section(ModelsState state, std::uint8_t percent,
                                                     bool unreachable);

// The onboarding browser step's row to connect first: none once any row is past not connected;
// else the default row, or the only row. An index into `rows`.
[[nodiscard]] std::optional<std::size_t> lead_browser(const std::vector<shell::BrowserRow>& rows,
                                                      const std::optional<std::string>& default_id);
// 1 when the default row comes first, there is more than one row and the first is the lead or
// connected: the page shows the first row alone and the rest below.
[[nodiscard]] std::optional<std::uint8_t> browsers_split(const std::vector<shell::BrowserRow>& rows,
                                                         const std::optional<std::string>& default_id,
                                                         std::optional<std::size_t> lead);

struct ConnectCardInput {
    const std::optional<ConnectTarget>& target;
    bool other_flow_closed = true;
    bool safari_connect = false;
    const shell::StoreLinks& store_links;
};
[[nodiscard]] std::optional<views::ConnectView> build_connect_card(const ConnectCardInput& input);

// "browsers.rescan.nothing_new" while the notice lasts.
[[nodiscard]] std::optional<std::string> rescan_key(std::optional<Instant> until, Instant now);

}  // namespace tamsel::desktop
