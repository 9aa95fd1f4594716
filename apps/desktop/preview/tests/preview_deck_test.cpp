/*
 * Drives a PreviewDeck through the two ways in that its window has, page messages and tray
 * actions, and checks which scene stands open and what that scene shows. Each test builds its own
 * deck, because messages change the Apps inside it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tamsel/desktop/preview/deck.hpp"
#include "tamsel/desktop/window/main_window.hpp"

namespace tamsel::desktop::preview {
namespace {

using nlohmann::json;

PreviewDeck deck_at(std::optional<std::string_view> requested = std::nullopt) {
    return PreviewDeck(preview_scenes_from(requested));
}

// Reads the tab from the document the page would receive, not from the App, so it also covers the
// deck's choice of scene. An empty result means that no tab is selected.
std::string tab_of(PreviewDeck& deck) {
    const json document = json::parse(deck.view_model_json());
    for (const json& tab : document.at("/screen/tabs"_json_pointer))
        if (tab.at("selected").get<bool>()) return tab.at("id").get<std::string>();
    return "";
}

TEST(PreviewDeck, StepsRoundTheScenesBothWays) {
    PreviewDeck deck = deck_at();
    ASSERT_EQ(deck.size(), 81U);
    EXPECT_EQ(deck.title_label(), "onboarding-welcome");

    deck.page_message("preview:previous");
    EXPECT_EQ(deck.index(), 80U);
    EXPECT_EQ(deck.title_label(), "settings-startup-approval-mac");

    deck.page_message("preview:next");
    EXPECT_EQ(deck.index(), 0U);
    EXPECT_EQ(deck.title_label(), "onboarding-welcome");

    PreviewDeck from_settings = deck_at("settings");
    const std::size_t start = from_settings.index();
    // A full lap of 81 steps that crosses the end: from 58, the step with i = 22 gives (58 + 23) %
    // 81 = 0.
    for (std::size_t i = 0; i < from_settings.size(); ++i) {
        from_settings.page_message("preview:next");
        EXPECT_EQ(from_settings.title_label(), std::string(from_settings.scene((start + i + 1) % 81).id));
    }
    EXPECT_EQ(from_settings.index(), start);
}

TEST(PreviewDeck, OtherMessagesReachTheCurrentScenesAppAlone) {
    PreviewDeck deck = deck_at("settings");
    const std::size_t settings = deck.index();
    // The neighbours' tabs are noted first, so that a message delivered to the wrong scene shows
    // up as a change in one of them.
    const views::MainTab previous_tab = deck.scene(settings - 1).app->tab();
    const views::MainTab next_tab = deck.scene(settings + 1).app->tab();
    ASSERT_EQ(tab_of(deck), "settings");

    deck.page_message(R"({"intent":"show_tab","tab":"status"})");
    EXPECT_EQ(tab_of(deck), "status");
    EXPECT_EQ(deck.scene(settings - 1).app->tab(), previous_tab);
    EXPECT_EQ(deck.scene(settings + 1).app->tab(), next_tab);

    // The change stays while the deck lives.
    deck.page_message("preview:next");
    deck.page_message("preview:previous");
    EXPECT_EQ(deck.title_label(), "settings");
    EXPECT_EQ(tab_of(deck), "status");

    // Only the exact texts step; anything else is the scene's to read (and refuse).
    for (const char* text : {"preview:next ", " preview:next", "PREVIEW:NEXT", R"({"intent":"preview:next"})",
                             R"("preview:next")", "", "\xff\xfe"}) {
        SCOPED_TRACE(text);
        // The empty text and the bytes that are not UTF-8 also check that unreadable input neither
        // steps the deck, changes the tab nor throws.
        deck.page_message(text);
        EXPECT_EQ(deck.index(), settings);
        EXPECT_EQ(tab_of(deck), "status");
    }
}

TEST(PreviewDeck, TheTrayOnlyOpensTheWindowOrQuits) {
    PreviewDeck deck = deck_at("status-paused-timed");
    // The tray reports Protected although the open scene is paused: it does not follow the scenes,
    // and the comparisons below hold it to the same model after the actions and after a step.
    const TrayModel tray = deck.tray_model();
    EXPECT_EQ(tray.status, protocol::ProtectionState::Protected);
    for (const TrayAction action :
         {TrayAction::Pause5m, TrayAction::Pause30m, TrayAction::Pause1h, TrayAction::PauseUntilResumed,
          TrayAction::Open, TrayAction::Resume, TrayAction::Fix, TrayAction::Update}) {
        SCOPED_TRACE(static_cast<int>(action));
        EXPECT_EQ(deck.tray_action(action), TrayAnswer::ShowWindow);
    }
    EXPECT_EQ(deck.tray_action(TrayAction::Quit), TrayAnswer::Quit);
    EXPECT_EQ(deck.title_label(), "status-paused-timed");
    EXPECT_EQ(json::parse(deck.view_model_json()).at("/status/kind"_json_pointer), "paused");
    EXPECT_EQ(deck.tray_model(), tray);
    deck.page_message("preview:next");
    EXPECT_EQ(deck.tray_model(), tray);

    // A fresh start, a notification, a withdrawal and a quit are all things the deck must not ask
    // for by itself, even after the Quit action above.
    EXPECT_FALSE(deck.show_window_at_start());
    EXPECT_EQ(deck.take_notification(), NotificationKind::None);
    EXPECT_FALSE(deck.take_withdraw());
    EXPECT_FALSE(deck.quit_requested());
}

TEST(PreviewDeck, TheBarScriptSaysWhatItIs) {
    // The expected text ends in a line break, so the notice has to be the whole first line of the
    // script.
    EXPECT_TRUE(preview_bar_script().starts_with(
        "// Development-only bar for `--preview`: steps through the scripted scenes. Not part of the product "
        "page.\n"));
}

}  // namespace
}  // namespace tamsel::desktop::preview
