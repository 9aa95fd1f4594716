/*
 * Defines a tree of plain value types rooted in ViewModel, and declares the one function that
 * turns the tree into JSON. The enumerations come first, each with a table of the words that stand
 * for it; the section structs follow, and ViewModel gathers them at the end. Several enumerations
 * are shared with the intents, so an option's id is a word the page can send back in a message.
 * Functions such as sites_section_view and other_browser_view return single sections. The types
 * hold no logic beyond memberwise equality, so keeping related members in agreement is up to the
 * code that fills them.
 */
#pragma once
// The view model: everything the window page draws, made afresh after every message and handed to
// the page as one compact JSON document. Copy travels as catalog keys with parameter maps; only
// names the user gave or the system found travel as text. Members are written in the order they
// are declared here, an absent optional as null.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tamsel/core/words.hpp"
#include "tamsel/shell/connections.hpp"
#include "tamsel/shell/settings.hpp"
#include "tamsel/views/intent.hpp"

namespace tamsel::views {

using shell::ConnectionState;
using OnboardingStep = shell::Step;

// Placeholder name to text, written in ascending byte order of the names.
using Params = std::map<std::string, std::string, std::less<>>;

enum class StatusKind : std::uint8_t {
    Protected = 0,
    GettingReady = 1,
    Paused = 2,
    OnHold = 3,
    NotProtected = 4
};
// The parameter is a tag that selects the overload by enumeration. The words stand in the order of
// the enumerators, so value 3, OnHold, goes with "on_hold"; a new enumerator needs its word at the
// same position.
constexpr auto enum_words(core::WordsOf<StatusKind>) {
    return core::word_table<StatusKind>("protected", "getting_ready", "paused", "on_hold", "not_protected");
}

enum class Tone : std::uint8_t { Success = 0, Info = 1, Warning = 2, Error = 3 };
constexpr auto enum_words(core::WordsOf<Tone>) {
    return core::word_table<Tone>("success", "info", "warning", "error");
}

// Both words also name intents in IntentKind's table, so the page can post an action's word as the
// message's "intent". A change to one table has to be made in the other.
enum class UpdateActionIntent : std::uint8_t { InstallUpdate = 0, OpenDownloadPage = 1 };
constexpr auto enum_words(core::WordsOf<UpdateActionIntent>) {
    return core::word_table<UpdateActionIntent>("install_update", "open_download_page");
}

enum class SiteState : std::uint8_t { Off = 0, Waiting = 1, Conflict = 2 };
constexpr auto enum_words(core::WordsOf<SiteState>) {
    return core::word_table<SiteState>("off", "waiting", "conflict");
}

enum class WhenKind : std::uint8_t { Date = 0, Time = 1 };
constexpr auto enum_words(core::WordsOf<WhenKind>) { return core::word_table<WhenKind>("date", "time"); }

enum class ModelsState : std::uint8_t { NotStarted = 0, Downloading = 1, Ready = 2, Failed = 3 };
constexpr auto enum_words(core::WordsOf<ModelsState>) {
    return core::word_table<ModelsState>("not_started", "downloading", "ready", "failed");
}

// Shared by the connect card, the unlisted-browser steps and OtherFlowState, so a new phase
// affects all three.
enum class ConnectPhase : std::uint8_t { Instructions = 0, Waiting = 1, Expired = 2, Connected = 3 };
constexpr auto enum_words(core::WordsOf<ConnectPhase>) {
    return core::word_table<ConnectPhase>("instructions", "waiting", "expired", "connected");
}

enum class OtherStage : std::uint8_t { Choose = 0, Steps = 1 };
constexpr auto enum_words(core::WordsOf<OtherStage>) {
    return core::word_table<OtherStage>("choose", "steps");
}

struct TabView {
    MainTab id = MainTab::Status;
    std::string label_key;
    bool selected = false;
    bool operator==(const TabView&) const = default;
};

// Carries only the tabs; what the tabs show lies in the other members of ViewModel.
struct MainScreen {
    std::vector<TabView> tabs;
    bool operator==(const MainScreen&) const = default;
};

struct OnboardingView {
    OnboardingStep step = OnboardingStep::Welcome;
    // Counted from 1: the defaults read as step 1 of 1.
    std::uint8_t position = 1;
    std::uint8_t total = 1;
    std::string title_key;
    std::string body_key;
    Params body_params;
    bool can_go_back = false;
    bool can_continue = false;
    bool is_last = false;
    std::optional<std::string> blocked_key;
    bool operator==(const OnboardingView&) const = default;
};

using ScreenView = std::variant<MainScreen, OnboardingView>;

struct StatusAction {
    std::string id;
    std::string label_key;
    Params label_params;
    bool operator==(const StatusAction&) const = default;
};

// Title and detail are always written, even if empty, while the optional members become null when
// absent. The page can thus tell "nothing to show" from an empty key.
struct StatusInfo {
    StatusKind kind = StatusKind::GettingReady;
    Tone tone = Tone::Info;
    std::string title_key;
    std::optional<std::string> lead_key;
    std::string detail_key;
    Params detail_params;
    std::optional<std::string> note_key;
    std::optional<std::string> auto_key;
    std::optional<std::string> reason_code;
    std::optional<StatusAction> primary;
    std::optional<std::string> details_text;
    std::optional<std::string> notice_key;
    std::optional<std::uint64_t> remaining_secs;
    bool operator==(const StatusInfo&) const = default;
};

struct PauseOption {
    // The same type as the duration of the Pause intent, so a chosen option maps straight onto the
    // request.
    PauseDuration id = PauseDuration::FiveMinutes;
    std::string label_key;
    bool enabled = false;
    bool operator==(const PauseOption&) const = default;
};

struct PauseView {
    bool paused = false;
    std::string heading_key;
    std::vector<PauseOption> options;
    std::string resume_key;
    bool resume_enabled = false;
    bool operator==(const PauseView&) const = default;
};

// The four option lists share this shape; `Id` is the list's own enumeration.
template <class Id>
struct OptionRow {
    // Value-initialised, which gives the enumerator numbered 0, such as Show for
    // UndecidedImagesChoice. An enumeration used here should therefore have a meaningful zero.
    Id id{};
    std::string name_key;
    std::string description_key;
    // A list may have no selected row: engine_options selects none before a choice is made.
    bool selected = false;
    bool operator==(const OptionRow&) const = default;
};
using ImagesOption = OptionRow<UndecidedImagesChoice>;
using ResolverView = OptionRow<ResolverChoice>;
using UpdateModeOption = OptionRow<UpdateMode>;
using EngineOption = OptionRow<BrowserEngine>;  // Chromium or Gecko

struct StartupCopy {
    std::string name_key;
    std::string description_key;
    std::string body_key;
    std::string problem_key;
    bool operator==(const StartupCopy&) const = default;
};

// The copy includes problem_key whether or not there is a problem, so the flag, not the key, tells
// if it applies.
struct StartupView {
    bool on = false;
    bool problem = false;
    StartupCopy copy;
    bool operator==(const StartupView&) const = default;
};

struct UpdateAction {
    std::string label_key;
    UpdateActionIntent intent = UpdateActionIntent::InstallUpdate;
    bool operator==(const UpdateAction&) const = default;
};

struct UpdateLine {
    std::string text_key;
    // None gives a line of text without a button.
    std::optional<UpdateAction> action;
    bool operator==(const UpdateLine&) const = default;
};

struct UpdatesView {
    std::vector<UpdateModeOption> modes;
    std::optional<UpdateLine> line;
    bool operator==(const UpdatesView&) const = default;
};

struct SiteWhen {
    std::uint64_t secs = 0;  // Unix time
    WhenKind kind = WhenKind::Date;
    bool operator==(const SiteWhen&) const = default;
};

struct SiteRowView {
    std::string id;
    std::string host;
    SiteState state = SiteState::Off;
    std::string detail_key;
    Params detail_params;
    // Written as an empty list, never as null, when the row names no browser.
    std::vector<std::string> browsers;
    std::optional<SiteWhen> when;
    bool operator==(const SiteRowView&) const = default;
};

// Pairs a catalog key with the values for its placeholders, so that both travel together through
// the lists of notes.
struct CopyLine {
    std::string copy_key;
    Params params;
    bool operator==(const CopyLine&) const = default;
};

struct SitesView {
    // May be the shortened list: with 11 groups and the full list not asked for,
    // k_collapsed_site_rows leaves 8 rows here.
    std::vector<SiteRowView> rows;
    std::uint64_t total = 0;
    bool expanded = false;
    std::vector<CopyLine> notes;
    std::vector<CopyLine> outdated;
    bool operator==(const SitesView&) const = default;
};

struct SitesNote {
    std::uint64_t count = 0;
    bool operator==(const SitesNote&) const = default;
};

struct ModelsView {
    ModelsState kind = ModelsState::NotStarted;
    // None is not the same as 0: it is written as null, whereas 0 is a real figure.
    std::optional<std::uint8_t> percent;  // 0..100
    std::string text_key;
    Params text_params;
    bool can_retry = false;
    bool operator==(const ModelsView&) const = default;
};

struct BrowserView {
    std::string id;
    std::string name;
    ConnectionState state = ConnectionState::NotConnected;
    std::string state_key;
    // Plain strings rather than CopyLine, so a notice cannot carry parameters.
    std::vector<std::string> notices;
    bool can_connect = false;
    bool selected = false;
    bool is_default = false;
    bool untested = false;
    bool operator==(const BrowserView&) const = default;
};

struct ConnectView {
    std::string browser_id;
    std::string browser_name;
    // Variable in length, although StoreSteps supplies exactly three.
    std::vector<std::string> steps;
    std::optional<std::string> note_key;
    std::optional<std::string> store_button_key;
    bool unavailable = false;
    bool untested = false;
    ConnectPhase phase = ConnectPhase::Instructions;
    std::optional<std::string> phase_key;
    std::optional<std::string> error_key;
    bool can_pair = false;
    bool operator==(const ConnectView&) const = default;
};

struct OtherStep {
    std::string key;
    // Set only for a step that shows an address; otherwise written as null.
    std::optional<std::string> address;
    bool operator==(const OtherStep&) const = default;
};

struct OtherStepsView {
    std::string intro_key;
    std::vector<OtherStep> steps;
    ConnectPhase phase = ConnectPhase::Instructions;
    std::optional<std::string> phase_key;
    std::optional<std::string> error_key;
    bool can_renew = false;
    bool operator==(const OtherStepsView&) const = default;
};

// The stage and the optional steps are separate members and the type does not tie them together,
// so whoever fills this must keep them consistent.
struct OtherBrowserView {
    OtherStage stage = OtherStage::Choose;
    std::vector<EngineOption> engines;
    bool can_continue = false;
    std::optional<OtherStepsView> steps;
    bool operator==(const OtherBrowserView&) const = default;
};

// Moving a member here changes the order in the JSON document. Lists are written even when empty,
// while the optional sections become null.
struct ViewModel {
    // A default-constructed model holds MainScreen, the variant's first alternative, with no tabs.
    ScreenView screen;
    StatusInfo status;
    PauseView pause;
    std::vector<ImagesOption> undecided_images;
    std::optional<StartupView> startup;
    std::optional<UpdatesView> updates;
    // None while no site is turned off, as sites_section_view returns it.
    std::optional<SitesView> sites;
    std::optional<SitesNote> sites_note;
    std::vector<ResolverView> resolvers;
    ModelsView models;
    std::vector<BrowserView> browsers;
    std::optional<ConnectView> connect;
    std::optional<std::string> browsers_lead;
    std::optional<std::uint8_t> browsers_split;
    std::optional<std::string> rescan_key;
    std::optional<OtherBrowserView> other_browser;
    // Compares the whole tree. Each nested type needs its own operator==; a member type without
    // one would leave this defaulted operator deleted and break the code that compares models.
    bool operator==(const ViewModel&) const = default;
};

// The document as compact JSON, streamed into one growing buffer. Writing cannot fail: a text that
// is not valid UTF-8 is written with U+FFFD for each bad sequence.
std::string write_view_model(const ViewModel& model);

}  // namespace tamsel::views
