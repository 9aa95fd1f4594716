/*
 * Checks the functions behind the browser connection pages by handing them filled-in rows and
 * comparing whole results, so an extra, lost or reordered item fails as well as a wrong one. The
 * table tests name the row in use through a trace and keep going after a mismatch. Expected texts
 * are dotted keys, not display text. The engine list inside the other-browser view is compared
 * with engine_options, whose exact content its own test pins down, so the two tests belong
 * together.
 */
#include "tamsel/views/browsers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsel::views {
namespace {

// The engine picks the step list, and the id adds the Edge note only on Chromium: "msedge" with
// Gecko gets the Firefox steps and no note. "msedge-beta" counts as Edge while "msedgex" and
// "chrome-msedge" do not, so neither a bare prefix test nor a substring search would pass. Safari
// shares the Chromium steps.
TEST(StoreSteps, ByEngineWithEdgesNoteForTheEdgeFamily) {
    const std::array<std::string_view, 3> chrome = {"connect.store.step.1", "connect.store.step.2",
                                                    "connect.store.step.3"};
    const std::array<std::string_view, 3> firefox = {
        "connect.store.step.firefox.1", "connect.store.step.firefox.2", "connect.store.step.firefox.3"};
    const std::optional<std::string_view> edge_note = "connect.store.note.edge";
    struct Row {
        const char* id;
        BrowserEngine engine;
        StoreSteps expected;
    };
    const Row rows[] = {
        {"msedge", BrowserEngine::Chromium, {chrome, edge_note}},
        {"msedge-beta", BrowserEngine::Chromium, {chrome, edge_note}},
        {"msedgex", BrowserEngine::Chromium, {chrome, std::nullopt}},
        {"chrome-msedge", BrowserEngine::Chromium, {chrome, std::nullopt}},
        {"brave", BrowserEngine::Chromium, {chrome, std::nullopt}},
        {"safari", BrowserEngine::Safari, {chrome, std::nullopt}},
        {"zen", BrowserEngine::Gecko, {firefox, std::nullopt}},
        {"msedge", BrowserEngine::Gecko, {firefox, std::nullopt}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // Built anew for each row, so no field set for one row carries over to the next.
        shell::BrowserRow browser;
        browser.id = row.id;
        browser.engine = row.engine;
        EXPECT_EQ(store_steps(browser), row.expected);
    }
}

// One name comes back per connection, at the same position. The repeated "Zen Browser" has to
// stay, so sorting or merging duplicates would fail here. No connections give an empty list.
TEST(ConnectionBrowserNames, ReportedNamesInOrder) {
    std::vector<shell::Connection> connections(3);
    connections[0].browser_name = "Zen Browser";
    connections[1].browser_name = "Chrome";
    connections[2].browser_name = "Zen Browser";
    EXPECT_EQ(connection_browser_names(connections),
              (std::vector<std::string>{"Zen Browser", "Chrome", "Zen Browser"}));
    EXPECT_TRUE(connection_browser_names({}).empty());
}

// Two engines are offered in a fixed order, and Safari is not among them. With nothing chosen,
// neither is selected; there is no default.
TEST(EngineOptions, ChromiumThenGeckoWithTheChoiceSelected) {
    struct Row {
        const char* name;
        std::optional<BrowserEngine> chosen;
        bool chromium_selected;
        bool gecko_selected;
    };
    const Row rows[] = {
        {"none chosen", std::nullopt, false, false},
        {"chromium", BrowserEngine::Chromium, true, false},
        {"gecko", BrowserEngine::Gecko, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(engine_options(row.chosen),
                  (std::vector<EngineOption>{{BrowserEngine::Chromium, "other.chromium.name",
                                              "other.chromium.description", row.chromium_selected},
                                             {BrowserEngine::Gecko, "other.gecko.name",
                                              "other.gecko.description", row.gecko_selected}}));
    }
}

// The steps stage needs three things at once: steps asked for, an engine chosen and a flow state.
// Rows lacking one of them stay at Choose with no steps view. can_continue follows the chosen
// engine alone, so it is true even where the flow is absent.
TEST(OtherBrowserView, ChooseStageAndStepsByPhaseAndStoreLink) {
    const std::string address = "http://127.0.0.1:31803/v1/extension/connect#code=AB12";
    // Only Chromium has a store link here. Gecko rows therefore lose the store step and get the
    // "unavailable" text as their intro, until the last row brings its own links.
    const shell::StoreLinks links{
        "https://chromewebstore.google.com/detail/x/abcdefghijklmnopabcdefghijklmnop", std::nullopt};
    using Steps = std::vector<OtherStep>;
    struct Row {
        const char* name;
        // The braces fill, in order, whether steps were asked for, the chosen engine, the flow
        // state, the pairing address and the store links.
        OtherBrowserInput input;
        OtherStage stage;
        bool can_continue;
        std::optional<OtherStepsView> steps;
    };
    const OtherFlowState waiting{ConnectPhase::Waiting, 100, ConnectError::None};
    // What the phase decides: the address reaches the pairing step only while Waiting, though the
    // other flow rows supply one too. The last flag, the offer to renew, is set for Instructions
    // and Expired but not for Waiting or Connected. An error key appears for any error other than
    // None, even once connected.
    const Row rows[] = {
        {"nothing chosen",
         {false, std::nullopt, std::nullopt, std::nullopt, links},
         OtherStage::Choose,
         false,
         {}},
        {"chosen, steps not asked",
         {false, BrowserEngine::Gecko, waiting, address, links},
         OtherStage::Choose,
         true,
         {}},
        {"steps asked without a flow",
         {true, BrowserEngine::Gecko, std::nullopt, address, links},
         OtherStage::Choose,
         true,
         {}},
        {"chromium waiting with a store link",
         {true, BrowserEngine::Chromium, waiting, address, links},
         OtherStage::Steps,
         true,
         OtherStepsView{"other.intro.chromium",
                        Steps{{"other.steps.store.chromium", *links.chromium}, {"other.steps.pair", address}},
                        ConnectPhase::Waiting, "other.waiting", std::nullopt, false}},
        {"gecko without a store link",
         {true, BrowserEngine::Gecko, waiting, address, links},
         OtherStage::Steps,
         true,
         OtherStepsView{"connect.store.unavailable", Steps{{"other.steps.pair", address}},
                        ConnectPhase::Waiting, "other.waiting", std::nullopt, false}},
        {"instructions: no address, renew offered",
         {true, BrowserEngine::Chromium,
          OtherFlowState{ConnectPhase::Instructions, {}, ConnectError::NoLocalService}, address, links},
         OtherStage::Steps,
         true,
         OtherStepsView{
             "other.intro.chromium",
             Steps{{"other.steps.store.chromium", *links.chromium}, {"other.steps.pair", std::nullopt}},
             ConnectPhase::Instructions, std::nullopt, "connect.error.no_daemon", true}},
        {"expired",
         {true, BrowserEngine::Gecko, OtherFlowState{ConnectPhase::Expired, {}, ConnectError::LaunchFailed},
          address, links},
         OtherStage::Steps,
         true,
         OtherStepsView{"connect.store.unavailable", Steps{{"other.steps.pair", std::nullopt}},
                        ConnectPhase::Expired, "other.expired", "connect.error.launch", true}},
        {"connected",
         {true,
          BrowserEngine::Gecko,
          OtherFlowState{ConnectPhase::Connected, {}, ConnectError::NoProgram},
          address,
          {std::nullopt, "https://addons.mozilla.org/firefox/addon/tamsel/"}},
         OtherStage::Steps,
         true,
         OtherStepsView{"other.intro.gecko",
                        Steps{{"other.steps.store.gecko", "https://addons.mozilla.org/firefox/addon/tamsel/"},
                              {"other.steps.pair", std::nullopt}},
                        ConnectPhase::Connected, "other.connected", "connect.error.no_program", false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OtherBrowserView view = other_browser_view(row.input);
        EXPECT_EQ(view.stage, row.stage);
        EXPECT_EQ(view.can_continue, row.can_continue);
        EXPECT_EQ(view.engines, engine_options(row.input.chosen));
        EXPECT_EQ(view.steps, row.steps);
    }
}

}  // namespace
}  // namespace tamsel::views
