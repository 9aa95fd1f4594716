// Browsers from the desktop entries of the applications folders, and the default one from the
// mimeapps.list files.
#include "tamsel/shell/desktop_discovery.hpp"

#include <algorithm>
#include <set>

#include "tamsel/core/ascii.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/shell/desktop_entry.hpp"

namespace tamsel::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_site = "components/shell/src/desktop_discovery";
constexpr std::string_view k_desktop_suffix = ".desktop";
// The order counts: default_browser asks for the https handler first and turns to http only when
// that yields no installed entry. For reading an entry, either type is enough.
constexpr std::array<std::string_view, 2> k_link_types{"x-scheme-handler/https", "x-scheme-handler/http"};
// Subfolders of an applications folder are walked this deep, and at most this many entries are
// looked at in one scan, whatever the folders hold.
constexpr int k_max_depth = 4;
constexpr std::size_t k_max_entries = 20000;

// An entry left out for a reason worth a line in the development log.
void skipped(int line, std::string_view reason) { observe::emit_observe_swallowed(k_site, line, reason); }

// Splits at colons and keeps absolute items only, so "/a::b:/c" gives /a and /c. An unset value
// gives an empty list.
std::vector<fs::path> absolute_list(const std::optional<std::string>& value) {
    std::vector<fs::path> folders;
    if (!value) return folders;
    std::string_view rest = *value;
    while (true) {
        // Without a further colon this is npos, and substr then takes the whole rest as the last
        // item.
        const std::size_t colon = rest.find(':');
        const fs::path item(std::string(rest.substr(0, colon)));
        if (item.is_absolute()) folders.push_back(item);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

// The fallback applies whenever no absolute folder remains, so also to a variable that is set but
// empty or holds only relative paths.
std::vector<fs::path> absolute_list_or(const std::optional<std::string>& value,
                                       std::initializer_list<std::string_view> fallback) {
    std::vector<fs::path> folders = absolute_list(value);
    if (folders.empty()) {
        for (const std::string_view item : fallback) folders.emplace_back(std::string(item));
    }
    return folders;
}

// The user's own folder comes first. This is the precedence order that the id check in walk and
// the search in installed rely on.
std::vector<fs::path> data_folders(const XdgFolders& folders) {
    std::vector<fs::path> all{folders.data_home};
    all.insert(all.end(), folders.data_dirs.begin(), folders.data_dirs.end());
    return all;
}

// A path without a slash is returned whole; one that ends in a slash gives an empty name.
std::string file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The program an Exec line's first argument names: an absolute path as it is, a bare name
// through PATH; a relative path names nothing.
std::optional<fs::path> find_program(const XdgFolders& folders, const FileSystem& files,
                                     const std::string& word) {
    if (word.find('/') != std::string::npos) {
        const fs::path path(word);
        if (!path.is_absolute() || !files.is_file(path)) return std::nullopt;
        return path;
    }
    // The first folder that has the file wins, as in a shell's PATH search.
    for (const fs::path& folder : folders.program_path) {
        fs::path candidate = folder / word;
        if (files.is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// The word of an Exec line that names the browser: the program itself, the one `env` runs, or
// the application `flatpak run` starts.
struct ExecProgram {
    std::string word;
    // Set only for `flatpak run`; word then names the flatpak launcher and this the application it
    // starts.
    std::optional<std::string> flatpak_id{};
};

// A long option of env as getopt reads it: its name or an unambiguous start of it.
bool names_long_option(std::string_view given, std::string_view option) {
    // "--un" stands for unset, while "--unsetx" does not. The empty check is needed because every
    // option starts with the empty string.
    return !given.empty() && option.starts_with(given);
}

// The words of env's -S string, which env puts in its own place on the command line. None when the
// string quotes, escapes, expands or comments, which is not read here.
std::optional<std::vector<std::string>> split_string_words(std::string_view text) {
    // Giving up is better than splitting wrongly: a quoted blank, for instance, would cut one word
    // into two and name the wrong program.
    if (text.find_first_of("\\'\"$#") != std::string_view::npos) return std::nullopt;
    constexpr std::string_view k_blank = " \t\n\v\f\r";
    std::vector<std::string> words;
    for (std::size_t at = text.find_first_not_of(k_blank); at != std::string_view::npos;) {
        // The last word has no blank after it; min turns the npos of that search into the end of
        // the text. Text of blanks alone gives an empty list, not nullopt.
        const std::size_t end = std::min(text.find_first_of(k_blank, at), text.size());
        words.emplace_back(text.substr(at, end - at));
        at = text.find_first_not_of(k_blank, end);
    }
    return words;
}

// The program `env WORDS...` runs, as GNU env reads its command line: options up to the first word
// that is none ("-u NAME", "--unset=NAME", "-C DIR", "-iu NAME", ... take a value; "-S STRING" puts
// STRING's words in its place), then "-" or "--", then NAME=VALUE assignments.
std::optional<std::string> env_program(std::vector<std::string> words) {
    // Index of the next unread word throughout. For "-u X A=1 prog" the loop reads -u and X, the
    // assignment is stepped over below, and prog is the answer.
    std::size_t at = 0;
    // A lone "-" is one character long, so it ends the loop and is handled after it.
    while (at < words.size() && words[at].size() > 1 && words[at].starts_with('-')) {
        const std::string word = words[at++];
        if (word == "--") break;
        bool value_follows = false;
        std::optional<std::string> split;  // -S's string, when it is in this word
        bool split_follows = false;
        if (word.starts_with("--")) {
            const std::size_t equals = word.find('=');
            // For "--unset=X" the equals sign is at 7, so five characters from position 2 give
            // "unset". Without one, npos takes everything after the dashes.
            const std::string_view name =
                std::string_view(word).substr(2, equals == std::string::npos ? equals : equals - 2);
            if (names_long_option(name, "unset") || names_long_option(name, "chdir")) {
                // With an equals sign the value is already in this word; otherwise the next word
                // is the value and must not be mistaken for the program.
                value_follows = equals == std::string::npos;
            } else if (names_long_option(name, "split-string")) {
                if (equals == std::string::npos)
                    split_follows = true;
                else
                    split = word.substr(equals + 1);
            }
        } else {
            // A cluster of short options; the first that takes a value takes the rest of the word,
            // or the next word.
            for (std::size_t i = 1; i < word.size(); ++i) {
                const char option = word[i];
                // Other letters are flags without a value, so the search goes on to the next
                // letter of the cluster.
                if (option != 'u' && option != 'C' && option != 'S') continue;
                // Tells whether the value is attached. "-uNAME" holds it already, whereas in "-iu"
                // the u is last and the next word belongs to it.
                const bool rest = i + 1 < word.size();
                if (option == 'S' && rest) split = word.substr(i + 1);
                split_follows = option == 'S' && !rest;
                value_follows = option != 'S' && !rest;
                break;
            }
        }
        if (value_follows || split_follows) {
            // An option whose value is missing leaves no program to name.
            if (at == words.size()) return std::nullopt;
            if (split_follows) split = words[at];
            ++at;
        }
        if (split) {
            auto pieces = split_string_words(*split);
            if (!pieces) return std::nullopt;
            // The pieces go in at the next unread position, so the loop reads them as if they had
            // been typed there. "-S" with "-i prog" continues with -i, which is skipped, and then
            // prog.
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), pieces->begin(), pieces->end());
        }
    }
    // Steps over a lone "-" and then over every word with an equals sign, since env takes those as
    // assignments and not as the program.
    if (at < words.size() && words[at] == "-") ++at;
    while (at < words.size() && words[at].find('=') != std::string::npos) ++at;
    if (at == words.size() || words[at].empty()) return std::nullopt;
    return words[at];
}

// Needs at least one argument, because front() is read at once.
std::optional<ExecProgram> exec_program(const std::vector<std::string>& arguments) {
    // Comparing the file name alone makes "/usr/bin/env" and "env" the same launcher.
    const std::string launcher = file_name(arguments.front());
    if (launcher == "env") {
        auto program = env_program({arguments.begin() + 1, arguments.end()});
        if (!program) return std::nullopt;
        return ExecProgram{std::move(*program)};
    }
    if (launcher == "flatpak") {
        if (arguments.size() < 2 || arguments[1] != "run") return std::nullopt;
        for (std::size_t at = 2; at < arguments.size(); ++at) {
            // Options between run and the application are passed over, so "flatpak run --command=x
            // app.Id" gives app.Id.
            if (arguments[at].starts_with('-')) continue;
            return ExecProgram{arguments.front(), arguments[at]};
        }
        return std::nullopt;
    }
    return ExecProgram{arguments.front()};
}

// The program found for an entry, with the stem under which consider_as judges it.
struct Program {
    fs::path path;
    std::string stem;
};

// Snapd's one program runs the snap its link is named after: the link is the browser's program.
constexpr std::string_view k_snap_launcher = "snap";

// Turns the named word into a real file and a stem. nullopt means the program is missing, its
// links do not resolve, or the flatpak application is not in the table.
std::optional<Program> locate(const XdgFolders& folders, const FileSystem& files, const fs::path& entry,
                              const ExecProgram& named) {
    const std::optional<fs::path> found = find_program(folders, files, named.word);
    if (!found) return std::nullopt;
    if (named.flatpak_id) {
        const std::optional<std::string_view> stem = flatpak_stem(*named.flatpak_id);
        if (!stem) return std::nullopt;
        // The installation exports the application's own launcher beside the entries'
        // folder (<installation>/exports/share/applications and <installation>/exports/bin).
        const fs::path exported = entry.parent_path().parent_path().parent_path() / "bin" / *named.flatpak_id;
        // The application's own exported launcher is preferred because it differs for each
        // application; the flatpak program used otherwise is the same file for all of them.
        if (files.is_file(exported)) return Program{exported, std::string(*stem)};
        const std::optional<fs::path> flatpak = files.resolve_links(*found);
        if (!flatpak) return std::nullopt;
        return Program{*flatpak, std::string(*stem)};
    }
    // A link loop names no program either.
    const std::optional<fs::path> target = files.resolve_links(*found);
    if (!target) return std::nullopt;
    // Resolving a snap's link ends at the shared launcher, so the target would give every snap
    // browser the same path. The link is kept for those, the resolved target for all others.
    const fs::path program = file_name(target->native()) == k_snap_launcher ? *found : *target;
    // The name as written in the entry is looked up first, then the name its links lead to. Only
    // when the table knows neither is the stem derived from the target.
    std::string stem;
    if (auto mapped = platform_stem(file_name(named.word)))
        stem = *mapped;
    else if (auto resolved = platform_stem(file_name(target->native())))
        stem = *resolved;
    else
        stem = program_stem(*target);
    return Program{program, std::move(stem)};
}

// One reader must serve all folders of a scan, since the ids already seen and the entry count
// carry over from one walk to the next. It holds references, so folders and files must outlive it.
struct EntryReader {
    const XdgFolders& folders;
    const FileSystem& files;
    std::set<std::string> ids{};
    std::size_t looked_at = 0;
    std::vector<DesktopBrowser> found{};

    void walk(const fs::path& folder, const std::string& prefix, int depth) {
        std::vector<std::string> names = files.read_dir(folder);
        // Makes the result independent of the order in which the folder is listed, including which
        // entries fall within the limit.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            // Returning ends this folder only, but the count stays at the limit, so each enclosing
            // walk stops at its next name.
            if (looked_at >= k_max_entries) return;
            const fs::path path = folder / name;
            // A file called just ".desktop" has no id of its own and is not an entry.
            const bool entry_name = name.size() > k_desktop_suffix.size() && name.ends_with(k_desktop_suffix);
            // A folder may also end in the suffix; it is then walked like any other folder.
            if (entry_name && !files.is_dir(path)) {
                // Counted before the id check, so entries shadowed by an earlier folder use up the
                // limit as well.
                ++looked_at;
                // The first folder in precedence order that has the id decides, even to leave it out.
                if (!ids.insert(prefix + name).second) continue;
                read(path, prefix + name);
            } else if (depth < k_max_depth && files.is_dir(path)) {
                // The folder name becomes part of the id: b.desktop in folder a is known as
                // "a-b.desktop". Depth 0 is the applications folder itself.
                walk(path, prefix + name + "-", depth + 1);
            }
        }
    }

    // Adds a browser to found or leaves the entry out. Broken entries are logged, while those that
    // are simply not meant as a visible application are passed over silently.
    void read(const fs::path& path, const std::string& id) {
        // A named pipe, a dangling link or a link loop is no file to read.
        if (!files.is_file(path)) return skipped(__LINE__, "desktop_entry_not_a_file");
        const std::optional<std::string> text = files.read_text(path);
        if (!text) return skipped(__LINE__, "desktop_entry_unreadable");
        if (text->size() >= k_read_text_limit) return skipped(__LINE__, "desktop_entry_too_large");
        auto entry = read_desktop_entry(*text);
        if (!entry)
            return skipped(__LINE__, entry.error() == DesktopEntryError::NotText ? "desktop_entry_not_text"
                                                                                 : "desktop_entry_broken");
        // The id was recorded before this point, so a hidden entry also suppresses entries with
        // the same id in later folders.
        if (entry->flag("Hidden") || entry->raw("Type") != std::optional<std::string_view>("Application"))
            return;
        const std::optional<std::string> exec = entry->text("Exec");
        // An application without an Exec line has no program to look for, and this is not logged.
        if (!exec) return;
        auto arguments = exec_arguments(*exec);
        if (!arguments)
            return skipped(__LINE__, arguments.error() == ExecError::UnbalancedQuote
                                         ? "desktop_entry_unbalanced_quote"
                                         : "desktop_entry_bad_exec");
        const std::optional<ExecProgram> named = exec_program(*arguments);
        if (!named) return skipped(__LINE__, "desktop_entry_bad_exec");
        const std::optional<Program> program = locate(folders, files, path, *named);
        if (!program) return skipped(__LINE__, "browser_program_missing");

        // Falls back to the id without its suffix, "a-b" for "a-b.desktop". The subtraction cannot
        // wrap, since walk passes only ids longer than the suffix.
        const std::string name =
            entry->text("Name").value_or(id.substr(0, id.size() - k_desktop_suffix.size()));
        const std::vector<std::string> types = entry->list("MimeType");
        const bool links = std::any_of(k_link_types.begin(), k_link_types.end(), [&](std::string_view type) {
            return std::find(types.begin(), types.end(), type) != types.end();
        });
        // consider_as has the last word on whether this is a browser; an empty answer leaves the
        // entry out without a log line.
        auto browser = consider_as(files, name, program->stem, program->path,
                                   links ? WebLinks::Registered : WebLinks::NotRegistered);
        // The Exec line is stored unexpanded, because command_for fills in its fields once a URL
        // is known.
        if (browser) found.push_back({id, std::move(*browser), *exec, entry->text("Icon"), path});
        return;
    }
};

// The first of the ids that an applications folder holds as an entry that is not hidden.
bool installed(const XdgFolders& folders, const FileSystem& files, const std::string& id) {
    for (const fs::path& base : data_folders(folders)) {
        // "a-b.desktop" may live at a-b.desktop or at a/b.desktop.
        std::vector<fs::path> candidates{base / "applications" / id};
        // Replaces one hyphen at a time: "a-b-c.desktop" is tried as a/b-c.desktop and
        // a-b/c.desktop, after the flat name.
        for (std::size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
            std::string nested = id;
            nested[dash] = '/';
            candidates.push_back(base / "applications" / nested);
        }
        for (const fs::path& candidate : candidates) {
            if (!files.is_file(candidate)) continue;
            // The first file that exists settles the question. If it is unreadable, broken or
            // hidden the answer is no, even when a later folder holds a good entry with this id.
            const std::optional<std::string> text = files.read_text(candidate);
            if (!text) return false;
            auto entry = read_desktop_entry(*text);
            return entry && !entry->flag("Hidden");
        }
    }
    return false;
}

}  // namespace

// Gives nullopt when the user's base folders cannot be determined; everything else has a default
// or may stay empty.
std::optional<XdgFolders> xdg_folders(const platform::EnvironmentLookup& environment) {
    auto base = platform::user_folders(environment);
    if (!base) return std::nullopt;
    XdgFolders folders;
    folders.data_home = base->data_home;
    folders.config_home = base->config_home;
    // These fallbacks are the ones the XDG Base Directory specification names for unset variables.
    folders.data_dirs = absolute_list_or(environment("XDG_DATA_DIRS"), {"/usr/local/share", "/usr/share"});
    folders.config_dirs = absolute_list_or(environment("XDG_CONFIG_DIRS"), {"/etc/xdg"});
    // Has no fallback: without a usable PATH, bare program names are not found and only absolute
    // ones work.
    folders.program_path = absolute_list(environment("PATH"));
    if (auto desktops = environment("XDG_CURRENT_DESKTOP")) {
        std::string_view rest = *desktops;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            // Lowered because the name becomes the start of a file name,
            // "<desktop>-mimeapps.list", in default_handler_ids.
            std::string item = core::ascii_lowered(rest.substr(0, colon));
            // A slash would turn that file name into a path to some other folder, so such items
            // are dropped along with empty ones.
            if (!item.empty() && item.find('/') == std::string::npos)
                folders.desktops.push_back(std::move(item));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return folders;
}

// Matches the whole name exactly; nullopt lets locate go on to its next way of finding a stem.
std::optional<std::string_view> platform_stem(std::string_view program_name) {
    for (const PlatformProgram& row : k_platform_programs) {
        if (row.name == program_name) return row.stem;
    }
    return std::nullopt;
}

// Here nullopt is final: locate rejects an application that is not in this table.
std::optional<std::string_view> flatpak_stem(std::string_view application_id) {
    for (const PlatformProgram& row : k_flatpak_programs) {
        if (row.name == application_id) return row.stem;
    }
    return std::nullopt;
}

// Scans the disk anew on each call. The browsers come out in folder precedence order, with at most
// one for each desktop id.
std::vector<DesktopBrowser> desktop_browsers(const XdgFolders& folders, const FileSystem& files) {
    EntryReader reader{folders, files};
    for (const fs::path& base : data_folders(folders)) reader.walk(base / "applications", "", 0);
    // A member is not moved implicitly on return, so without std::move the whole list would be
    // copied.
    return std::move(reader.found);
}

// Collects candidates in order of precedence without checking that they are installed. Repeats are
// kept, as the caller stops at the first usable id.
std::vector<std::string> default_handler_ids(const XdgFolders& folders, const FileSystem& files,
                                             std::string_view type) {
    std::vector<fs::path> lists;
    const auto add_folder = [&](const fs::path& folder) {
        // Within a folder, the lists of the current desktops come before the general one. With
        // desktop "x" the first two files are x-mimeapps.list and mimeapps.list in the user's
        // configuration folder.
        for (const std::string& desktop : folders.desktops)
            lists.push_back(folder / (desktop + "-mimeapps.list"));
        lists.push_back(folder / "mimeapps.list");
    };
    add_folder(folders.config_home);
    for (const fs::path& folder : folders.config_dirs) add_folder(folder);
    for (const fs::path& base : data_folders(folders)) add_folder(base / "applications");

    std::vector<std::string> ids;
    for (const fs::path& list : lists) {
        if (!files.is_file(list)) continue;
        const std::optional<std::string> text = files.read_text(list);
        if (!text) {
            skipped(__LINE__, "mimeapps_unreadable");
            // One unreadable list does not hide the lists of lower precedence.
            continue;
        }
        for (std::string& id : default_applications(*text, type)) ids.push_back(std::move(id));
    }
    return ids;
}

// Several entries may lead to the same browser, so the scan result goes through dedupe_browsers
// before it is returned.
std::vector<DetectedBrowser> DesktopEntryBrowserSource::installed_browsers() const {
    std::vector<DetectedBrowser> browsers;
    for (DesktopBrowser& found : desktop_browsers(m_folders, *m_files))
        browsers.push_back(std::move(found.browser));
    return dedupe_browsers(std::move(browsers));
}

// Builds the command that opens the URL from the browser's own Exec line. The first entry whose
// program has this path decides: if its command cannot be built, later entries are not tried.
std::optional<UrlCommand> DesktopEntryCommands::command_for(const fs::path& program, std::string_view url) const {
    for (const DesktopBrowser& found : desktop_browsers(m_folders, *m_files)) {
        if (!found.browser.program || !paths_equal(*found.browser.program, program)) continue;
        auto command = exec_command(found.exec, ExecFields{.url = std::string(url),
                                                           .icon = found.icon,
                                                           .name = found.browser.name,
                                                           .entry_path = found.entry.native()});
        if (!command) return std::nullopt;
        // Looks up the first word of the command, not the program passed in. For an entry that
        // goes through env or flatpak the launcher has to be started, with the rest as its
        // arguments.
        const std::optional<fs::path> first = find_program(m_folders, *m_files, command->front());
        if (!first) return std::nullopt;
        UrlCommand out{first->native(), {}};
        out.args.assign(command->begin() + 1, command->end());
        return out;
    }
    return std::nullopt;
}

// Finds the chosen entry first, then its program, then the detected browser with that program. A
// break in this chain gives the default-constructed answer.
DefaultBrowser DesktopEntryDefaultBrowser::default_browser() const {
    std::optional<std::string> chosen;
    for (const std::string_view type : k_link_types) {
        for (const std::string& id : default_handler_ids(m_folders, *m_files, type)) {
            // Lists may still name entries that have since been removed or hidden; those are
            // passed over in favour of the next id.
            if (installed(m_folders, *m_files, id)) {
                chosen = id;
                break;
            }
        }
        if (chosen) break;
    }
    if (!chosen) return {};
    std::optional<fs::path> program;
    for (const DesktopBrowser& found : desktop_browsers(m_folders, *m_files)) {
        // Desktop ids are unique within a scan, so at most one entry matches and the loop needs no
        // early exit. An installed handler that was not accepted as a browser leaves program
        // empty.
        if (found.desktop_id == *chosen) program = found.browser.program;
    }
    if (!program) return {};
    // Matching by program path gives the id under which the browser list knows this browser, even
    // if the list took it from another entry.
    const std::vector<DetectedBrowser> browsers = m_browsers->installed_browsers();
    const auto match = std::find_if(browsers.begin(), browsers.end(), [&](const DetectedBrowser& browser) {
        return browser.program && paths_equal(*browser.program, *program);
    });
    if (match == browsers.end()) return {};
    if (match->id.starts_with(k_other_id_prefix))
        return {DefaultBrowserKind::Unlisted, match->id, match->engine};
    return {DefaultBrowserKind::Listed, match->id, BrowserEngine::Gecko};
}

}  // namespace tamsel::shell
