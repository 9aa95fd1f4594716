/*
 * Checks how the start-up code settles its folders, passes them to the service, tells a
 * development run from an installed one, names the instance, leaves a raise request and resets the
 * data folder. Variables come from a map instead of the real environment, so those cases do not
 * depend on the machine. The tests that touch files work below a temporary folder of their own.
 */
#include "tamsel/desktop/startup/folders.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "tamsel/desktop/startup/instance.hpp"
#include "tamsel/desktop/window/raise_request.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::desktop::startup {
namespace {

namespace fs = std::filesystem;

// The lookup owns its map, so it may outlive the call that made it. A missing name gives nullopt
// and a name set to nothing gives an empty string; the cases below rely on that difference.
platform::EnvironmentLookup environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

// Makes the parent folders first, because an ofstream does not create them and would fail without
// a word.
void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The third expected folder follows the config variable when that is set, and the per-user state
// folder otherwise. So with /c as the config variable it is /c, while with only /d for data it
// stays /h/.local/state/tamsel.
TEST(SettleFolders, FromTheVariablesElseThePerUserDefaults) {
    const fs::path cwd = fs::current_path();
    const struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        Folders expected;
    } cases[] = {
        {"both set", {{"TAMSEL_CONFIG_DIR", "/c"}, {"TAMSEL_DATA_DIR", "/d"}, {"HOME", "/h"}}, {"/c", "/d", "/c"}},
        {"data below the config variable", {{"TAMSEL_CONFIG_DIR", "/c"}, {"HOME", "/h"}}, {"/c", "/c/data", "/c"}},
        {"defaults",
         {{"HOME", "/h"}},
         {"/h/.config/tamsel", "/h/.local/share/tamsel", "/h/.local/state/tamsel"}},
        {"xdg base folders",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x/c"}, {"XDG_DATA_HOME", "/x/d"}, {"XDG_STATE_HOME", "/x/s"}},
         {"/x/c/tamsel", "/x/d/tamsel", "/x/s/tamsel"}},
        {"relative xdg base folders count as unset",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "c"}, {"XDG_DATA_HOME", "d"}, {"XDG_STATE_HOME", "s"}},
         {"/h/.config/tamsel", "/h/.local/share/tamsel", "/h/.local/state/tamsel"}},
        {"only the data variable",
         {{"TAMSEL_DATA_DIR", "/d"}, {"HOME", "/h"}},
         {"/h/.config/tamsel", "/d", "/h/.local/state/tamsel"}},
        {"empty counts as unset",
         {{"TAMSEL_CONFIG_DIR", ""}, {"TAMSEL_DATA_DIR", ""}, {"HOME", "/h"}},
         {"/h/.config/tamsel", "/h/.local/share/tamsel", "/h/.local/state/tamsel"}},
        {"relative made absolute once",
         {{"TAMSEL_CONFIG_DIR", "cfg/./x/.."}},
         {cwd / "cfg", cwd / "cfg" / "data", cwd / "cfg"}},
        {"no home", {}, {std::nullopt, std::nullopt, std::nullopt}},
        {"no home but the config variable", {{"TAMSEL_CONFIG_DIR", "/c"}}, {"/c", "/c/data", "/c"}},
    };
    // In the relative case, cfg/./x/.. has to come out as cfg below the current folder: the dot
    // goes, and x is cancelled by the step up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settle_folders(environment(c.env)), c.expected);
    }
}

TEST(ServiceEnvironment, CarriesTheSettledDataFolderAndHidesTheConfigVariable) {
    // The raw values differ from the settled ones on purpose: a relative config folder and an
    // empty data folder. An answer of /abs/rel/data can therefore only come from the Folders
    // argument.
    const auto outer =
        environment({{"TAMSEL_CONFIG_DIR", "rel"}, {"TAMSEL_DATA_DIR", ""}, {"TAMSEL_QUEUE", "3"}});
    const auto service = service_environment(outer, Folders{"/abs/rel", "/abs/rel/data"});
    EXPECT_EQ(service("TAMSEL_DATA_DIR"), "/abs/rel/data");
    // Hidden although the outer lookup has a value for it, while unrelated names such as
    // TAMSEL_QUEUE pass through unchanged.
    EXPECT_EQ(service("TAMSEL_CONFIG_DIR"), std::nullopt);
    EXPECT_EQ(service("TAMSEL_QUEUE"), "3");
    // Without a settled data folder the answer is nullopt, not the empty string that the outer
    // lookup holds.
    EXPECT_EQ(service_environment(outer, Folders{})("TAMSEL_DATA_DIR"), std::nullopt);
}

TEST(RunKind, TheMarkerBesideOrInResourcesMakesADevelopmentRun) {
    platform::testing::TempFolder temp;
    const fs::path program = temp.path() / "app" / "bin";
    fs::create_directories(program);
    EXPECT_EQ(run_kind(program), RunKind::Installed);
    // An empty program folder is accepted and counts as installed.
    EXPECT_EQ(run_kind(fs::path()), RunKind::Installed);
    // Resources lies next to bin, not inside it. That is enough for run_kind but not for
    // marker_beside, which the next two checks keep apart.
    write_file(temp.path() / "app" / "Resources" / "dev-stage.marker", "");
    EXPECT_EQ(run_kind(program), RunKind::Development);
    EXPECT_FALSE(marker_beside(program)) << "only a marker beside the program picks the start-up name";
    fs::create_directories(program / "dev-stage.marker");
    EXPECT_FALSE(marker_beside(program)) << "a folder is no marker";
    // The folder must go first, since a file of the same name cannot be opened for writing while
    // it is there.
    fs::remove(program / "dev-stage.marker");
    write_file(program / "dev-stage.marker", "");
    EXPECT_TRUE(marker_beside(program));

    // The two identities differ in all four fields, so a development copy shares no name with an
    // installed one.
    EXPECT_EQ(identity(RunKind::Installed),
              (Identity{"app.tamsel.desktop", "Tamsel.Desktop", "app.name", "Tamsel"}));
    EXPECT_EQ(identity(RunKind::Development),
              (Identity{"app.tamsel.desktop.dev", "Tamsel.Desktop.Dev", "app.name.dev", "TamselDev"}));
}

// An unset and an empty variable both give the plain name. Otherwise the 64-bit hash follows as 16
// lower-case hex digits. It is taken over the text as written: af63dc4c8601ec8c is the FNV-1a
// value of the single letter a, not of an absolute path made from it.
TEST(InstanceName, PerConfigurationVariableByFnv1a64) {
    const struct {
        std::map<std::string, std::string> env;
        std::string name;
    } cases[] = {
        {{}, "app.tamsel.desktop"},
        {{{"TAMSEL_CONFIG_DIR", ""}}, "app.tamsel.desktop"},
        {{{"TAMSEL_CONFIG_DIR", "a"}}, "app.tamsel.desktop.af63dc4c8601ec8c"},
        {{{"TAMSEL_CONFIG_DIR", "/home/u/cfg"}}, "app.tamsel.desktop.80137e474f38db44"},
    };
    for (const auto& c : cases) EXPECT_EQ(instance_name(environment(c.env)), c.name);
}

TEST(RaiseRequest, WrittenWholeIntoAFolderItMakesAndNeverOverAFolder) {
    platform::testing::TempFolder temp;
    // Neither new nor config exists yet, so the first write has to make both levels.
    const fs::path config = temp.path() / "new" / "config";
    ASSERT_TRUE(write_raise_request(config).has_value());
    std::ifstream in(config / "raise-window");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "raise");
    EXPECT_TRUE(consume_raise_request(config)) << "the running copy's loop takes it";
    ASSERT_TRUE(write_raise_request(config).has_value());
    ASSERT_TRUE(write_raise_request(config).has_value()) << "a request not yet taken is replaced";
    // Two writes leave one request, and one call takes it.
    EXPECT_TRUE(consume_raise_request(config));

    // A folder is no request, and writing one over it fails instead of losing what is inside.
    fs::create_directories(config / "raise-window" / "inside");
    // The folder is not empty, so the nested entry shows that nothing was cleared away to make
    // room.
    EXPECT_FALSE(write_raise_request(config).has_value());
    EXPECT_TRUE(fs::exists(config / "raise-window" / "inside"));
}

TEST(ResetDataFolder, RemovesOnlyTheProductsEntries) {
    platform::testing::TempFolder temp;
    const fs::path data = temp.path() / "data";
    const fs::path outside = temp.path() / "outside";
    // This lies outside the data folder and is reached only through the updates link, so its loss
    // would mean that the reset had followed the link.
    write_file(outside / "precious", "x");
    // Run before each reset to put back what the last one removed. The link is made only when
    // absent, because creating it over an existing entry throws.
    const auto fill = [&] {
        for (const char* name : {"tamsel.sqlite3", "tamsel.sqlite3-wal", "tamsel.sqlite3-shm",
                                 "tamsel.sqlite3-journal", "settings.json"})
            write_file(data / name, "x");
        write_file(data / "models" / "m.onnx", "x");
        write_file(data / "notes.txt", "mine");
        fs::create_directories(data / "photos");
        if (!fs::exists(fs::symlink_status(data / "updates")))
            fs::create_directory_symlink(outside, data / "updates");
    };
    fill();
    // In place before the reset, so that its event is captured.
    observe::CaptureSink events;
    auto state = reset_data_folder(data, ResetLevel::State);
    ASSERT_TRUE(state.has_value()) << state.error().message;
    // The comparison covers the order as well as the names. notes.txt, photos and models are
    // missing from the list because this level leaves them alone.
    EXPECT_EQ(state->removed,
              (std::vector<std::string>{"tamsel.sqlite3", "tamsel.sqlite3-wal", "tamsel.sqlite3-shm",
                                        "tamsel.sqlite3-journal", "settings.json", "updates"}));
    EXPECT_TRUE(state->models_kept);
    EXPECT_TRUE(fs::exists(data / "models" / "m.onnx"));
    EXPECT_TRUE(fs::exists(data / "notes.txt"));
    EXPECT_TRUE(fs::exists(data / "photos"));
    // symlink_status looks at the entry itself; a plain exists would follow the link and answer
    // for its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "updates")));
    EXPECT_TRUE(fs::exists(outside / "precious")) << "the link was not followed";
    EXPECT_EQ(events.count("app.reset"), 1u);

    fill();
    // One known entry is taken away beforehand, so the second reset also shows that a missing file
    // is no failure.
    fs::remove(data / "settings.json");
    auto all = reset_data_folder(data, ResetLevel::StateAndModels);
    ASSERT_TRUE(all.has_value());
    EXPECT_FALSE(all->models_kept);
    EXPECT_FALSE(fs::exists(data / "models"));
    // Even the wider level removes only known names: the models go, while a file of the user's
    // stays.
    EXPECT_TRUE(fs::exists(data / "notes.txt"));
    EXPECT_TRUE(fs::exists(outside / "precious"));

    // A data folder that does not exist is a success, since there is nothing to remove.
    EXPECT_TRUE(reset_data_folder(temp.path() / "never-made", ResetLevel::StateAndModels).has_value());
}

}  // namespace
}  // namespace tamsel::desktop::startup
