#pragma once
// The report of a missing web view runtime, kept apart from the App's headers: the window's headers
// and the App's do not meet in one file.

#include <string>

namespace tamsel::desktop::startup {

// app.failed "web_view", the text on standard error when `to_stderr`, then the error dialog.
void report_missing_web_view(const std::string& error, bool to_stderr);

}  // namespace tamsel::desktop::startup
