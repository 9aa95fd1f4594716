// The status card: its tone and copy keys by state and fault, the recovery it offers, and the
// pause countdown it shows.

#include <string>

#include "tamsel/core/words.hpp"
#include "tamsel/desktop/app/view_model_builder.hpp"
#include "tamsel/desktop/tray/tray.hpp"
#include "tamsel/i18n/catalog.hpp"

namespace tamsel::desktop {
namespace {

using control::FaultCause;
using control::FaultReason;
using control::Recovery;
using views::StatusKind;
using views::Tone;

// The shown kinds and the document's status kinds share their numbers.
StatusKind status_kind(ShownKind kind) {
    switch (kind) {
        case ShownKind::Protected:
            return StatusKind::Protected;
        case ShownKind::GettingReady:
            return StatusKind::GettingReady;
        case ShownKind::Paused:
            return StatusKind::Paused;
        case ShownKind::OnHold:
            return StatusKind::OnHold;
        case ShownKind::NotProtected:
            return StatusKind::NotProtected;
    }
    // Reached only by a value outside the enumerators. It shows as getting ready, which gets the
    // neutral tone, so an unknown kind never reads as protected.
    return StatusKind::GettingReady;
}

// GettingReady and Paused leave the switch by break and share the neutral Info tone with a value
// outside the enumerators. Success is given for Protected alone.
Tone tone_of(StatusKind kind) {
    switch (kind) {
        case StatusKind::Protected:
            return Tone::Success;
        case StatusKind::OnHold:
            return Tone::Warning;
        case StatusKind::NotProtected:
            return Tone::Error;
        case StatusKind::GettingReady:
        case StatusKind::Paused:
            break;
    }
    return Tone::Info;
}

// The detail of a hold: the automatic wording where it differs, else the manual one.
std::string hold_detail_key(const control::Fault& fault) {
    // Manual and None count alike here. A DownloadFailed fault with either of them reads
    // "status.hold.download_failed_manual", and with Automatic it reads
    // "status.hold.download_failed".
    const bool automatic = fault.recovery.kind() == Recovery::Kind::Automatic;
    switch (fault.reason) {
        case FaultReason::SetupNotFinished:
            return "status.hold.setup_not_finished";
        case FaultReason::DownloadFailed:
            return automatic ? "status.hold.download_failed" : "status.hold.download_failed_manual";
        case FaultReason::DownloadUnreachable:
            return automatic ? "status.hold.download_unreachable" : "status.hold.download_unreachable_manual";
        case FaultReason::FilesDamaged:
            // The suffix works the other way round from the downloads above: here the plain key is
            // the wording without automatic recovery, and "_auto" marks the automatic one.
            return automatic ? "status.hold.files_damaged_auto" : "status.hold.files_damaged";
        case FaultReason::RuntimeUnusable:
            return "status.hold.runtime_unusable";
        case FaultReason::ComponentStopped:
            // A stopped component, like the unreachable resolver below, has its own wording just
            // for automatic recovery; otherwise it shares the general text.
            return automatic ? "status.hold.component_stopped" : "status.hold.other";
        case FaultReason::ConnectionBusy:
            return "status.hold.connection_busy";
        case FaultReason::DataUnavailable:
            return "status.hold.data_unavailable";
        case FaultReason::ResolverUnreachable:
            return automatic ? "status.hold.resolver_unreachable" : "status.hold.other";
        case FaultReason::Other:
            // The one reason that looks at the cause as well: a startup that timed out gets its
            // own text, and every other cause gets the general one.
            return fault.cause == FaultCause::StartupTimedOut ? "status.hold.startup_slow"
                                                              : "status.hold.other";
        case FaultReason::NoBrowser:
            // This key and the next belong to the "status.exposed" copy that status_copy_keys
            // titles for NotProtected. The choice here goes by the reason alone, so the fault and
            // the shown kind have to fit together.
            return "status.exposed.no_browser";
        case FaultReason::BrowserNotResponding:
            return "status.exposed.browser_not_responding";
    }
    return "status.hold.other";
}

// Gives the key of the line about recovery that runs by itself, or nothing. Automatic recovery
// says it is trying; manual recovery says it has stopped, but just for the two download reasons,
// so a manual FilesDamaged fault has no such line.
std::optional<std::string> auto_key(const control::Fault& fault) {
    // This test comes before the switch, so an unreachable resolver has no such line even when its
    // recovery is Automatic.
    if (fault.reason == FaultReason::ResolverUnreachable) return std::nullopt;
    switch (fault.recovery.kind()) {
        case Recovery::Kind::Automatic:
            return "status.auto.trying";
        case Recovery::Kind::Manual:
            if (fault.reason == FaultReason::DownloadFailed ||
                fault.reason == FaultReason::DownloadUnreachable)
                return "status.auto.stopped";
            break;
        case Recovery::Kind::None:
            break;
    }
    return std::nullopt;
}

// The recovery the card offers for a fault that has one; the fix of the tray's menu is the same.
std::optional<views::StatusAction> primary_action(const control::Fault& fault, bool has_names,
                                                  const std::string& browser_text) {
    // Automatic recovery does not remove the button: a DownloadFailed fault that is being retried
    // still offers "download_again" beside the "status.auto.trying" line.
    if (fault.recovery.kind() == Recovery::Kind::None) return std::nullopt;
    // Each action carries the browser parameter, whichever label it has, so a label can name the
    // browsers without a case of its own.
    auto action = [&](std::string id, std::string label_key) {
        return views::StatusAction{std::move(id), std::move(label_key), {{"browser", browser_text}}};
    };
    switch (fault.reason) {
        case FaultReason::SetupNotFinished:
            return action("finish_setup", "status.action.finish_setup");
        case FaultReason::DownloadFailed:
        case FaultReason::DownloadUnreachable:
        case FaultReason::FilesDamaged:
            return action("download_again", "status.action.download_again");
        case FaultReason::ComponentStopped:
        case FaultReason::Other:
            return action("restart_protection", "status.action.restart");
        case FaultReason::ConnectionBusy:
            return action("try_again", "status.action.try_again");
        case FaultReason::NoBrowser:
        case FaultReason::BrowserNotResponding:
            // The action id is the same in both cases. Just the label changes: with no known name
            // it speaks of a browser in general.
            return action("connect_browser",
                          has_names ? "status.action.connect" : "status.action.connect_a_browser");
        // These reasons have no button, even when the fault's recovery is Automatic or Manual.
        case FaultReason::RuntimeUnusable:
        case FaultReason::DataUnavailable:
        case FaultReason::ResolverUnreachable:
            break;
    }
    return std::nullopt;
}

// Joins the names in the order given: "Chrome" and "Firefox" become "Chrome, Firefox". Without
// names it takes the generic wording from the embedded catalog, so the parameter is filled in that
// case too.
std::string browser_text(std::span<const std::string> names) {
    if (names.empty()) return i18n::catalog_text(i18n::embedded_catalog(), "status.browser.generic");
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

}  // namespace

// Chooses the catalog keys for a state without building the card. The short returns fill the title
// and the detail by position and leave the other keys at their defaults, so the order of the first
// two fields of StatusCopyKeys matters.
StatusCopyKeys status_copy_keys(const ProtectionView& state) {
    switch (state.kind) {
        case ShownKind::Protected:
            return {"status.protected", "status.protected.detail"};
        case ShownKind::GettingReady:
            return {"status.getting_ready", "status.getting_ready.detail"};
        case ShownKind::Paused:
            return {"status.paused",
                    state.remaining_ms ? "status.paused.remaining" : "status.paused.until_resumed"};
        case ShownKind::OnHold:
        case ShownKind::NotProtected:
            break;
    }
    // A held state without a fault still gets a title and a detail, taken from a default Fault.
    // build_status_section gives it no reason code and no button, because those need a real fault.
    const control::Fault fault = state.fault.value_or(control::Fault{});
    StatusCopyKeys keys;
    keys.detail_key = hold_detail_key(fault);
    keys.auto_key = auto_key(fault);
    if (state.kind == ShownKind::OnHold) {
        keys.title_key = "status.hold.title";
        // For an unreachable resolver the hold shows its title and detail without the lead and
        // without the note on hidden pictures.
        if (fault.reason != FaultReason::ResolverUnreachable) {
            keys.lead_key = "status.hold.lead";
            keys.note_key = "status.hold.pictures_hidden_note";
        }
    } else {
        keys.title_key = "status.exposed.title";
        // The detail for NoBrowser stands without a lead; the other reasons shown as not protected
        // have one.
        if (fault.reason != FaultReason::NoBrowser) keys.lead_key = "status.exposed.lead";
    }
    return keys;
}

views::StatusInfo build_status_section(const ProtectionView& state, std::span<const std::string> names,
                                       std::optional<NoticeKind> notice, std::optional<std::string> details) {
    views::StatusInfo info;
    info.kind = status_kind(state.kind);
    info.tone = tone_of(info.kind);
    StatusCopyKeys keys = status_copy_keys(state);
    info.title_key = std::move(keys.title_key);
    info.lead_key = std::move(keys.lead_key);
    info.detail_key = std::move(keys.detail_key);
    info.note_key = std::move(keys.note_key);
    info.auto_key = std::move(keys.auto_key);

    const std::string browser = browser_text(names);
    info.detail_params.emplace("browser", browser);
    if (state.kind == ShownKind::Paused && state.remaining_ms) {
        const std::uint64_t ms = *state.remaining_ms;
        // The text rounds up, so a pause with 1 ms left still shows one second: 1500 ms gives 2
        // and 2000 ms gives 2. Adding the carry after the division cannot overflow, as ms + 999
        // could near the top of the range.
        const std::uint64_t shown = ms / 1000 + (ms % 1000 != 0 ? 1 : 0);
        info.detail_params.emplace("time", remaining_time_text(shown));
        // Rounded down, unlike the text: 1500 ms gives 1 here.
        info.remaining_secs = ms / 1000;
    }

    // A fault that the state carries under another kind, such as Paused, adds neither a reason
    // code nor a button.
    const bool held = state.kind == ShownKind::OnHold || state.kind == ShownKind::NotProtected;
    if (held && state.fault) {
        info.reason_code = std::string(core::word(state.fault->reason));
        info.primary = primary_action(*state.fault, !names.empty(), browser);
    }
    info.details_text = std::move(details);
    // Any kind but StillFailing takes the folder text, so a new NoticeKind needs a branch here.
    // Expiry is not checked at this point; build_view_model passes a notice just while it lasts.
    if (notice)
        info.notice_key = *notice == NoticeKind::StillFailing ? "status.notice.still_failing"
                                                              : "status.notice.folder_failed";
    return info;
}

}  // namespace tamsel::desktop
