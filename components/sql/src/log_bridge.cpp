/*
 * Hands SQLite's process-wide error log to the observe component's callback, answering false when
 * SQLite refuses.
 */
#include "tamsel/sql/log_bridge.hpp"

#include <sqlite3.h>

#include "tamsel/observe/bridge.hpp"

namespace tamsel::sql {

bool install_log_bridge() {
    return sqlite3_config(SQLITE_CONFIG_LOG, &observe::sqlite_log_callback, nullptr) == SQLITE_OK;
}

}  // namespace tamsel::sql
