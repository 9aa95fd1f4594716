/*
 * Turns failed results into events and gives the caller a plain answer to go on with: an empty
 * icon, false for a script, or an error dialog for a web view that could not be made.
 */
#include "tamsel/desktop/window/failure_reports.hpp"

#include <cstdio>

#include "tamsel/observe/events.hpp"

namespace tamsel::desktop {

// Covers pixels that could not be drawn; the caller carries on without the icon.
std::optional<icon::RgbaImage> icon_or_report(Result<icon::RgbaImage, icon::IconError> result,
                                              std::string_view step) {
    if (result) return std::move(result).value();
    observe::emit_app_step_failed(
        step, observe::cause_from_display("icon", "render_failed", icon::to_string(result.error())));
    return std::nullopt;
}

// Covers pixels that were drawn but refused by the toolkit, hence the cause "rejected" where
// icon_or_report says "render_failed".
std::optional<ToolkitIcon> icon_accepted_or_report(Result<ToolkitIcon, std::string> result,
                                                   std::string_view step) {
    if (result) return std::move(result).value();
    observe::emit_app_step_failed(step,
                                  observe::cause_from_display("icon", "rejected", std::move(result).error()));
    return std::nullopt;
}

bool report_script_failure(const Result<void, std::string>& result) {
    if (result) return true;
    observe::emit_ui_update_failed(observe::cause_from_display("webview", "script_failed", result.error()));
    return false;
}

// The event and the stderr line go out before the dialog, which returns only once the person has
// closed it.
void report_web_view_failure(const observe::Cause& cause, const i18n::Catalog& catalog,
                             MessageBox& message_box, bool to_stderr) {
    observe::emit_app_failed("web_view", cause);
    if (to_stderr) std::fprintf(stderr, "web_view failed: %s\n", observe::cause_text(cause).c_str());
    message_box.show_error(i18n::catalog_text(catalog, "error.webview.title"),
                           i18n::catalog_text(catalog, "error.webview.body"));
}

}  // namespace tamsel::desktop
