/*
 * Checks the scenes as built Apps: which ids exist and in what order, which scene a request opens,
 * and what state the scripts leave behind. Most tests look scenes up by id in one shared set.
 * Those that depend on Safari, on the requested id or on the environment build their own, because
 * the shared set is fixed once made.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "tamsel/desktop/preview/fixtures.hpp"
#include "tamsel/desktop/preview/scenes.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::desktop::preview {
namespace {

// The reference points into the App owned by the given vector, so it must not outlive that vector.
const App& scene_app(const std::vector<PreviewScene>& scenes, std::string_view id) {
    const auto found = std::ranges::find(scenes, id, &PreviewScene::id);
    if (found == scenes.end()) {
        ADD_FAILURE() << "no scene " << id;
        // ADD_FAILURE only records the failure and carries on, and there is no App to return a
        // reference to, so the run stops here.
        std::abort();
    }
    return *found->app;
}

// Built once: every test reads the scenes, none changes them.
const std::vector<PreviewScene>& all_scenes() {
    // The list is moved out of the temporary result. It could not be copied, since each scene is
    // the sole owner of its App.
    static const std::vector<PreviewScene> scenes = preview_scenes_from(std::nullopt).scenes;
    return scenes;
}

TEST(PreviewSceneTable, HoldsEachIdOnceAtItsPlace) {
    const std::set<std::string_view> distinct(k_scene_ids.begin(), k_scene_ids.end());
    // Lookups by id take the first match, so a second copy of an id could never be opened.
    EXPECT_EQ(distinct.size(), k_scene_ids.size());
    struct Place {
        std::size_t index;
        std::string_view id;
    };
    // The places sit mostly at the edges of the groups, so an id added or dropped in a group
    // shifts a later one. The last row also catches a table filled one short, whose place 81 would
    // be empty.
    for (const Place place :
         {Place{0, "onboarding-welcome"}, Place{21, "onboarding-ready-startup-off"},
          Place{22, "status-protected"}, Place{39, "status-not-protected-browser-silent"},
          Place{40, "browsers"}, Place{48, "onboarding-browser-default-fork"}, Place{58, "browsers-safari"},
          Place{59, "settings"}, Place{72, "status-sites-count"}, Place{76, "onboarding-ready-mac"},
          Place{81, "settings-startup-approval-mac"}}) {
        SCOPED_TRACE(place.id);
        EXPECT_EQ(k_scene_ids[place.index], place.id);
    }
}

TEST(PreviewScenes, EveryAdmittedIdBuildsInTableOrder) {
    const std::vector<std::string_view> admitted = collect_scene_ids(k_scene_ids, false);
    ASSERT_EQ(admitted.size(), 81U);
    EXPECT_EQ(std::ranges::find(admitted, k_safari_scene), admitted.end());
    EXPECT_EQ(collect_scene_ids(k_scene_ids, true).size(), 82U);

    std::vector<std::string_view> built;
    for (const PreviewScene& scene : all_scenes()) {
        built.push_back(scene.id);
        EXPECT_NE(scene.app, nullptr);
    }
    // A scene that fails to build is dropped silently by the collector. Comparing the whole list
    // finds both that gap and a change of order.
    EXPECT_EQ(built, admitted);
}

TEST(PreviewScenes, SafariBuildsOnlyWhenAdmitted) {
    // The id is in the table and still builds nothing without the flag, so admission decides here
    // and not the lookup.
    EXPECT_FALSE(preview_scene(k_safari_scene, false));
    const std::optional<PreviewScene> safari = preview_scene(k_safari_scene, true);
    ASSERT_TRUE(safari);
    EXPECT_EQ(safari->id, k_safari_scene);
    EXPECT_TRUE(safari->app->include_safari());
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(safari->app->summary().connections.size(), 1U);
    EXPECT_EQ(safari->app->summary().connections[0].browser_name, "Safari");
}

TEST(PreviewScenes, ARequestThatNamesNoSceneOpensTheFirst) {
    // Named here because the rows hold only views, which need the text to live until the loop is
    // done.
    const std::string long_text(100'000, 'a');
    struct Row {
        const char* name;
        std::optional<std::string_view> requested;
        std::size_t index;
    };
    // Expected indexes are table places less one for the Safari scene left out at 58: "settings"
    // goes from 59 to 58, "settings-mac" from 78 to 77, and the last from 81 to 80.
    // "settings-mac-mac" is refused by the table itself, before any suffix is cut.
    const Row rows[] = {
        {"nothing asked", std::nullopt, 0},
        {"empty", "", 0},
        {"unknown", "nosuch", 0},
        {"Safari not admitted", k_safari_scene, 0},
        {"other case", "Settings", 0},
        {"trailing space", "settings ", 0},
        {"Mac suffix alone", "-mac", 0},
        {"Mac suffix twice", "settings-mac-mac", 0},
        {"very long", long_text, 0},
        {"a scene", "settings", 58},
        {"a Mac scene", "settings-mac", 77},
        {"the last", "settings-startup-approval-mac", 80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PreviewScenes preview = preview_scenes_from(row.requested);
        ASSERT_EQ(preview.scenes.size(), 81U);
        EXPECT_EQ(preview.index, row.index);
        // Rows with index 0 are the requests that fall back, so they must land on the first scene;
        // the others must open exactly what they asked for.
        EXPECT_EQ(preview.scenes[preview.index].id,
                  row.index == 0 ? std::string_view("onboarding-welcome") : *row.requested);
    }
}

TEST(PreviewScenes, PausedScenesStandNinetySecondsIntoTheirPause) {
    const ProtectionView timed = scene_app(all_scenes(), "status-paused-timed").protection_state_now();
    EXPECT_EQ(timed.kind, ShownKind::Paused);
    // 30 minutes are 1800 seconds, less the 90 that have passed. The open-ended pause below has no
    // end to count towards, so it has no remaining time at all, which is not the same as zero.
    EXPECT_EQ(timed.remaining_secs, std::optional<std::uint64_t>(1'710));

    const ProtectionView open = scene_app(all_scenes(), "status-paused-until-resumed").protection_state_now();
    EXPECT_EQ(open.kind, ShownKind::Paused);
    EXPECT_EQ(open.remaining_secs, std::nullopt);
}

TEST(PreviewScenes, ConnectAttemptsStandWhereTheirClocksPutThem) {
    struct Row {
        std::string_view id;
        std::string_view target;
        PairingState state;
        ConnectError error;
    };
    // The rows with an error stand at Idle, since a failed attempt is no longer waiting. An
    // expired one carries no error: running out of time is a state of its own.
    const Row rows[] = {
        {"onboarding-browser-connecting", "firefox", PairingState::Waiting, ConnectError::None},
        {"onboarding-browser-timed-out", "firefox", PairingState::Expired, ConnectError::None},
        {"onboarding-browser-failed", "chrome", PairingState::Idle, ConnectError::LaunchFailed},
        {"browsers-connect-waiting", "brave", PairingState::Waiting, ConnectError::None},
        {"browsers-other-steps", "other-chromium", PairingState::Waiting, ConnectError::None},
        {"browsers-other-expired", "other-chromium", PairingState::Expired, ConnectError::None},
        {"browsers-other-connected", "other-chromium", PairingState::Connected, ConnectError::None},
        {"browsers-other-failed", "other-gecko", PairingState::Idle, ConnectError::NoLocalService},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const std::optional<ConnectTarget>& target = scene_app(all_scenes(), row.id).target();
        // Stops this test before the dereferences below when the scene has no connect target.
        ASSERT_TRUE(target);
        EXPECT_EQ(target->id, row.target);
        EXPECT_EQ(target->pairing.state, row.state);
        EXPECT_EQ(target->pairing.error, row.error);
    }
}

TEST(PreviewScenes, SitesArriveNewestFirstAndOnTheirTab) {
    const App& many = scene_app(all_scenes(), "settings-sites-many");
    // The 23 records are two runs: the sample hosts at places 0 to 7, then more0 to more14 at 8 to
    // 22, so 8 + 15. The checks below look at both ends of each run, where a wrong sort would
    // show.
    const std::vector<control::SiteRow>& records = many.summary().sites.records;
    ASSERT_EQ(records.size(), 23U);
    // Sorting by greater means newest first and allows equal times next to each other.
    EXPECT_TRUE(std::ranges::is_sorted(records, std::ranges::greater{}, &control::SiteRow::at));
    EXPECT_EQ(records.front().site_key, k_sample_hosts[0]);
    EXPECT_EQ(records.front().at, k_2026_10_28_12_00);
    EXPECT_EQ(records[7].site_key, k_sample_hosts[7]);
    EXPECT_EQ(records[7].browser, "Google Chrome");
    EXPECT_EQ(records[8].site_key, "more0.example.com");
    EXPECT_EQ(records.back().site_key, "more14.example.com");
    // 86,400 seconds are a day, so the last record lies 14 days before the named time.
    EXPECT_EQ(records.back().at, k_2026_10_08_12_00 - 14 * 86'400);
    EXPECT_EQ(many.tab(), views::MainTab::Settings);

    const App& several = scene_app(all_scenes(), "settings-sites-several");
    const App& count = scene_app(all_scenes(), "status-sites-count");
    EXPECT_EQ(several.tab(), views::MainTab::Settings);
    EXPECT_EQ(count.tab(), views::MainTab::Status);
    // The two scenes hold the same sites and differ in the tab they open on.
    EXPECT_EQ(count.summary().sites, several.summary().sites);
    ASSERT_EQ(several.summary().sites.records.size(), 4U);
    EXPECT_EQ(several.summary().sites.records[1].browser, "Google Chrome");  // 12:16:40 before 12:00

    const App& too_old = scene_app(all_scenes(), "settings-sites-too-old");
    ASSERT_EQ(too_old.summary().sites.outdated.size(), 1U);
    EXPECT_EQ(too_old.summary().sites.outdated[0].browser, "Firefox");
}

TEST(PreviewScenes, SampleHostsHaveTheirShapes) {
    // One length for each host, in order; the loop indexes this list by host, so a new host needs
    // a new entry. Host 0, "example.com", has 11 characters and one dot, while host 7,
    // "chat.example.com", has 16 and two. Host 3 is the one with three dots.
    const std::size_t lengths[] = {11, 16, 19, 20, 19, 15, 17, 16};
    const std::set<std::string_view> distinct(k_sample_hosts.begin(), k_sample_hosts.end());
    EXPECT_EQ(distinct.size(), k_sample_hosts.size());
    for (std::size_t k = 0; k < k_sample_hosts.size(); ++k) {
        SCOPED_TRACE(k_sample_hosts[k]);
        EXPECT_EQ(k_sample_hosts[k].size(), lengths[k]);
        EXPECT_EQ(std::ranges::count(k_sample_hosts[k], '.'), k == 0 ? 1 : (k == 3 ? 3 : 2));
    }
}

TEST(PreviewScenes, ModelRowsReplaceTheBackendsWhole) {
    const App& app = scene_app(all_scenes(), "onboarding-models-downloading");
    EXPECT_EQ(app.summary().models.state, ModelsState::Downloading);
    const std::string details = app.status_details();
    EXPECT_NE(details.find("model: loaded"), std::string::npos) << details;
    EXPECT_NE(details.find("model: downloading"), std::string::npos) << details;
    // The first two searches show that the script's rows arrived. This one shows that they
    // replaced the fake's rows and were not added to them, which the other two could not tell.
    EXPECT_EQ(details.find("marqo-nsfw-384"), std::string::npos) << details;
    // Finding the fixed time proves that the details use the pinned text and not the machine's
    // clock.
    EXPECT_NE(details.find(k_preview_local_time), std::string::npos) << details;
}

TEST(PreviewScenes, StartWithTheComputerScenes) {
    struct Row {
        std::string_view id;
        StartupShown shown;
        bool problem;
    };
    // Off alone does not mean trouble: settings-startup-off is Off without a problem, and the last
    // two are Off with one. That is why both answers are checked.
    const Row rows[] = {
        {"settings", StartupShown::On, false},
        {"settings-startup-off", StartupShown::Off, false},
        // Enabling fails with "access denied".
        {"settings-startup-problem", StartupShown::Off, true},
        // The login-item service keeps it off until the user approves it in the system's list.
        {"settings-startup-approval", StartupShown::Off, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const App& app = scene_app(all_scenes(), row.id);
        EXPECT_EQ(app.startup_shown(), row.shown);
        EXPECT_EQ(app.startup_problem(), row.problem);
    }
}

TEST(PreviewScenes, BuildingThemTouchesNoFolder) {
    const platform::testing::TempFolder home;
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    // The values are copied into strings, because the pointer from getenv may stop being valid
    // once setenv changes the same variable. An unset variable is kept as nullopt, apart from one
    // set to an empty text.
    std::vector<Saved> saved;
    for (const char* name :
         {"HOME", "TAMSEL_CONFIG_DIR", "TAMSEL_DATA_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        const char* value = ::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        ::setenv(name, home.path().c_str(), 1);
    }
    // Builds a new set on purpose: all_scenes() may have been built by an earlier test, before the
    // variables pointed at the temporary folder, and would then prove nothing.
    const PreviewScenes preview = preview_scenes_from("settings");
    // Restored before the checks, so that other tests in the same process see the old environment
    // even when a check fails. A variable that was unset is removed again, not left empty.
    for (const Saved& entry : saved) {
        if (entry.value)
            ::setenv(entry.name, entry.value->c_str(), 1);
        else
            ::unsetenv(entry.name);
    }
    EXPECT_EQ(preview.scenes.size(), 81U);
    // All five variables point at this one folder, so a file or folder created through any of them
    // would show up here.
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

}  // namespace
}  // namespace tamsel::desktop::preview
