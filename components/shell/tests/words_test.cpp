// The words of the shell's enumerations, as the log, the view model and the command line write them.
#include "tamsel/core/testing/words.hpp"

#include <gtest/gtest.h>

#include "tamsel/shell/connections.hpp"
#include "tamsel/shell/discovery.hpp"
#include "tamsel/shell/other_browser.hpp"
#include "tamsel/shell/startup.hpp"

namespace tamsel::shell {
namespace {

using core::testing::expect_words_in_order;

TEST(ShellWords, EveryEnumerationReadsBackItsWords) {
    expect_words_in_order<LoginItemState>(
        {"not_registered", "enabled", "registered_elsewhere", "needs_approval"});
    expect_words_in_order<StartupOperation>({"read", "enable", "disable"});
    expect_words_in_order<BrowserEngine>({"gecko", "chromium", "safari"});
    expect_words_in_order<ConnectionState>(
        {"not_connected", "disconnected", "site_access_missing", "connected_idle", "connected"});
    expect_words_in_order<OtherFlowEngine>({"chromium", "gecko", "none"});
}

}  // namespace
}  // namespace tamsel::shell
