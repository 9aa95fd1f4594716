/*
 * Turns the error text into a cause and passes it, with the embedded catalog and a headless
 * message box, to the window's own failure report.
 */
#include "web_view_report.hpp"

#include "tamsel/desktop/window/failure_reports.hpp"
#include "tamsel/desktop/window/headless.hpp"
#include "tamsel/i18n/catalog.hpp"

namespace tamsel::desktop::startup {

void report_missing_web_view(const std::string& error, bool to_stderr) {
    HeadlessMessageBox message_box;
    report_web_view_failure(observe::cause_from_display("web_view", "missing", error), i18n::embedded_catalog(),
                            message_box, to_stderr);
}

}  // namespace tamsel::desktop::startup
