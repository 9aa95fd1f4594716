#pragma once
// SQLite's own error log (recoveries, automatic indexes, statements that fail to prepare) into the
// event records, as `dep.log` records of the target "sqlite".

namespace tamsel::sql {

// Installs the bridge as SQLite's log callback. SQLite takes it only before its first connection of
// the process; false when it was too late, and then SQLite's messages go nowhere.
bool install_log_bridge();

}  // namespace tamsel::sql
