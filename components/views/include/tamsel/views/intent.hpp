#pragma once
// What the window page asks of the application: one intent per message, posted as the JSON text of
// one object whose member "intent" names it and whose further members carry its fields. The reader
// is strict, since the page's text is outside input: a message it refuses changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tamsel/control/records.hpp"
#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/domain/resolver.hpp"
#include "tamsel/shell/discovery.hpp"
#include "tamsel/shell/settings.hpp"

namespace tamsel::views {

using PauseDuration = control::PauseChoice;
using domain::ResolverChoice;
using shell::BrowserEngine;
using shell::UpdateMode;

// The page's words for these enumerations are the same words the view model writes as option ids.
enum class UndecidedImagesChoice : std::uint8_t { Show = 0, Hide = 1 };
constexpr auto enum_words(core::WordsOf<UndecidedImagesChoice>) {
    return core::word_table<UndecidedImagesChoice>("show", "hide");
}

enum class MainTab : std::uint8_t { Status = 0, Browsers = 1, Settings = 2 };
constexpr auto enum_words(core::WordsOf<MainTab>) {
    return core::word_table<MainTab>("status", "browsers", "settings");
}

enum class PageErrorKind : std::uint8_t { Error = 0, UnhandledRejection = 1 };
constexpr auto enum_words(core::WordsOf<PageErrorKind>) {
    return core::word_table<PageErrorKind>("error", "unhandled_rejection");
}

// The page offers only the two engines of the unlisted-browser flow, Chromium first.
inline constexpr BrowserEngine k_page_engines[] = {BrowserEngine::Chromium, BrowserEngine::Gecko};
std::optional<BrowserEngine> parse_page_engine(std::string_view word);

namespace intents {
struct Continue {
    bool operator==(const Continue&) const = default;
};
struct Back {
    bool operator==(const Back&) const = default;
};
struct Finish {
    bool operator==(const Finish&) const = default;
};
struct ChooseResolver {
    ResolverChoice resolver = ResolverChoice::Off;
    bool operator==(const ChooseResolver&) const = default;
};
struct ChooseUndecidedImages {
    UndecidedImagesChoice choice = UndecidedImagesChoice::Show;
    bool operator==(const ChooseUndecidedImages&) const = default;
};
struct ChooseLaunchAtStartup {
    bool enabled = false;
    bool operator==(const ChooseLaunchAtStartup&) const = default;
};
struct ChooseUpdateMode {
    UpdateMode mode = UpdateMode::Automatic;
    bool operator==(const ChooseUpdateMode&) const = default;
};
struct InstallUpdate {
    bool operator==(const InstallUpdate&) const = default;
};
struct OpenDownloadPage {
    bool operator==(const OpenDownloadPage&) const = default;
};
struct ShowTab {
    MainTab tab = MainTab::Status;
    bool operator==(const ShowTab&) const = default;
};
struct TurnOnSite {
    std::string row;
    bool operator==(const TurnOnSite&) const = default;
};
struct CancelSiteTurnOn {
    std::string row;
    bool operator==(const CancelSiteTurnOn&) const = default;
};
struct ToggleSitesExpanded {
    bool operator==(const ToggleSitesExpanded&) const = default;
};
struct RescanBrowsers {
    bool operator==(const RescanBrowsers&) const = default;
};
struct ConnectBrowser {
    std::string browser_id;
    bool operator==(const ConnectBrowser&) const = default;
};
struct OpenStorePage {
    bool operator==(const OpenStorePage&) const = default;
};
struct BeginPairing {
    bool operator==(const BeginPairing&) const = default;
};
struct CloseConnect {
    bool operator==(const CloseConnect&) const = default;
};
struct ShowOtherBrowser {
    bool operator==(const ShowOtherBrowser&) const = default;
};
struct ChooseOtherEngine {
    BrowserEngine engine = BrowserEngine::Chromium;  // Chromium or Gecko
    bool operator==(const ChooseOtherEngine&) const = default;
};
struct ContinueOtherBrowser {
    bool operator==(const ContinueOtherBrowser&) const = default;
};
struct CloseOtherBrowser {
    bool operator==(const CloseOtherBrowser&) const = default;
};
struct Pause {
    PauseDuration duration = PauseDuration::FiveMinutes;
    bool operator==(const Pause&) const = default;
};
struct Resume {
    bool operator==(const Resume&) const = default;
};
struct RetryDownload {
    bool operator==(const RetryDownload&) const = default;
};
struct RunRecovery {
    bool operator==(const RunRecovery&) const = default;
};
struct CopyDetails {
    bool operator==(const CopyDetails&) const = default;
};
struct OpenLogFolder {
    bool operator==(const OpenLogFolder&) const = default;
};
struct PageError {
    PageErrorKind kind = PageErrorKind::Error;
    std::string message;
    bool operator==(const PageError&) const = default;
};
}  // namespace intents

// The intent words, in the order of the variants.
enum class IntentKind : std::uint8_t {
    Continue,
    Back,
    Finish,
    ChooseResolver,
    ChooseUndecidedImages,
    ChooseLaunchAtStartup,
    ChooseUpdateMode,
    InstallUpdate,
    OpenDownloadPage,
    ShowTab,
    TurnOnSite,
    CancelSiteTurnOn,
    ToggleSitesExpanded,
    RescanBrowsers,
    ConnectBrowser,
    OpenStorePage,
    BeginPairing,
    CloseConnect,
    ShowOtherBrowser,
    ChooseOtherEngine,
    ContinueOtherBrowser,
    CloseOtherBrowser,
    Pause,
    Resume,
    RetryDownload,
    RunRecovery,
    CopyDetails,
    OpenLogFolder,
    PageError,
};
constexpr auto enum_words(core::WordsOf<IntentKind>) {
    return core::word_table<IntentKind>(
        "continue", "back", "finish", "choose_resolver", "choose_undecided_images",
        "choose_launch_at_startup", "choose_update_mode", "install_update", "open_download_page", "show_tab",
        "turn_on_site", "cancel_site_turn_on", "toggle_sites_expanded", "rescan_browsers", "connect_browser",
        "open_store_page", "begin_pairing", "close_connect", "show_other_browser", "choose_other_engine",
        "continue_other_browser", "close_other_browser", "pause", "resume", "retry_download", "run_recovery",
        "copy_details", "open_log_folder", "page_error");
}

struct IntentError {
    enum class Code : std::uint8_t {
        Syntax = 0,     // not one well-formed JSON text
        TooDeep = 1,    // nesting beyond the limit
        NotObject = 2,  // a JSON value other than an object
        MissingTag = 3,
        DuplicateTag = 4,
        BadTag = 5,  // the tag is not a string, or not one of the words
        MissingField = 6,
        DuplicateField = 7,
        BadField = 8,  // a field of the wrong JSON type or word
    };
    Code code = Code::Syntax;
    std::string message;  // one line, ending with the line and column (from 1) of the fault
};

// Nesting counts the message's own object as the first level.
inline constexpr std::size_t k_max_message_depth = 127;

struct Intent {
    using Variant =
        std::variant<intents::Continue, intents::Back, intents::Finish, intents::ChooseResolver,
                     intents::ChooseUndecidedImages, intents::ChooseLaunchAtStartup,
                     intents::ChooseUpdateMode, intents::InstallUpdate, intents::OpenDownloadPage,
                     intents::ShowTab, intents::TurnOnSite, intents::CancelSiteTurnOn,
                     intents::ToggleSitesExpanded, intents::RescanBrowsers, intents::ConnectBrowser,
                     intents::OpenStorePage, intents::BeginPairing, intents::CloseConnect,
                     intents::ShowOtherBrowser, intents::ChooseOtherEngine, intents::ContinueOtherBrowser,
                     intents::CloseOtherBrowser, intents::Pause, intents::Resume, intents::RetryDownload,
                     intents::RunRecovery, intents::CopyDetails, intents::OpenLogFolder, intents::PageError>;
    Variant value;

    IntentKind kind() const { return static_cast<IntentKind>(value.index()); }

    // The whole text of one message; no side effects.
    static Result<Intent, IntentError> from_json(std::string_view text);

    bool operator==(const Intent&) const = default;
};

}  // namespace tamsel::views
