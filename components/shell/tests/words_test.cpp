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

// The command line's texts name the state in the system's own words, never as a raw word.
TEST(ShellWords, StartupStatesReadAsTextsOfTheirSystem) {
    for (const LoginItemState state : {LoginItemState::NotRegistered, LoginItemState::Enabled,
                                       LoginItemState::RegisteredElsewhere, LoginItemState::NeedsApproval}) {
        SCOPED_TRACE(core::word(state));
        const std::string_view linux_text = state_text(state, platform::Os::Linux);
        EXPECT_TRUE(linux_text == "on" || linux_text.starts_with("off"));
        EXPECT_EQ(linux_text.find('_'), std::string_view::npos);
        EXPECT_EQ(linux_text.find("Windows"), std::string_view::npos);
        EXPECT_EQ(state_text(state), linux_text);
        EXPECT_EQ(state_text(state, platform::Os::Windows).find('_'), std::string_view::npos);
    }
    EXPECT_EQ(state_text(LoginItemState::Enabled), "on");
    EXPECT_EQ(state_text(LoginItemState::NeedsApproval),
              "off: switched off in the desktop's startup applications");
}

}  // namespace
}  // namespace tamsel::shell
