#pragma once
// The one toast that asks the person to open the program while protection is held up, and its
// withdrawal once protection is back: the notifier the event loop holds, the backends that show
// the toast, and the registration that writes the logo and the notification identity at start.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "tamsel/core/words.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/shell/ports.hpp"

namespace tamsel::desktop {

struct ToastRequest {
    std::string title;
    std::string body;
    bool exposed = false;  // not protected; else on hold
    bool operator==(const ToastRequest&) const = default;
};

enum class SuppressReason : std::uint8_t { DisabledByUser = 0, DisabledByPolicy = 1, Unsupported = 2 };
constexpr auto enum_words(core::WordsOf<SuppressReason>) {
    return core::word_table<SuppressReason>("disabled_by_user", "disabled_by_policy", "unsupported");
}

struct ToastOutcome {
    enum class Kind : std::uint8_t { Shown = 0, Suppressed = 1, Failed = 2 };
    Kind kind = Kind::Shown;
    SuppressReason reason = SuppressReason::Unsupported;  // Suppressed only
    bool operator==(const ToastOutcome&) const = default;

    static ToastOutcome shown() { return {Kind::Shown, SuppressReason::Unsupported}; }
    static ToastOutcome suppressed(SuppressReason why) { return {Kind::Suppressed, why}; }
    static ToastOutcome failed() { return {Kind::Failed, SuppressReason::Unsupported}; }
};

// The fixed names of our toast: each new one replaces the last and is withdrawn by name.
inline constexpr std::string_view k_toast_tag = "protection-problem";
inline constexpr std::string_view k_toast_group = "tamsel";
inline constexpr std::string_view k_toast_launch = "open";
inline constexpr std::string_view k_toast_logo_name = "toast-icon.png";

class ToastBackend {
public:
    virtual ~ToastBackend() = default;
    virtual ToastOutcome show(const ToastRequest& request) = 0;
    virtual void withdraw() = 0;
};

// Where no identity could be registered: records what would have been shown.
class LoggedToasts final : public ToastBackend {
public:
    ToastOutcome show(const ToastRequest& request) override;
    void withdraw() override;
};

// "not_protected" or "on_hold".
[[nodiscard]] std::string_view toast_kind(bool exposed);

// The toast document, with the launch argument, title and body escaped.
[[nodiscard]] std::string toast_xml(const ToastRequest& request);

struct Notifier {
    std::unique_ptr<ToastBackend> backend;
    const i18n::Catalog* catalog = nullptr;
    bool shown = false;               // a toast of ours is on screen
    bool suppression_logged = false;  // notify.suppressed was raised once already
};

void notify_status(Notifier& notifier, bool exposed);
// Asks the backend only while a toast is shown (also one the person dismissed).
void withdraw_toast(Notifier& notifier);

// The logo path, or none after notify.logo_failed with the cause.
[[nodiscard]] std::optional<std::filesystem::path> toast_logo_or_report(
    const Result<std::filesystem::path, observe::Cause>& result);

// The notification identity as the program registers it.
struct ToastIdentity {
    std::string user_model_id;  // "Tamsel.Desktop" or "Tamsel.Desktop.Dev"
    std::string display_name;   // the catalog text of the display name key
};

// Writes DisplayName and IconUri under the user model id's key; the error reads
// "could not write the registry value `<name>`: <cause>".
[[nodiscard]] Result<void, std::string> register_user_model_id(
    shell::RegistryWriter& writer, const ToastIdentity& identity,
    const std::optional<std::filesystem::path>& icon);

// Makes the platform backend once the identity is registered.
using ToastBackendFactory = std::function<std::unique_ptr<ToastBackend>(const std::string& user_model_id,
                                                                        std::function<void()> on_activate)>;

// Registers the notification identity with the logo, when there is one, the way the platform
// keeps it; the error is the platform's text.
using ToastIdentityRegistrar = std::function<Result<void, std::string>(
    const ToastIdentity& identity, const std::optional<std::filesystem::path>& logo)>;

// Writes the logo into `folder`, registers the identity and answers the platform backend; on a
// failed registration LoggedToasts. Never fails.
[[nodiscard]] std::unique_ptr<ToastBackend> register_toasts(const std::filesystem::path& folder,
                                                            const ToastIdentity& identity,
                                                            std::function<void()> on_activate,
                                                            const ToastIdentityRegistrar& registrar,
                                                            const ToastBackendFactory& make_backend);
// The same, with the identity written to the registry under its user model id.
[[nodiscard]] std::unique_ptr<ToastBackend> register_toasts(const std::filesystem::path& folder,
                                                            const ToastIdentity& identity,
                                                            std::function<void()> on_activate,
                                                            shell::RegistryWriter& registry,
                                                            const ToastBackendFactory& make_backend);

}  // namespace tamsel::desktop
