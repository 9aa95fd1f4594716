/*
 * Turns a protection state into a toast and prepares the identity it is shown under. At start
 * register_toasts writes the logo, registers the identity and picks the backend. Later
 * notify_status builds a request from the catalog, hands it to that backend and keeps the outcome
 * in the Notifier, where withdraw_toast reads it. A logo, registration or display failure ends in
 * an event, and the program carries on.
 */
#include "tamsel/desktop/toasts/toasts.hpp"

#include <fstream>

#include "tamsel/core/escape.hpp"
#include "tamsel/icon/render.hpp"
#include "tamsel/observe/events.hpp"

namespace tamsel::desktop {
namespace {

Result<std::filesystem::path, observe::Cause> write_logo(const std::filesystem::path& folder) {
    auto png = icon::render_png(true, true, 64);
    if (!png) {
        return fail(
            observe::cause_from_display("toast_logo", "render_failed", icon::to_string(png.error())));
    }
    const auto path = folder / k_toast_logo_name;
    std::error_code error;
    // The error is kept and not returned at once: the stream decides whether the write worked, and
    // this value only supplies the cause if it did not.
    std::filesystem::create_directories(folder, error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) {
        file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        // Closing flushes, and a failed flush sets the stream's fail state, so the check below
        // covers the whole write and not just the buffering.
        file.close();
    }
    if (!file) {
        // The stream itself carries no error code, so when the folder step reported none the cause
        // is a plain io_error.
        const auto cause = error ? error : std::make_error_code(std::errc::io_error);
        return fail(observe::cause_from_io_error(cause));
    }
    return path;
}

}  // namespace

std::string_view toast_kind(bool exposed) { return exposed ? "not_protected" : "on_hold"; }

// Escaping both quote kinds lets one mode serve the launch attribute and the text nodes alike. A
// title of `a<b` becomes `a&lt;b` and so cannot open an element.
std::string toast_xml(const ToastRequest& request) {
    std::string xml = "<toast launch=\"";
    core::append_markup_escaped(xml, k_toast_launch, core::MarkupQuotes::DoubleAndSingle);
    xml += "\"><visual><binding template=\"ToastGeneric\"><text>";
    core::append_markup_escaped(xml, request.title, core::MarkupQuotes::DoubleAndSingle);
    xml += "</text><text>";
    core::append_markup_escaped(xml, request.body, core::MarkupQuotes::DoubleAndSingle);
    xml += "</text></binding></visual><audio silent=\"true\"/></toast>";
    return xml;
}

ToastOutcome LoggedToasts::show(const ToastRequest& request) {
    observe::emit_notify_logged(toast_kind(request.exposed));
    return ToastOutcome::suppressed(SuppressReason::Unsupported);
}

void LoggedToasts::withdraw() { observe::emit_notify_withdrawn(); }

void notify_status(Notifier& notifier, bool exposed) {
    // Gives catalog_text a valid object when the notifier has no catalog. The backend has no such
    // fallback and must be set before this call.
    static const i18n::Catalog empty;
    const auto& catalog = notifier.catalog != nullptr ? *notifier.catalog : empty;
    ToastRequest request{
        i18n::catalog_text(catalog, exposed ? "notify.exposed.title" : "notify.hold.title"),
        i18n::catalog_text(catalog, exposed ? "notify.exposed.body" : "notify.hold.body"),
        exposed,
    };
    const auto outcome = notifier.backend->show(request);
    switch (outcome.kind) {
        case ToastOutcome::Kind::Shown:
            notifier.shown = true;
            observe::emit_notify_toast(toast_kind(exposed));
            break;
        case ToastOutcome::Kind::Suppressed:
            // Clears the flag even if an earlier toast was shown, so a following withdraw_toast
            // does not reach the backend.
            notifier.shown = false;
            // Nothing here resets this flag, so a Notifier reports suppression once, with the
            // first reason: disabled_by_user followed by disabled_by_policy logs only
            // disabled_by_user.
            if (!notifier.suppression_logged) {
                notifier.suppression_logged = true;
                observe::emit_notify_suppressed(core::word(outcome.reason));
            }
            break;
        case ToastOutcome::Kind::Failed:
            notifier.shown = false;
            observe::emit_notify_failed("dispatch",
                                        observe::Cause{"toast", "not_shown", std::nullopt, std::nullopt});
            break;
    }
}

void withdraw_toast(Notifier& notifier) {
    if (!notifier.shown) {
        return;
    }
    // Cleared before the backend is called, so a second withdrawal without a new toast returns
    // early.
    notifier.shown = false;
    notifier.backend->withdraw();
}

std::optional<std::filesystem::path> toast_logo_or_report(
    const Result<std::filesystem::path, observe::Cause>& result) {
    if (result) {
        return *result;
    }
    observe::emit_notify_logo_failed(result.error());
    return std::nullopt;
}

Result<void, std::string> register_user_model_id(shell::RegistryWriter& writer, const ToastIdentity& identity,
                                                 const std::optional<std::filesystem::path>& icon) {
    const auto key = "Software\\Classes\\AppUserModelId\\" + identity.user_model_id;
    const auto set = [&](std::string_view name, std::string_view text) -> Result<void, std::string> {
        auto written = writer.set_string(platform::Hive::CurrentUser, key, name, text);
        if (!written) {
            return fail("could not write the registry value `" + std::string(name) +
                        "`: " + written.error().message());
        }
        return {};
    };
    // A failure here ends the work before IconUri is tried. If IconUri fails instead, the caller
    // gets an error although DisplayName is already written.
    if (auto written = set("DisplayName", identity.display_name); !written) {
        return written;
    }
    if (icon) {
        return set("IconUri", icon->string());
    }
    return {};
}

std::unique_ptr<ToastBackend> register_toasts(const std::filesystem::path& folder,
                                              const ToastIdentity& identity,
                                              std::function<void()> on_activate,
                                              shell::RegistryWriter& registry,
                                              const ToastBackendFactory& make_backend) {
    // The lambda may hold the writer by reference because the other overload calls the registrar
    // before it returns and does not keep it.
    return register_toasts(
        folder, identity, std::move(on_activate),
        [&registry](const ToastIdentity& named, const std::optional<std::filesystem::path>& logo) {
            return register_user_model_id(registry, named, logo);
        },
        make_backend);
}

std::unique_ptr<ToastBackend> register_toasts(const std::filesystem::path& folder,
                                              const ToastIdentity& identity,
                                              std::function<void()> on_activate,
                                              const ToastIdentityRegistrar& registrar,
                                              const ToastBackendFactory& make_backend) {
    // A failed logo does not stop the registration: the registrar gets nullopt and the identity
    // goes in without an icon.
    const auto logo = toast_logo_or_report(write_logo(folder));
    if (auto registered = registrar(identity, logo); !registered) {
        observe::emit_notify_registration_failed(
            observe::cause_from_display("toast_identity", "register_failed", std::move(registered).error()));
        // make_backend is not called on this path and on_activate is dropped, since LoggedToasts
        // has nothing to click.
        return std::make_unique<LoggedToasts>();
    }
    return make_backend(identity.user_model_id, std::move(on_activate));
}

}  // namespace tamsel::desktop
