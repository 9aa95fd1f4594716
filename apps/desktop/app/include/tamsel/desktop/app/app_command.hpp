#pragma once
// The App's commands: one per page intent, carrying the intent's fields, plus the rescan the window
// asks for when it comes to the front, which no intent produces. The variant order is the commands'
// numbering.

#include <variant>

#include "tamsel/views/intent.hpp"

namespace tamsel::desktop {

namespace commands {
// Rescans the browsers when the last scan is stale.
struct WindowFocused {
    bool operator==(const WindowFocused&) const = default;
};
}  // namespace commands

using AppCommand = std::variant<
    views::intents::Continue, views::intents::Back, views::intents::Finish, views::intents::ChooseResolver,
    views::intents::ChooseUndecidedImages, views::intents::Pause, views::intents::Resume,
    views::intents::RetryDownload, views::intents::RunRecovery, views::intents::CopyDetails,
    views::intents::OpenLogFolder, views::intents::ChooseLaunchAtStartup, views::intents::ShowTab,
    views::intents::RescanBrowsers, commands::WindowFocused, views::intents::ConnectBrowser,
    views::intents::OpenStorePage, views::intents::BeginPairing, views::intents::CloseConnect,
    views::intents::ShowOtherBrowser, views::intents::ChooseOtherEngine, views::intents::ContinueOtherBrowser,
    views::intents::CloseOtherBrowser, views::intents::TurnOnSite, views::intents::CancelSiteTurnOn,
    views::intents::ToggleSitesExpanded, views::intents::ChooseUpdateMode, views::intents::InstallUpdate,
    views::intents::OpenDownloadPage, views::intents::PageError>;

// The command of the same meaning as the intent.
[[nodiscard]] AppCommand command_for_intent(views::Intent intent);

}  // namespace tamsel::desktop
