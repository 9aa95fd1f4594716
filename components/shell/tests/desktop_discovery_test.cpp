/*
 * Checks finding installed browsers, the command that opens an address in one, and the default
 * browser, all from XDG folders and .desktop entries. XdgTree builds a small machine in a
 * temporary folder and supplies the environment that points at it. A test first writes programs,
 * links and entries; xdg_folders then turns the environment into folders, and the browser source,
 * the commands and the default browser work from those. An entry in a folder of higher precedence
 * hides one of the same id in a later folder, and a bad entry costs only itself.
 */
#include "tamsel/shell/desktop_discovery.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::shell {
namespace {

namespace fs = std::filesystem;

// A machine of one user in a temporary folder: a home with its XDG folders, two system data
// folders, a configuration folder, and the programs' own folders under "root".
class XdgTree {
public:
    XdgTree() {
        for (const fs::path& folder :
             {home(), data_home(), system_data(), local_data(), config_dirs(), bin()})
            fs::create_directories(folder);
    }

    fs::path home() const { return m_temp.path() / "home"; }
    fs::path data_home() const { return home() / ".local" / "share"; }
    fs::path config_home() const { return home() / ".config"; }
    fs::path local_data() const { return m_temp.path() / "usr" / "local" / "share"; }
    fs::path system_data() const { return m_temp.path() / "usr" / "share"; }
    fs::path config_dirs() const { return m_temp.path() / "etc" / "xdg"; }
    fs::path bin() const { return root("usr/bin"); }
    // path has to be relative: joining an absolute one would replace everything before it and
    // leave the tree.
    fs::path root(std::string_view path) const { return m_temp.path() / "root" / path; }

    // local_data comes before system_data, so an entry there hides one of the same id in
    // system_data. The relative folder between them has to be skipped whenever these values are
    // used. PATH holds the tree's bin folder alone, which keeps programs of the real machine from
    // being found by a bare name.
    std::map<std::string, std::string> environment() const {
        return {{"HOME", home().string()},
                {"XDG_DATA_DIRS", local_data().string() + ":relative/ignored:" + system_data().string()},
                {"XDG_CONFIG_DIRS", config_dirs().string()},
                {"PATH", bin().string()}};
    }
    XdgFolders folders(std::map<std::string, std::string> extra = {}) const {
        std::map<std::string, std::string> values = environment();
        // A value in extra replaces the one of the same name, for instance a longer XDG_DATA_DIRS.
        for (auto& [name, value] : extra) values[name] = value;
        auto folders = xdg_folders([&](const char* name) -> std::optional<std::string> {
            const auto found = values.find(name);
            // A name that is not in the map counts as unset; the real environment is not
            // consulted.
            if (found == values.end()) return std::nullopt;
            return found->second;
        });
        // ADD_FAILURE marks the test failed and goes on, as the ASSERT macros cannot be used in a
        // function that returns a value. The empty folders below let the caller finish.
        if (!folders) ADD_FAILURE() << "no XDG folders";
        return folders.value_or(XdgFolders{});
    }

    static void write(const fs::path& path, std::string_view text) {
        // Makes missing parent folders, so an id may hold a subfolder, as kde/chromium.desktop
        // does. An existing file is replaced.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A program file; its folder may get the marker files of an engine.
    fs::path program(std::string_view path) const {
        const fs::path file = root(path);
        write(file, "#!/bin/sh\n");
        return file;
    }
    // A link at `path` (under root) to `target` (under root).
    fs::path link(std::string_view path, const fs::path& target) const {
        const fs::path file = root(path);
        fs::create_directories(file.parent_path());
        // The target does not have to exist yet, which is what lets two links be made to point at
        // each other.
        fs::create_symlink(target, file);
        return file;
    }
    // An application entry in the system data folder (or another `data` folder).
    void entry(std::string_view id, std::string_view name, std::string_view exec,
               std::string_view extra = "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n",
               std::optional<fs::path> data = std::nullopt) const {
        // Without a given extra the entry takes web links; an empty text makes one that takes
        // none.
        write((data ? *data : system_data()) / "applications" / id,
              fmt_entry(name, exec) + std::string(extra));
    }
    static std::string fmt_entry(std::string_view name, std::string_view exec) {
        return "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
               "\nExec=" + std::string(exec) + "\n";
    }

    std::vector<DetectedBrowser> browsers() const {
        // The source is made anew on each call, so a test can change the tree and ask again.
        return DesktopEntryBrowserSource(folders(), system_file_system()).installed_browsers();
    }
    DefaultBrowser default_browser(std::map<std::string, std::string> extra = {}) const {
        // One set of folders serves both the browser source and the default-browser reader, so
        // that an id from a list is looked up among browsers found in the same places.
        const XdgFolders settled = folders(std::move(extra));
        auto source = std::make_shared<DesktopEntryBrowserSource>(settled, system_file_system());
        return DesktopEntryDefaultBrowser(settled, system_file_system(), source).default_browser();
    }

    // The five browsers as their Debian packages install them.
    fs::path chromium() const {
        // this-> is needed because the variable being declared already hides the function of the
        // same name.
        const fs::path program = this->program("usr/bin/chromium");
        entry("chromium.desktop", "Chromium Web Browser", program.string() + " %U");
        return program;
    }
    fs::path chrome() const {
        const fs::path target = program("opt/google/chrome/google-chrome");
        // The entry names the link while the returned path is its target, because discovery is
        // expected to report the program the link leads to.
        const fs::path stable = link("usr/bin/google-chrome-stable", target);
        entry("google-chrome.desktop", "Google Chrome", stable.string() + " %U");
        return target;
    }
    fs::path firefox() const {
        const fs::path target = program("usr/lib/firefox-esr/firefox-esr");
        // Only the link lies in the folder on PATH, so the name has to be found there and then
        // followed to usr/lib.
        link("usr/bin/firefox-esr", target);
        // A bare name, found on PATH.
        entry("firefox-esr.desktop", "Firefox ESR", "firefox-esr %u");
        return target;
    }
    fs::path brave() const {
        const fs::path target = program("opt/brave.com/brave/brave-browser");
        const fs::path stable = link("usr/bin/brave-browser-stable", target);
        entry("brave-browser.desktop", "Brave Web Browser", stable.string() + " %U");
        return target;
    }
    fs::path edge() const {
        const fs::path target = program("opt/microsoft/msedge/microsoft-edge");
        const fs::path stable = link("usr/bin/microsoft-edge-stable", target);
        // The quotes around the program have to be taken off before it is looked up.
        entry("microsoft-edge.desktop", "Microsoft Edge", "\"" + stable.string() + "\" %U");
        return target;
    }

private:
    platform::testing::TempFolder m_temp;
};

DetectedBrowser browser(std::string id, std::string name, const fs::path& program, BrowserEngine engine) {
    return DetectedBrowser{std::move(id), std::move(name), program, engine};
}

std::vector<std::string> ids(const std::vector<DetectedBrowser>& browsers) {
    std::vector<std::string> out;
    for (const auto& b : browsers) out.push_back(b.id);
    return out;
}

TEST(XdgFolders, FollowTheBaseDirectoryRules) {
    const auto folders = xdg_folders([](const char* name) -> std::optional<std::string> {
        // Compared as text; == on two char pointers would compare addresses.
        const std::string_view variable = name;
        if (variable == "HOME") return "/home/u";
        // Set but empty counts as unset, which gives /usr/local/share and /usr/share.
        if (variable == "XDG_DATA_DIRS") return "";
        // Split at the colon and lower-cased, so GNOME becomes gnome.
        if (variable == "XDG_CURRENT_DESKTOP") return "ubuntu:GNOME";
        // The middle folder is relative and drops out.
        if (variable == "PATH") return "/usr/bin:bin:/bin";
        return std::nullopt;
    });
    ASSERT_TRUE(folders.has_value());
    EXPECT_EQ(folders->data_home, "/home/u/.local/share");
    EXPECT_EQ(folders->config_home, "/home/u/.config");
    EXPECT_EQ(folders->data_dirs, (std::vector<fs::path>{"/usr/local/share", "/usr/share"}));
    EXPECT_EQ(folders->config_dirs, std::vector<fs::path>{"/etc/xdg"});
    EXPECT_EQ(folders->desktops, (std::vector<std::string>{"ubuntu", "gnome"}));
    EXPECT_EQ(folders->program_path, (std::vector<fs::path>{"/usr/bin", "/bin"}));
    // Without HOME there is nothing to derive the user's folders from, so the result is empty
    // rather than half filled.
    EXPECT_EQ(xdg_folders([](const char*) { return std::optional<std::string>(); }), std::nullopt);
}

TEST(DesktopEntryDiscovery, FindsEachBrowserAloneAndAllTogether) {
    const struct {
        const char* name;
        // A pointer to a member function fits here: std::function calls it on the tree passed as
        // its argument. It returns the path discovery should report.
        std::function<fs::path(const XdgTree&)> install;
        std::string id;
        std::string display;
        BrowserEngine engine;
    } browsers[] = {
        {"chromium", &XdgTree::chromium, "chromium", "Chromium Web Browser", BrowserEngine::Chromium},
        {"chrome", &XdgTree::chrome, "chrome", "Google Chrome", BrowserEngine::Chromium},
        {"firefox", &XdgTree::firefox, "firefox-esr", "Firefox ESR", BrowserEngine::Gecko},
        {"brave", &XdgTree::brave, "brave", "Brave Web Browser", BrowserEngine::Chromium},
        {"edge", &XdgTree::edge, "msedge", "Microsoft Edge", BrowserEngine::Chromium},
    };
    for (const auto& b : browsers) {
        SCOPED_TRACE(b.name);
        XdgTree tree;
        const fs::path program = b.install(tree);
        EXPECT_EQ(tree.browsers(), std::vector<DetectedBrowser>{browser(b.id, b.display, program, b.engine)});
    }
    XdgTree tree;
    for (const auto& b : browsers) b.install(tree);
    // Ordered by display name, not by id: chrome comes after firefox-esr because it is called
    // "Google Chrome".
    EXPECT_EQ(ids(tree.browsers()),
              (std::vector<std::string>{"brave", "chromium", "firefox-esr", "chrome", "msedge"}));
}

TEST(DesktopEntryDiscovery, TheFolderOfHigherPrecedenceHoldsAnId) {
    XdgTree tree;
    const fs::path program = tree.chromium();
    // The user's own copy of the entry renames it; a hidden copy in a folder of higher precedence
    // than another id's removes that one.
    tree.entry("chromium.desktop", "Chromium (mine)", program.string(), "MimeType=x-scheme-handler/https;\n",
               tree.data_home());
    // Puts its entry in system_data. The hidden copy written next lies in local_data, which
    // XDG_DATA_DIRS names first, so firefox-esr disappears though its program is installed.
    tree.firefox();
    XdgTree::write(tree.local_data() / "applications" / "firefox-esr.desktop",
                   "[Desktop Entry]\nHidden=true\n");
    // An entry in a subfolder has the subfolder in its id, so it is a browser of its own, and the
    // same program found twice is listed once.
    tree.entry("kde/chromium.desktop", "Chromium Web Browser", program.string());
    // The kde entry leads to the program already listed and adds nothing; the name is the one from
    // the user's copy.
    EXPECT_EQ(tree.browsers(), std::vector<DetectedBrowser>{
                                   browser("chromium", "Chromium (mine)", program, BrowserEngine::Chromium)});
}

TEST(DesktopEntryDiscovery, LeavesOutWhatThePartsTableDoesNotKnow) {
    XdgTree tree;
    // Not a browser of the table, takes web links, but its folder shows no engine.
    tree.entry("mybrowser.desktop", "My Browser", tree.program("opt/my/mybrowser").string());
    // A known program under a name without its brand word, and without web links.
    tree.entry("web.desktop", "Web", tree.program("opt/web/chromium").string(), "");
    // Not an application.
    XdgTree::write(tree.system_data() / "applications" / "link.desktop",
                   "[Desktop Entry]\nType=Link\nName=Chromium\nURL=https://example.org\n");
    EXPECT_TRUE(tree.browsers().empty());

    // The same unknown program with a Chromium build's files beside it is an "other-" browser.
    XdgTree::write(tree.root("opt/my/icudtl.dat"), "");
    XdgTree::write(tree.root("opt/my/resources.pak"), "");
    // Searched again after nothing but the two files beside the program were added, so they are
    // what makes the difference.
    const auto found = tree.browsers();
    ASSERT_EQ(found.size(), 1u);
    // Only the beginning is compared, since the id goes on after the program's name with an ending
    // the test does not fix.
    EXPECT_TRUE(found[0].id.starts_with("other-mybrowser-")) << found[0].id;
    EXPECT_EQ(found[0].engine, BrowserEngine::Chromium);
}

TEST(DesktopEntryDiscovery, SkipsBadEntriesWithARecordAndKeepsTheRest) {
    XdgTree tree;
    const fs::path chromium = tree.chromium();
    const fs::path apps = tree.system_data() / "applications";
    // The length, 24, is 16 for the group line, 7 for Exec=/x and 1 for the zero byte, at which a
    // text given without a length would stop.
    XdgTree::write(apps / "binary.desktop", std::string("[Desktop Entry]\nExec=/x\0\x01\x02", 24));
    // The single byte e4 followed by a plain letter is not valid UTF-8.
    XdgTree::write(apps / "latin1.desktop", "[Desktop Entry]\nName=Br\xe4ve\nExec=/x\n");
    // Exec names an installed program, so apart from its size this is a good entry.
    XdgTree::write(apps / "huge.desktop", XdgTree::fmt_entry("Chromium", chromium.string()) +
                                              "Comment=" + std::string(70000, 'x') + "\n");
    XdgTree::write(apps / "broken.desktop", "[Desktop Entry\nName=Firefox\n");
    XdgTree::write(apps / "noline.desktop", "[Desktop Entry]\nName=Firefox\nExec firefox\n");
    tree.entry("quotes.desktop", "Firefox", "\"" + tree.program("opt/q/firefox").string() + " %u");
    // The program exists for this entry and the one above; what is bad is the unclosed quote there
    // and the unknown field code %z here.
    tree.entry("fieldcode.desktop", "Firefox", tree.program("opt/f/firefox").string() + " %z");
    // This and the next two name a program that cannot be found: a path that does not exist, a
    // relative path with a slash, and a bare name absent from PATH.
    tree.entry("missing.desktop", "Firefox", tree.root("opt/gone/firefox").string() + " %u");
    tree.entry("relative.desktop", "Firefox", "bin/firefox %u");
    tree.entry("onpath.desktop", "Firefox", "firefox-not-installed %u");
    // Each of the two links leads to the other, so following them has no end and the system gives
    // up with an error.
    tree.link("opt/loop/a", tree.root("opt/loop/b"));
    tree.link("opt/loop/b", tree.root("opt/loop/a"));
    tree.entry("looped.desktop", "Firefox", tree.root("opt/loop/a").string() + " %u");
    fs::create_symlink(apps / "self.desktop", apps / "self.desktop");
    fs::create_symlink(apps, apps / "again");  // a folder loop, never walked into
    // A plain open for reading would wait here, since nothing writes to the pipe, and the search
    // would not come back.
    ASSERT_EQ(::mkfifo((apps / "pipe.desktop").c_str(), 0600), 0);

    // Has to be there before the search runs, so that the records of skipped entries are
    // collected.
    observe::CaptureSink events;
    EXPECT_EQ(tree.browsers(), std::vector<DetectedBrowser>{browser("chromium", "Chromium Web Browser",
                                                                    chromium, BrowserEngine::Chromium)});
    std::map<std::string, int> reasons;
    for (const observe::Record& record : events.records()) {
        if (record.event == "observe.swallowed") ++reasons[std::string(record.fields.at("reason").as_text())];
    }
    // The whole map is compared, 13 records in all, so a reason that is new, missing or counted
    // once too often fails the test.
    EXPECT_EQ(reasons, (std::map<std::string, int>{{"browser_program_missing", 4},
                                                   {"desktop_entry_bad_exec", 1},
                                                   {"desktop_entry_broken", 2},
                                                   {"desktop_entry_not_a_file", 2},
                                                   {"desktop_entry_not_text", 1},
                                                   {"desktop_entry_too_large", 1},
                                                   {"desktop_entry_unbalanced_quote", 1},
                                                   {"desktop_entry_unreadable", 1}}))
        << ::testing::PrintToString(reasons);
}

// Entries as each way of installing writes them, in the folders that way adds to XDG_DATA_DIRS:
// what discovery lists and the command the launcher then runs for an address.
TEST(DesktopEntryDiscovery, ReadsSnapFlatpakAndPlainEntriesAndRunsTheirExecLines) {
    // The characters &, $ and ; mean something to a shell, so this address shows that it reaches
    // the program as one unchanged argument.
    constexpr std::string_view url = "https://addons.example/tamsel?a=1&b=$HOME;x";
    struct Expected {
        std::string id;
        std::string name;
        std::string program;  // under the tree's root
        std::vector<std::string> command;  // "{root}/" stands for the tree's root, "{url}" for the address
    };
    const struct {
        const char* name;
        std::function<void(const XdgTree&)> install;
        std::optional<Expected> expected;
    } cases[] = {
        {"snap: the browser behind env, its program the snap's link",
         [](const XdgTree& tree) {
             // The link leads to the snap launcher, yet the expected program is the link itself,
             // since the launcher's path would not say which application is meant. In chrome()
             // above the link is followed to its target.
             const fs::path snap = tree.program("usr/bin/snap");
             tree.link("snap/bin/firefox", snap);
             // The entry gives env as a bare name, which has to be found on PATH; it stays the
             // first word of the command though it is not the browser.
             tree.program("usr/bin/env");
             tree.entry("firefox_firefox.desktop", "Firefox",
                        "env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/firefox_firefox.desktop " +
                            tree.root("snap/bin/firefox").string() + " %u",
                        "MimeType=text/html;x-scheme-handler/https;\n",
                        tree.root("var/lib/snapd/desktop"));
         },
         Expected{"firefox", "Firefox", "snap/bin/firefox",
                  {"{root}/usr/bin/env", "BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/firefox_firefox.desktop",
                   "{root}/snap/bin/firefox", "{url}"}}},
        {"flatpak: the application by its id, its program the exported launcher",
         [](const XdgTree& tree) {
             // The program reported is the exported file named after the application id, in the
             // exports/bin beside the exports/share that holds the entry. The command still runs
             // flatpak, and @@u and @@ stay around the address.
             tree.program("usr/bin/flatpak");
             tree.program("var/lib/flatpak/exports/bin/org.mozilla.firefox");
             tree.entry("org.mozilla.firefox.desktop", "Firefox",
                        tree.root("usr/bin/flatpak").string() +
                            " run --branch=stable --arch=x86_64 --command=firefox --file-forwarding "
                            "org.mozilla.firefox @@u %U @@",
                        "MimeType=text/html;x-scheme-handler/https;\n",
                        tree.root("var/lib/flatpak/exports/share"));
         },
         Expected{"firefox", "Firefox", "var/lib/flatpak/exports/bin/org.mozilla.firefox",
                  {"{root}/usr/bin/flatpak", "run", "--branch=stable", "--arch=x86_64", "--command=firefox",
                   "--file-forwarding", "org.mozilla.firefox", "@@u", "{url}", "@@"}}},
        {"flatpak of the user's own installation, without an exported launcher",
         [](const XdgTree& tree) {
             // No file is written in exports/bin, so flatpak itself is given as the program. The
             // entry takes no web links, so the application id is enough to know the browser.
             tree.program("usr/bin/flatpak");
             tree.entry("org.chromium.Chromium.desktop", "Chromium",
                        "flatpak run --branch=stable --arch=x86_64 --command=/app/bin/chromium "
                        "--file-forwarding org.chromium.Chromium @@u %U @@",
                        "", tree.data_home() / "flatpak" / "exports" / "share");
         },
         Expected{"chromium", "Chromium", "usr/bin/flatpak",
                  {"{root}/usr/bin/flatpak", "run", "--branch=stable", "--arch=x86_64",
                   "--command=/app/bin/chromium", "--file-forwarding", "org.chromium.Chromium", "@@u", "{url}",
                   "@@"}}},
        {"flatpak of an application that is no browser",
         [](const XdgTree& tree) {
             tree.program("usr/bin/flatpak");
             tree.entry("org.gnome.Epiphany.desktop", "Web", "flatpak run org.gnome.Epiphany %U", "",
                        tree.root("var/lib/flatpak/exports/share"));
         },
         std::nullopt},
        {"env that runs nothing",
         [](const XdgTree& tree) {
             // DISPLAY is the value of -u and MOZ_X=1 is an assignment, so no program is left for
             // env to run.
             tree.program("usr/bin/env");
             tree.entry("firefox.desktop", "Firefox", "env -u DISPLAY MOZ_X=1 %u");
         },
         std::nullopt},
        {"a plain entry keeps its own arguments and the field codes expand",
         [](const XdgTree& tree) {
             // %% becomes a percent sign, %i the two words --icon and chromium, %c the name as a
             // single word in spite of its spaces, %k the path of the entry and %U the address.
             const fs::path program = tree.program("usr/bin/chromium");
             tree.entry("chromium.desktop", "Chromium Web Browser",
                        program.string() + " --class=%%x %i --title %c %k --new-window %U",
                        "Icon=chromium\nMimeType=x-scheme-handler/https;\n");
         },
         Expected{"chromium", "Chromium Web Browser", "usr/bin/chromium",
                  {"{root}/usr/bin/chromium", "--class=%x", "--icon", "chromium", "--title", "Chromium Web Browser",
                   "{share}/applications/chromium.desktop", "--new-window", "{url}"}}},
        {"a user's copy with Hidden=true hides the system's browser",
         [](const XdgTree& tree) {
             // The program and the system's entry are in place; the copy in the user's folder,
             // which comes first, is enough to hide them.
             const fs::path program = tree.chromium();
             tree.entry("chromium.desktop", "Chromium Web Browser", program.string() + " %U",
                        "Hidden=true\nMimeType=x-scheme-handler/https;\n", tree.data_home());
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XdgTree tree;
        c.install(tree);
        // Replaces the tree's usual XDG_DATA_DIRS, so local_data is not searched here. Folders
        // that a case does not create are simply missing.
        const std::string dirs = tree.root("var/lib/flatpak/exports/share").string() + ":" +
                                 (tree.data_home() / "flatpak" / "exports" / "share").string() + ":" +
                                 tree.root("var/lib/snapd/desktop").string() + ":" + tree.system_data().string();
        const XdgFolders folders = tree.folders({{"XDG_DATA_DIRS", dirs}, {"PATH", tree.bin().string()}});
        const auto found = DesktopEntryBrowserSource(folders, system_file_system()).installed_browsers();
        const DesktopEntryCommands commands(folders, system_file_system());
        if (!c.expected) {
            EXPECT_EQ(found, std::vector<DetectedBrowser>{});
            // In the case with Hidden=true this program does exist, so a hidden entry must give no
            // command either.
            EXPECT_EQ(commands.command_for(tree.root("usr/bin/chromium"), url), std::nullopt);
            continue;
        }
        const fs::path program = tree.root(c.expected->program);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].id, c.expected->id);
        EXPECT_EQ(found[0].name, c.expected->name);
        EXPECT_EQ(found[0].program, program);
        std::vector<std::string> want;
        // word is a copy, so the table stays as it is. Cutting the 7 characters of "{root}/" or
        // the 8 of "{share}/" leaves a relative path; with a leading slash the join would throw
        // the tree's folder away.
        for (std::string word : c.expected->command) {
            if (word == "{url}") word = url;
            if (word.starts_with("{root}/")) word = tree.root(word.substr(7)).string();
            if (word.starts_with("{share}/")) word = (tree.system_data() / word.substr(8)).string();
            want.push_back(word);
        }
        const auto command = commands.command_for(program, url);
        ASSERT_TRUE(command.has_value());
        // The program goes in front of the arguments so that the first word is checked along with
        // the rest.
        std::vector<std::string> got{command->program};
        got.insert(got.end(), command->args.begin(), command->args.end());
        EXPECT_EQ(got, want);
        EXPECT_EQ(commands.command_for(tree.root("usr/bin/other"), url), std::nullopt) << "no entry names it";
    }
}

// The browser behind env is the program env runs, past env's options and their values, "-", "--"
// and the assignments: never the value of an option.
TEST(DesktopEntryDiscovery, TheBrowserBehindEnvIsTheProgramItRuns) {
    // The value of an option may stand apart (-u GTK_THEME), be attached (-uGTK_THEME) or follow
    // an equals sign; a long option may be shortened (--un) and short ones bundled (-iu). In these
    // forms GTK_THEME is the value and chromium the program. -S holds a string that is split into
    // further words for env, options among them. With only -u GTK_THEME or -C, no word is left
    // that names a program.
    const struct {
        const char* env;  // the words between env and the address, "{chromium}" for the program's path
        bool found;
    } rows[] = {
        {"-u GTK_THEME {chromium}", true},
        {"--unset GTK_THEME {chromium}", true},
        {"--unset=GTK_THEME {chromium}", true},
        {"--un GTK_THEME {chromium}", true},
        {"-uGTK_THEME {chromium}", true},
        {"-iu GTK_THEME chromium", true},
        {"-C /tmp {chromium}", true},
        {"--chdir /tmp -u GTK_THEME {chromium}", true},
        {"-0 -v -- GTK_THEME=dark chromium", true},
        {"- GTK_THEME=dark chromium", true},
        {"-S \"GTK_THEME=dark {chromium} --new-window\"", true},
        {"\"-S-u GTK_THEME chromium\"", true},
        {"\"--split-string=-C /tmp chromium\"", true},
        // Quoting and comments inside the string are not read.
        {"-S \"chromium '--class=a b'\"", false},
        {"-S \"chromium #--new-window\"", false},
        {"-u GTK_THEME", false},
        {"-C", false},
        // After the first word that is no option, env takes none.
        {"GTK_THEME=dark -u GTK_THEME chromium", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.env);
        XdgTree tree;
        const fs::path chromium = tree.program("usr/bin/chromium");
        tree.program("usr/bin/env");
        std::string words = row.env;
        // The search starts over after each replacement and ends because the path put in does not
        // hold the placeholder itself.
        for (std::size_t at = words.find("{chromium}"); at != std::string::npos; at = words.find("{chromium}"))
            words.replace(at, std::string_view("{chromium}").size(), chromium.string());
        tree.entry("chromium.desktop", "Chromium Web Browser", "env " + words + " %U");
        const auto found = tree.browsers();
        if (!row.found) {
            EXPECT_EQ(found, std::vector<DetectedBrowser>{});
            continue;
        }
        EXPECT_EQ(found, std::vector<DetectedBrowser>{browser("chromium", "Chromium Web Browser", chromium,
                                                              BrowserEngine::Chromium)});
    }
}

// Configuration folders come before data folders, so a list in etc/xdg wins over one in the user's
// .local/share/applications. Within a folder gnome-mimeapps.list comes before mimeapps.list when
// the current desktop is GNOME. The http handler counts when https names none, and a line under
// [Added Associations] sets no default.
TEST(DesktopEntryDefault, ReadsTheHttpsHandlerAsXdgSettingsDoes) {
    const struct {
        const char* name;
        // file (relative to the tree's root folders) and its text
        std::vector<std::pair<std::string, std::string>> lists;
        std::map<std::string, std::string> environment;
        // An id that is not installed is passed over, so gone.desktop gives way to firefox-esr. An
        // installed program that is no browser ends the search: vim.desktop leads to the empty
        // answer although chromium follows it.
        DefaultBrowser answer;
    } cases[] = {
        {"none set", {}, {}, {}},
        {"the user's list",
         {{"home/.config/mimeapps.list",
           "[Default Applications]\nx-scheme-handler/https=chromium.desktop\n"}},
         {},
         {DefaultBrowserKind::Listed, "chromium"}},
        {"the first installed of the ids",
         {{"home/.config/mimeapps.list",
           "[Default "
           "Applications]\nx-scheme-handler/https=gone.desktop;firefox-esr.desktop;chromium.desktop\n"}},
         {},
         {DefaultBrowserKind::Listed, "firefox-esr"}},
        {"the desktop's own list first",
         {{"home/.config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=chromium.desktop\n"},
          {"home/.config/gnome-mimeapps.list",
           "[Default Applications]\nx-scheme-handler/https=firefox-esr.desktop\n"}},
         {{"XDG_CURRENT_DESKTOP", "GNOME"}},
         {DefaultBrowserKind::Listed, "firefox-esr"}},
        {"the user's list before the system's",
         {{"etc/xdg/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=chromium.desktop\n"},
          {"home/.local/share/applications/mimeapps.list",
           "[Default Applications]\nx-scheme-handler/https=firefox-esr.desktop\n"}},
         {},
         {DefaultBrowserKind::Listed, "chromium"}},
        {"a system data folder's list",
         {{"usr/share/applications/mimeapps.list",
           "[Default Applications]\nx-scheme-handler/https=firefox-esr.desktop\n"}},
         {},
         {DefaultBrowserKind::Listed, "firefox-esr"}},
        {"http when https names none",
         {{"home/.config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=chromium.desktop\n"}},
         {},
         {DefaultBrowserKind::Listed, "chromium"}},
        {"an installed program that is no browser",
         {{"home/.config/mimeapps.list",
           "[Default Applications]\nx-scheme-handler/https=vim.desktop;chromium.desktop\n"}},
         {},
         {}},
        {"only an added association",
         {{"home/.config/mimeapps.list", "[Added Associations]\nx-scheme-handler/https=chromium.desktop\n"}},
         {},
         {}},
        {"a broken list", {{"home/.config/mimeapps.list", std::string("\xff\xfe\0[Default", 10)}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XdgTree tree;
        tree.chromium();
        tree.firefox();
        tree.entry("vim.desktop", "Vim", tree.program("usr/bin/vim").string() + " %F",
                   "MimeType=text/plain;\n");
        // The parent of home is the tree's top folder, so the relative names in the table reach
        // the user's folders, etc/xdg and usr/share alike.
        for (const auto& [file, text] : c.lists) XdgTree::write(tree.home().parent_path() / file, text);
        EXPECT_EQ(tree.default_browser(c.environment), c.answer);
    }
}

}  // namespace
}  // namespace tamsel::shell
