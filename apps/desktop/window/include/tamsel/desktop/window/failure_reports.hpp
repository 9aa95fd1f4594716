#pragma once
// The window's steps that may fail without stopping the program: each result passes through one
// reporter that raises the matching warning with a fixed cause and hands back a plain value.
// The page-asset response has its reporter beside the scheme handler (page_request.hpp).

#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/desktop/window/toolkit.hpp"
#include "tamsel/i18n/catalog.hpp"
#include "tamsel/icon/icon.hpp"
#include "tamsel/icon/render.hpp"
#include "tamsel/observe/fields.hpp"

namespace tamsel::desktop {

// The image, or none after app.step_failed `step` (cause icon / render_failed).
[[nodiscard]] std::optional<icon::RgbaImage> icon_or_report(Result<icon::RgbaImage, icon::IconError> result,
                                                            std::string_view step);
// The toolkit icon, or none after app.step_failed `step` (cause icon / rejected).
[[nodiscard]] std::optional<ToolkitIcon> icon_accepted_or_report(Result<ToolkitIcon, std::string> result,
                                                                 std::string_view step);
// Whether the script ran; a failure raises ui.update_failed (cause webview / script_failed).
bool report_script_failure(const Result<void, std::string>& result);

// The web view could not be had: app.failed "web_view" with the cause, the event's text on standard
// error when `to_stderr` (no run folder keeps the records), then the error dialog.
void report_web_view_failure(const observe::Cause& cause, const i18n::Catalog& catalog,
                             MessageBox& message_box, bool to_stderr);

}  // namespace tamsel::desktop
