/*
 * Checks the tray from the model up to the toolkit calls. The first tests work on the pure
 * functions: the model for a state and fault, label texts and their length limit, action ids, menu
 * building and icon sizes. The TrayOverHeadless tests then create, update and rescale a tray over
 * a HeadlessTray and read back its call counts and contents, including after refused operations
 * and clicks. Most expected texts are literals from the embedded catalog, so changing a text there
 * means changing it here.
 */
#include "tamsel/desktop/tray/tray.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tamsel/desktop/tray/headless_tray.hpp"
#include "tamsel/icon/badge.hpp"

namespace tamsel::desktop {
namespace {

using State = protocol::ProtectionState;
using control::FaultReason;
using Op = HeadlessTray::Operation;

const i18n::Catalog& en() { return i18n::embedded_catalog(); }

// The cause is the same for all faults because status_presentation reads just the reason and the
// recovery. The default recovery is not permanent, so a reason that has a fix shows one.
control::Fault fault_of(FaultReason reason, control::Recovery recovery = control::Recovery::manual()) {
    return control::Fault{reason, control::FaultCause::StartFailed, recovery};
}

// Looks at the top level only, so the pause items inside the submenu are not found. The pointer
// leads into the model and is valid as long as that is alive and unchanged.
const MenuEntry::Item* find_item(const TrayModel& model, std::string_view id) {
    for (const auto& entry : model.entries) {
        if (const auto* item = std::get_if<MenuEntry::Item>(&entry.value); item && item->id == id) {
            return item;
        }
    }
    return nullptr;
}

// Returns a reference and so cannot answer "none"; it throws instead, which GoogleTest reports as
// a failure of the running test.
const MenuEntry::Submenu& pause_menu(const TrayModel& model) {
    for (const auto& entry : model.entries) {
        if (const auto* sub = std::get_if<MenuEntry::Submenu>(&entry.value)) {
            return *sub;
        }
    }
    throw std::logic_error("no pause submenu");
}

// The first four fields are the input of status_presentation, the other four what is expected of
// the model. An empty detail_key or fix_action means that the part must be absent, not that it
// goes unchecked.
struct PresentationRow {
    State state;
    std::optional<std::uint64_t> remaining;
    std::optional<control::Fault> fault;
    std::vector<std::string> browsers;
    std::string_view title_key;
    std::optional<std::string_view> detail_key;
    std::optional<std::string_view> fix_action;  // the `action` text of the fix entry
    std::string_view tooltip_key;
};

// Runs a table of states and faults through status_presentation and checks title, detail, fix and
// tooltip against it. The parts of the menu that depend on the pause alone are checked for every
// row as well.
TEST(StatusPresentation, EveryStateAndFault) {
    const auto none = control::Recovery::none();
    // These two recoveries separate the cases: none makes a fault permanent and removes the fix,
    // while automatic keeps it just as the default manual does.
    const auto automatic = control::Recovery::automatic(30, 2);
    const std::vector<PresentationRow> rows{
        {State::Protected, {}, {}, {}, "status.protected", {}, {}, "tray.tooltip.protected"},
        {State::GettingReady, {}, {}, {}, "status.getting_ready", {}, {}, "tray.tooltip.getting_ready"},
        {State::Paused, 65, {}, {}, "status.paused", "status.paused.remaining", {}, "tray.tooltip.paused"},
        {State::Paused, {}, {}, {}, "status.paused", {}, {}, "tray.tooltip.paused"},
        {State::OnHold,
         {},
         fault_of(FaultReason::SetupNotFinished),
         {},
         "status.hold.title",
         {},
         "Finish setup",
         "tray.tooltip.hold"},
        {State::OnHold,
         {},
         fault_of(FaultReason::DownloadFailed, automatic),
         {},
         "status.hold.title",
         {},
         "Download again",
         "tray.tooltip.hold"},
        {State::OnHold,
         {},
         fault_of(FaultReason::DownloadUnreachable),
         {},
         "status.hold.title",
         {},
         "Download again",
         "tray.tooltip.hold"},
        {State::OnHold,
         {},
         fault_of(FaultReason::FilesDamaged),
         {},
         "status.hold.title",
         {},
         "Download again",
         "tray.tooltip.hold"},
        {State::OnHold,
         {},
         fault_of(FaultReason::RuntimeUnusable),
         {},
         "status.hold.title",
         {},
         {},
         "tray.tooltip.hold"},
        {State::OnHold,
         {},
         fault_of(FaultReason::ComponentStopped),
         {},
         "status.hold.title",
         {},
         "Restart protection",
         "tray.tooltip.hold"},
        {State::OnHold,
         {},
         fault_of(FaultReason::ConnectionBusy),
         {},
         "status.hold.title",
         {},
         "Try again",
         "tray.tooltip.hold"},
        {State::OnHold,
         {},
         fault_of(FaultReason::DataUnavailable),
         {},
         "status.hold.title",
         {},
         {},
         "tray.tooltip.hold"},
        {State::OnHold,
         {},
         fault_of(FaultReason::ResolverUnreachable),
         {},
         "status.hold.title",
         {},
         {},
         "tray.tooltip.hold"},
        {State::OnHold,
         {},
         fault_of(FaultReason::Other),
         {},
         "status.hold.title",
         {},
         "Restart protection",
         "tray.tooltip.hold"},
        // A hold that will not go away: no fix, its own tooltip.
        {State::OnHold,
         {},
         fault_of(FaultReason::ComponentStopped, none),
         {},
         "status.hold.title",
         {},
         {},
         "tray.tooltip.hold_permanent"},
        {State::NotProtected,
         {},
         fault_of(FaultReason::NoBrowser),
         {},
         "status.exposed.title",
         {},
         "Connect a browser",
         "tray.tooltip.exposed"},
        {State::NotProtected,
         {},
         fault_of(FaultReason::BrowserNotResponding),
         {"Firefox", "Chrome"},
         "status.exposed.title",
         {},
         "Connect Firefox, Chrome",
         "tray.tooltip.exposed"},
        {State::NotProtected,
         {},
         fault_of(FaultReason::NoBrowser, none),
         {},
         "status.exposed.title",
         {},
         {},
         "tray.tooltip.exposed"},
        // A fault left over on a state that is not held up gives no fix.
        {State::GettingReady,
         {},
         fault_of(FaultReason::SetupNotFinished),
         {},
         "status.getting_ready",
         {},
         {},
         "tray.tooltip.getting_ready"},
    };
    for (const auto& row : rows) {
        // Names the row in a failure message by its numbers, with -1 for a row without a fault.
        SCOPED_TRACE(testing::Message()
                     << "state " << int(row.state) << " fault " << (row.fault ? int(row.fault->reason) : -1));
        const auto model = status_presentation(row.state, row.remaining, row.fault, row.browsers, en());
        EXPECT_EQ(model.status, row.state);
        EXPECT_EQ(model.tooltip_key, row.tooltip_key);

        const auto& status = std::get<MenuEntry::Status>(model.entries.at(0).value);
        EXPECT_EQ(status.title_key, row.title_key);
        EXPECT_EQ(status.detail_key,
                  row.detail_key ? std::optional<std::string>(*row.detail_key) : std::nullopt);

        const auto* fix = find_item(model, "fix");
        // Compares presence in both directions, so a surplus fix fails as well as a missing one.
        // The assertion also ends the test before a null pointer could be used.
        ASSERT_EQ(fix != nullptr, row.fix_action.has_value());
        if (fix != nullptr) {
            EXPECT_EQ(fix->label_key, "tray.fix");
            EXPECT_TRUE(fix->enabled);
            // The parameter holds the finished English text and not a catalog key, because
            // status_presentation resolves the action itself.
            EXPECT_EQ(fix->params, (LabelParams{{"action", std::string(*row.fix_action)}}));
            // The fix stands right after the status line.
            EXPECT_EQ(&std::get<MenuEntry::Item>(model.entries.at(1).value), fix);
        }

        const bool paused = row.state == State::Paused;
        const auto& pause = pause_menu(model);
        // The count is asserted first; with an empty submenu the loop below would pass without
        // checking anything.
        ASSERT_EQ(pause.children.size(), 4u);
        for (const auto& child : pause.children) {
            EXPECT_EQ(std::get<MenuEntry::Item>(child.value).enabled, !paused);
        }
        // Asserted before the pointer is followed on the next line.
        ASSERT_NE(find_item(model, "resume"), nullptr);
        EXPECT_EQ(find_item(model, "resume")->enabled, paused);
        ASSERT_NE(find_item(model, "open"), nullptr);
        ASSERT_NE(find_item(model, "quit"), nullptr);
    }
}

// Follows one paused model through to the toolkit menu and pins the order, ids, texts and enabled
// flags that a user would see.
TEST(StatusPresentation, MenuOrderAndTexts) {
    const auto model = status_presentation(State::Paused, 65, std::nullopt, {}, en());
    const auto menu = build_tray_menu(model.entries, en());
    ASSERT_TRUE(menu);
    using K = TrayMenuItem::Kind;
    // The seven are status, separator, pause submenu, resume, separator, open and quit. A pause is
    // not a held state, so no fix entry comes in between.
    ASSERT_EQ(menu->size(), 7u);
    // 65 seconds are 1 minute and 5 seconds, hence 1:05. The title and the filled-in detail are
    // joined with a colon and a space.
    EXPECT_EQ((*menu)[0], (TrayMenuItem{K::Text, "", "Paused: Filtering resumes in 1:05.", false, {}}));
    EXPECT_EQ((*menu)[1].kind, K::Separator);
    EXPECT_EQ((*menu)[2].kind, K::Submenu);
    EXPECT_EQ((*menu)[2].text, "Pause filtering");
    // The submenu can be opened although the four items in it are disabled, as checked below.
    EXPECT_TRUE((*menu)[2].enabled);
    const std::vector<std::string> pause_ids{"pause:5m", "pause:30m", "pause:1h", "pause:until_resumed"};
    const std::vector<std::string> pause_texts{"For 5 minutes", "For 30 minutes", "For 1 hour",
                                               "Until I resume"};
    ASSERT_EQ((*menu)[2].children.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // The flag is false because filtering is already paused; resume, the next entry, is
        // enabled for the same reason.
        EXPECT_EQ((*menu)[2].children[i], (TrayMenuItem{K::Action, pause_ids[i], pause_texts[i], false, {}}));
    }
    EXPECT_EQ((*menu)[3], (TrayMenuItem{K::Action, "resume", "Resume filtering", true, {}}));
    EXPECT_EQ((*menu)[4].kind, K::Separator);
    EXPECT_EQ((*menu)[5], (TrayMenuItem{K::Action, "open", "Open Tamsel", true, {}}));
    EXPECT_EQ((*menu)[6], (TrayMenuItem{K::Action, "quit", "Quit Tamsel", true, {}}));
}

// Covers the two things that shape a status label: how the time left is written and when the
// detail is left out for length.
TEST(TrayLabelText, PauseTimesAndTheLengthLimit) {
    struct Row {
        std::optional<std::uint64_t> remaining;
        std::string_view expected;
    };
    // The values sit on the borders of the format: 3599 is the last one without hours, 3600 the
    // first with them, and 36061 is 10 hours, 1 minute and 1 second. The longest of these labels
    // has 38 characters, so the length limit does not interfere.
    const std::vector<Row> rows{
        {65, "Paused: Filtering resumes in 1:05."},       {std::nullopt, "Paused"},
        {5, "Paused: Filtering resumes in 0:05."},        {3'599, "Paused: Filtering resumes in 59:59."},
        {3'600, "Paused: Filtering resumes in 1:00:00."}, {36'061, "Paused: Filtering resumes in 10:01:01."},
    };
    for (const auto& row : rows) {
        const auto model = status_presentation(State::Paused, row.remaining, std::nullopt, {}, en());
        const auto& status = std::get<MenuEntry::Status>(model.entries.at(0).value);
        EXPECT_EQ(tray_label_text(en(), status.title_key, status.detail_key, status.params), row.expected);
    }

    // Characters, not bytes: 50 of them combine, 51 give the title alone.
    const i18n::Catalog catalog{{"t", "Title"}, {"d49", "é{x}"}};
    // The fill sets the length to the character. The "é" takes two bytes in UTF-8, so a fill of 42
    // gives 50 characters but 51 bytes, and a limit counted in bytes would fail the first check
    // below.
    const auto with = [&](std::size_t fill) {
        return tray_label_text(catalog, "t", std::string("d49"), {{"x", std::string(fill, 'a')}});
    };
    EXPECT_EQ(with(42), "Title: é" + std::string(42, 'a'));  // 7 + 1 + 42 = 50
    EXPECT_EQ(with(43), "Title");                            // 51
    EXPECT_EQ(tray_label_text(catalog, "t", std::nullopt, {}), "Title");
}

// A browser name passes through two substitutions, first into the action text and then into "Fix:
// {action}". It has to come out unchanged from both.
TEST(StatusPresentation, HostileTextsStayText) {
    // The braces look like a placeholder, the other signs like markup or a menu mnemonic, and the
    // 300 letters go far beyond the 50 characters of a status label.
    const std::string odd = "{time} <b>&\"'" + std::string(300, 'x');
    const auto model =
        status_presentation(State::NotProtected, std::nullopt, fault_of(FaultReason::NoBrowser),
                            std::vector<std::string>{odd}, en());
    const auto menu = build_tray_menu(model.entries, en());
    ASSERT_TRUE(menu);
    // Nothing is expanded, escaped or shortened: the length limit belongs to status lines and does
    // not apply to action items.
    EXPECT_EQ((*menu)[1].text, "Fix: Connect " + odd);
}

// Checks both places the update entry can take, and that the other entries only move down to make
// room.
TEST(TrayItemsWithUpdate, AboveOpenOrAtTheEnd) {
    const auto update = MenuEntry{MenuEntry::Item{"update", "settings.updates.restart", std::nullopt, true}};
    const auto base = status_presentation(State::Protected, std::nullopt, std::nullopt, {}, en());
    const auto with = tray_items_with_update(base);
    ASSERT_EQ(with.entries.size(), base.entries.size() + 1);
    // Open is the last entry but one, before quit. With the 7 entries of this state it has index
    // 5; afterwards the update is at 5 and open at 6.
    const auto open = base.entries.size() - 2;
    EXPECT_EQ(with.entries[open], update);
    EXPECT_EQ(std::get<MenuEntry::Item>(with.entries[open + 1].value).id, "open");
    EXPECT_EQ(with.tooltip_key, base.tooltip_key);

    // A model with a single separator has no "open" to insert before, so the update goes to the
    // end.
    TrayModel bare{{MenuEntry{MenuEntry::Separator{}}}, "tray.tooltip.protected", State::Protected};
    const auto appended = tray_items_with_update(bare);
    ASSERT_EQ(appended.entries.size(), 2u);
    EXPECT_EQ(appended.entries[1], update);
}

// Pins the id and the label key of each action. The ids have to survive the round trip through the
// menu, since a click comes back as an id and is turned into an action again.
TEST(TrayAction, MenuIdsAndLabelKeys) {
    struct Row {
        std::string_view id;
        TrayAction action;
        std::string_view label_key;
    };
    const std::vector<Row> rows{
        {"pause:5m", TrayAction::Pause5m, "tray.pause.5m"},
        {"pause:30m", TrayAction::Pause30m, "tray.pause.30m"},
        {"pause:1h", TrayAction::Pause1h, "tray.pause.1h"},
        {"pause:until_resumed", TrayAction::PauseUntilResumed, "tray.pause.until_resumed"},
        {"open", TrayAction::Open, "tray.open"},
        {"resume", TrayAction::Resume, "tray.resume"},
        {"fix", TrayAction::Fix, "tray.fix"},
        {"update", TrayAction::Update, "settings.updates.restart"},
        {"quit", TrayAction::Quit, "tray.quit"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(tray_action_from_id(row.id), row.action) << row.id;
        // tray_action_name gives the menu id and tray_action_id the label key; the expectations
        // follow that pairing.
        EXPECT_EQ(tray_action_name(row.action), row.id);
        EXPECT_EQ(tray_action_id(row.action), row.label_key);
    }
    // The value is fixed because 5 is left out of the numbering; closing the gap would shift this
    // action and the ones after it.
    EXPECT_EQ(static_cast<int>(TrayAction::Resume), 6);
    // Near misses: a prefix, an unknown duration, another case and a trailing space. The lookup
    // must not trim, fold case or accept part of an id.
    for (std::string_view unknown : {"", "pause", "pause:2h", "Open", "window:about", "open "}) {
        EXPECT_EQ(tray_action_from_id(unknown), std::nullopt) << unknown;
    }
}

// The order of the request counts, not that of the action table: Update stands before Open here,
// while the table has them the other way round.
TEST(TrayMenuPieces, ActionItemsInOrderEnabledUnlessDisabled) {
    const TrayAction actions[] = {TrayAction::Pause5m, TrayAction::PauseUntilResumed, TrayAction::Update,
                                  TrayAction::Open};
    for (const bool disabled : {false, true}) {
        SCOPED_TRACE(disabled);
        const std::vector<MenuEntry> expected{
            MenuEntry{MenuEntry::Item{"pause:5m", "tray.pause.5m", std::nullopt, !disabled}},
            MenuEntry{
                MenuEntry::Item{"pause:until_resumed", "tray.pause.until_resumed", std::nullopt, !disabled}},
            MenuEntry{MenuEntry::Item{"update", "settings.updates.restart", std::nullopt, !disabled}},
            MenuEntry{MenuEntry::Item{"open", "tray.open", std::nullopt, !disabled}},
        };
        EXPECT_EQ(action_menu_items(actions, disabled), expected);
    }
    // No actions give an empty list and not an error.
    EXPECT_TRUE(action_menu_items({}, false).empty());
}

// Checks that joining keeps the order of the sections and of the entries in them, and that a
// submenu is copied with its children and their disabled flags.
TEST(TrayMenuPieces, SectionsFlattenInOrderWithTheirSubmenus) {
    // The temporary array lives until the end of the statement, and the entry owns copies of its
    // strings, so nothing refers to the array afterwards.
    const MenuEntry quit = action_menu_items(std::array{TrayAction::Quit}, false).front();
    const MenuEntry submenu{
        MenuEntry::Submenu{"tray.pause", action_menu_items(std::array{TrayAction::Pause1h}, true)}};
    const std::vector<std::vector<MenuEntry>> sections{
        {MenuEntry{MenuEntry::Status{"status.protected"}}, submenu},
        {},
        {MenuEntry{MenuEntry::Separator{}}, quit}};
    // The empty section in the middle leaves no trace: no separator and no blank entry is put in
    // its place.
    EXPECT_EQ(flatten_menu_sections(sections),
              (std::vector<MenuEntry>{MenuEntry{MenuEntry::Status{"status.protected"}}, submenu,
                                      MenuEntry{MenuEntry::Separator{}}, quit}));
    EXPECT_TRUE(flatten_menu_sections({}).empty());
}

// A small catalog of its own keeps this test independent of the embedded texts. It covers an item
// with parameters and one without.
TEST(TrayMenuPieces, MenuEntryTakesItsLabelFromTheCatalog) {
    const i18n::Catalog catalog{{"tray.fix", "Fix: {action}"}, {"tray.quit", "Quit"}};
    // The placeholder is filled from the parameters, and the disabled flag goes through unchanged.
    EXPECT_EQ(tray_menu_entry(MenuEntry::Item{"fix", "tray.fix", LabelParams{{"action", "Restart"}}, false},
                              catalog),
              (TrayMenuItem{TrayMenuItem::Kind::Action, "fix", "Fix: Restart", false, {}}));
    // Unset parameters act as an empty list and the text is taken as it stands.
    EXPECT_EQ(tray_menu_entry(MenuEntry::Item{"quit", "tray.quit", std::nullopt, true}, catalog),
              (TrayMenuItem{TrayMenuItem::Kind::Action, "quit", "Quit", true, {}}));
}

// Covers plain scales, both limits and the values that are not ordinary numbers.
TEST(TrayIconSize, ScaleRule) {
    // Within the limits the size is the scale times 16, so 1.25 gives 20 and 1.5 gives 24. A scale
    // of 0.5 would give 8 and is raised to 16; 5.0 would give 80 and is lowered to 64. Negative
    // and infinite scales end at the nearer limit, while NaN has a branch of its own.
    const std::vector<std::pair<double, std::uint32_t>> rows{{0.5, 16},
                                                             {1.0, 16},
                                                             {1.25, 20},
                                                             {1.5, 24},
                                                             {2.0, 32},
                                                             {5.0, 64},
                                                             {std::numeric_limits<double>::quiet_NaN(), 16},
                                                             {-3.0, 16},
                                                             {std::numeric_limits<double>::infinity(), 64}};
    for (const auto& [scale, size] : rows) {
        EXPECT_EQ(tray_icon_size(scale), size) << scale;
    }
}

// Joins a live Tray to a HeadlessTray whose callback collects the posted actions. GoogleTest
// builds a new fixture for each test, so call counts, set failures and posted actions start empty.
// A Tray made here points at the fixture's headless member and must not outlive it.
class TrayOverHeadless : public testing::Test {
protected:
    // No fault is passed, so these models have no fix entry, whatever the state.
    TrayModel model(State state, std::optional<std::uint64_t> remaining = std::nullopt) {
        return status_presentation(state, remaining, std::nullopt, {}, en());
    }
    Tray make(const TrayModel& first, double scale = 1.0) {
        auto made = create_tray(headless, en(), first, scale);
        // The error text is printed on failure. It is an EXPECT because the fatal ASSERT macros
        // work only in functions that return void.
        EXPECT_TRUE(made) << (made ? "" : made.error());
        return std::move(made).value();
    }
    // Renders the expected pixels directly, without going through tray_icon_image, so a wrong size
    // or state on the way to the toolkit shows up as a different image.
    icon::RgbaImage badge(std::uint32_t size, State state) {
        return icon::render_tray_badge(size, state).value();
    }

    // Declared before headless, whose callback writes to it; members are destroyed in reverse
    // order, so it outlives that callback.
    std::vector<TrayAction> posted;
    HeadlessTray headless{[this](TrayAction action) { posted.push_back(action); }};
};

// Checks that one create call carries the menu, the tooltip and the icon, and how a refusal by the
// toolkit is reported.
TEST_F(TrayOverHeadless, CreateShowsTheModel) {
    const auto first = model(State::GettingReady);
    auto tray = make(first, 1.25);
    EXPECT_EQ(headless.calls(Op::Create), 1u);
    EXPECT_EQ(headless.tooltip(), "Tamsel: getting ready");
    // The scale of 1.25 gives 20 pixels, so a size fixed at 16 would be noticed here.
    EXPECT_EQ(headless.icon(), badge(20, State::GettingReady));
    EXPECT_EQ(headless.menu(), build_tray_menu(first.entries, en()).value());
    EXPECT_EQ(tray.size, 20u);

    // From here on the headless tray refuses to create. Its message must come back behind the
    // prefix that create_tray adds.
    headless.fail(Op::Create, "no notification area");
    auto failed = create_tray(headless, en(), first, 1.0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "could not create the tray icon: no notification area");
}

// Changes one part of the model at a time and watches the call counts. Each step starts from the
// model of the step before, so exactly one part differs.
TEST_F(TrayOverHeadless, UpdateCallsOnlyWhatChanged) {
    auto tray = make(model(State::Protected));
    const auto after_create = headless.total_calls();

    // This is a newly built model and not the one the tray was made from, so the comparison has to
    // go by value.
    ASSERT_TRUE(update_tray(tray, en(), model(State::Protected)));
    EXPECT_EQ(headless.total_calls(), after_create);

    // Same entries and tooltip, another state: only the icon.
    auto state_only = model(State::Protected);
    // Set by hand, because status_presentation would also change the title and the tooltip for
    // another state.
    state_only.status = State::GettingReady;
    ASSERT_TRUE(update_tray(tray, en(), state_only));
    EXPECT_EQ(headless.calls(Op::SetIcon), 1u);
    // The total shows that no other operation ran; the count of SetIcon alone would not.
    EXPECT_EQ(headless.total_calls(), after_create + 1);
    EXPECT_EQ(headless.icon(), badge(16, State::GettingReady));

    // Another tooltip key only.
    auto tooltip_only = state_only;
    tooltip_only.tooltip_key = "tray.tooltip.hold";
    ASSERT_TRUE(update_tray(tray, en(), tooltip_only));
    EXPECT_EQ(headless.calls(Op::SetTooltip), 1u);
    EXPECT_EQ(headless.total_calls(), after_create + 2);
    EXPECT_EQ(headless.tooltip(), "Tamsel: pictures on hold");

    // New entries: the menu is rebuilt, nothing else.
    auto entries_only = tray_items_with_update(tooltip_only);
    // Only the added update entry differs from the kept model; state and tooltip key already
    // match.
    ASSERT_TRUE(update_tray(tray, en(), entries_only));
    EXPECT_EQ(headless.calls(Op::SetMenu), 1u);
    EXPECT_EQ(headless.total_calls(), after_create + 3);
    EXPECT_EQ(headless.menu(), build_tray_menu(entries_only.entries, en()).value());
}

// A pause differs from Protected in entries, state and tooltip, so all three operations are due.
// The icon, second in the order, is the one refused.
TEST_F(TrayOverHeadless, FirstFailureEndsTheUpdateAndKeepsWhatWasSet) {
    auto tray = make(model(State::Protected));
    const auto paused = model(State::Paused, 65);
    headless.fail(Op::SetIcon, "icon refused");
    const auto failed = update_tray(tray, en(), paused);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "icon refused");
    EXPECT_EQ(headless.menu(), build_tray_menu(paused.entries, en()).value());  // set before the failure
    // The tooltip comes after the icon and was not even tried, so both it and the icon still show
    // the protected state.
    EXPECT_EQ(headless.calls(Op::SetTooltip), 0u);
    EXPECT_EQ(headless.tooltip(), "Tamsel: protected");
    EXPECT_EQ(headless.icon(), badge(16, State::Protected));

    // The next wake-up retries only what is still missing.
    headless.fail(Op::SetIcon, std::nullopt);
    // The same model again: the menu is already recorded as set, while the state and the tooltip
    // key still differ from the kept ones.
    ASSERT_TRUE(update_tray(tray, en(), paused));
    // Still the one call from the first attempt.
    EXPECT_EQ(headless.calls(Op::SetMenu), 1u);
    EXPECT_EQ(headless.icon(), badge(16, State::Paused));
    EXPECT_EQ(headless.tooltip(), "Tamsel: paused");
}

// Checks that the size in pixels, not the scale, decides on a redraw, and that a refused icon
// leaves the recorded size alone.
TEST_F(TrayOverHeadless, RescaleRedrawsOnlyOnANewSize) {
    auto tray = make(model(State::OnHold), 1.0);
    // 1.02 times 16 is 16.32, which rounds to 16.
    ASSERT_TRUE(rescale_tray(tray, 1.02));  // still 16 pixels
    EXPECT_EQ(headless.calls(Op::SetIcon), 0u);
    ASSERT_TRUE(rescale_tray(tray, 2.0));
    EXPECT_EQ(headless.calls(Op::SetIcon), 1u);
    EXPECT_EQ(headless.icon(), badge(32, State::OnHold));
    EXPECT_EQ(tray.size, 32u);

    headless.fail(Op::SetIcon, "refused");
    // A scale of 3.0 asks for 48 pixels. As the toolkit refuses them, the size stays at 32 and a
    // later call would try again.
    EXPECT_FALSE(rescale_tray(tray, 3.0));
    EXPECT_EQ(tray.size, 32u);
}

// Mixes accepted and refused clicks and then compares the whole list of posted actions, so a
// refused click that still posted something would be noticed.
TEST_F(TrayOverHeadless, ClicksPostActions) {
    // The returned Tray is not needed: clicks work on the menu that the headless tray has kept.
    make(model(State::Paused));
    EXPECT_FALSE(headless.click_menu("pause:5m"));  // disabled while paused
    EXPECT_TRUE(headless.click_menu("resume"));
    EXPECT_TRUE(headless.click_menu("quit"));
    EXPECT_FALSE(headless.click_menu("fix"));  // not in this menu
    // Posts Open directly, without looking up a menu item.
    headless.click_icon();
    EXPECT_EQ(posted, (std::vector<TrayAction>{TrayAction::Resume, TrayAction::Quit, TrayAction::Open}));
}

}  // namespace
}  // namespace tamsel::desktop
