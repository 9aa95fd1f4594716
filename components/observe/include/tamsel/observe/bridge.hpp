#pragma once
// The bridge for the log messages of libraries: each message that the filter lets through becomes a
// `dep.log` record at the message's own level, with the library as origin and no correlation ids.
// The installed layout keeps only errors and warnings of the libraries on the allow-list. Messages
// lose user names, URLs, addresses and hosts, and never carry credentials, in every layout.

#include <string>
#include <string_view>

#include "tamsel/observe/levels.hpp"

namespace tamsel::observe {

// Turns one library message into a `dep.log` record and hands it to the running collector, or drops
// it. `target` is the library's own name ("sqlite", "onnxruntime", "beast::http").
void bridge_library_event(std::string_view target, Level level, std::string_view message);

// The libraries whose errors and warnings an installed run records: a target equal to a name or
// beginning with the name and "::".
bool allowed_target(std::string_view target);

// Replaces bearer tokens, Authorization, Cookie and Set-Cookie header values, session tokens (long
// hexadecimal runs) and pairing codes (six-digit runs) by "<redacted>".
std::string redact_secrets(std::string_view text);

// Sets which layout's rule the bridge applies; init_observe calls it.
void set_bridge_development(bool development);

// SQLite's error log, for sqlite3_config(SQLITE_CONFIG_LOG, sqlite_log_callback, nullptr): notices
// and statements prepared again after a schema change (SQLITE_SCHEMA) become info, warnings warn and
// every other code error, under the target "sqlite".
void bridge_sqlite_log(int code, const char* message);
void sqlite_log_callback(void* context, int code, const char* message);

}  // namespace tamsel::observe
