// The registry scan, the default-browser lookup and the list operations over their results.
#include "tamsel/shell/discovery.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "tamsel/core/ascii.hpp"
#include "tamsel/core/utf8.hpp"

namespace tamsel::shell {
namespace {

constexpr std::string_view k_open_command = "\\shell\\open\\command";
constexpr std::string_view k_url_associations = "\\Capabilities\\URLAssociations";
constexpr std::array<std::string_view, 2> k_link_schemes{"https", "http"};

std::string path_text(const std::filesystem::path& path) { return core::replace_invalid_utf8(path.native()); }

bool blank(const std::optional<std::string>& text) { return !text || core::trim_white_space(*text).empty(); }

std::string key_path(std::string_view parent, std::string_view child) {
    return fmt::format("{}\\{}", parent, child);
}

// The program of a Start menu client's open command, when it has one.
std::optional<std::string> client_program(const RegistryReader& registry, Hive hive,
                                          std::string_view client) {
    const std::optional<std::string> command =
        registry.default_value(hive, fmt::format("{}{}", client, k_open_command));
    if (!command) return std::nullopt;
    return program_from_command(*command);
}

template <class Visit>
void for_each_client(const RegistryReader& registry, Visit visit) {
    for (const Hive hive : k_discovery_hives) {
        for (const std::string_view root : k_start_menu_roots) {
            for (const std::string& subkey : registry.subkey_names(hive, root))
                visit(hive, key_path(root, subkey), subkey);
        }
    }
}

bool takes_web_links(const RegistryReader& registry, Hive hive, std::string_view client) {
    const std::string associations = fmt::format("{}{}", client, k_url_associations);
    for (const std::string_view scheme : k_link_schemes) {
        if (!blank(registry.string_value(hive, associations, scheme))) return true;
    }
    return false;
}

}  // namespace

std::optional<DetectedBrowser> consider(const FileSystem& files, std::string_view name,
                                        const std::filesystem::path& program, WebLinks links) {
    return consider_as(files, name, program_stem(program), program, links);
}

std::optional<DetectedBrowser> consider_as(const FileSystem& files, std::string_view name,
                                           std::string_view stem, const std::filesystem::path& program,
                                           WebLinks links) {
    if (!files.is_file(program)) return std::nullopt;
    const auto known = std::find_if(k_known_programs.begin(), k_known_programs.end(),
                                    [&](const KnownProgram& row) { return row.stem == stem; });
    if (known != k_known_programs.end()) {
        const std::vector<std::string> words = name_words(name);
        if (std::find(words.begin(), words.end(), known->brand) != words.end())
            return DetectedBrowser{edition_id(stem, name), std::string(name), program, known->engine};
    }
    if (links != WebLinks::Registered) return std::nullopt;
    const std::optional<BrowserEngine> engine = engine_from_files(files, program);
    if (!engine) return std::nullopt;
    return DetectedBrowser{other_id(program), std::string(name), program, *engine};
}

std::vector<DetectedBrowser> RegistryBrowserSource::installed_browsers() const {
    std::vector<DetectedBrowser> candidates;
    const auto add = [&](std::string_view name, const std::string& program, WebLinks links) {
        if (auto browser = consider(*m_files, name, program, links))
            candidates.push_back(std::move(*browser));
    };
    for (const Hive hive : k_discovery_hives) {
        for (const std::string_view root : k_start_menu_roots) {
            for (const std::string& subkey : m_registry->subkey_names(hive, root)) {
                const std::string client = key_path(root, subkey);
                const std::string name = m_registry->default_value(hive, client).value_or(subkey);
                const std::optional<std::string> program = client_program(*m_registry, hive, client);
                if (!program) continue;
                const WebLinks links = takes_web_links(*m_registry, hive, client) ? WebLinks::Registered
                                                                                  : WebLinks::NotRegistered;
                add(name, *program, links);
            }
        }
        for (const AppPathEntry& entry : k_app_path_programs) {
            const std::optional<std::string> value =
                m_registry->default_value(hive, key_path(k_app_paths_key, entry.program));
            if (!value) continue;
            const std::optional<std::string> program = program_from_command(*value);
            if (!program) continue;
            add(entry.name, *program, WebLinks::NotRegistered);
        }
    }
    return dedupe_browsers(std::move(candidates));
}

std::vector<DetectedBrowser> retain_unless_safari(std::vector<DetectedBrowser> browsers,
                                                  SafariListing listing) {
    if (listing == SafariListing::Shown) return browsers;
    std::erase_if(browsers,
                  [](const DetectedBrowser& browser) { return browser.engine == BrowserEngine::Safari; });
    return browsers;
}

std::vector<DetectedBrowser> FilteredBrowserSource::installed_browsers() const {
    return retain_unless_safari(m_source->installed_browsers(), m_listing);
}

std::vector<DetectedBrowser> FixedBrowserSource::installed_browsers() const {
    return dedupe_browsers(m_browsers);
}

std::vector<std::string> registered_prog_ids(const RegistryReader& registry, const DetectedBrowser& browser) {
    std::vector<std::string> ids;
    if (!browser.program) return ids;
    const std::string target = core::unicode_lowered(path_text(*browser.program));
    for_each_client(registry, [&](Hive hive, const std::string& client, const std::string&) {
        const std::optional<std::string> program = client_program(registry, hive, client);
        if (!program || core::unicode_lowered(*program) != target) return;
        const std::string associations = fmt::format("{}{}", client, k_url_associations);
        for (const std::string_view scheme : k_link_schemes) {
            if (auto id = registry.string_value(hive, associations, scheme)) ids.push_back(std::move(*id));
        }
    });
    return ids;
}

DefaultBrowser RegistryDefaultBrowser::default_browser() const {
    std::optional<std::string> prog_id;
    for (const std::string_view scheme : k_link_schemes) {
        for (const std::string_view choice : {"UserChoiceLatest\\ProgId", "UserChoice"}) {
            const std::string key = fmt::format(
                "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\{}\\{}", scheme, choice);
            std::optional<std::string> value = m_registry->string_value(Hive::CurrentUser, key, "ProgId");
            if (!blank(value)) {
                prog_id = std::move(value);
                break;
            }
        }
        if (prog_id) break;
    }
    if (!prog_id) return {};

    std::optional<std::string> default_program;
    const std::string command_key = fmt::format("Software\\Classes\\{}{}", *prog_id, k_open_command);
    for (const Hive hive : k_discovery_hives) {
        if (const std::optional<std::string> command = m_registry->default_value(hive, command_key)) {
            default_program = program_from_command(*command);
            break;
        }
    }

    const std::vector<DetectedBrowser> browsers = m_browsers->installed_browsers();
    const DetectedBrowser* match = nullptr;
    for (const DetectedBrowser& browser : browsers) {
        const std::vector<std::string> ids = registered_prog_ids(*m_registry, browser);
        if (std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
                return core::equals_ignoring_ascii_case(id, *prog_id);
            })) {
            match = &browser;
            break;
        }
    }
    if (match == nullptr && default_program) {
        const std::string wanted = program_key(*default_program);
        const auto found =
            std::find_if(browsers.begin(), browsers.end(), [&](const DetectedBrowser& browser) {
                return browser.program && program_key(*browser.program) == wanted;
            });
        if (found != browsers.end()) match = &*found;
    }
    if (match == nullptr) return {};
    if (match->id.starts_with(k_other_id_prefix))
        return {DefaultBrowserKind::Unlisted, match->id, match->engine};
    return {DefaultBrowserKind::Listed, match->id, BrowserEngine::Gecko};
}

std::vector<DetectedBrowser> dedupe_browsers(std::vector<DetectedBrowser> browsers) {
    struct Keyed {
        std::string name;
        DetectedBrowser* browser;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(browsers.size());
    for (DetectedBrowser& browser : browsers)
        keyed.push_back({core::unicode_lowered(browser.name), &browser});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.name != b.name) return a.name < b.name;
        return a.browser->id < b.browser->id;
    });
    std::vector<DetectedBrowser> kept;
    kept.reserve(browsers.size());
    for (const Keyed& entry : keyed) {
        DetectedBrowser& browser = *entry.browser;
        const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const DetectedBrowser& other) {
            return other.id == browser.id ||
                   (browser.program && other.program && paths_equal(*browser.program, *other.program));
        });
        if (!repeated) kept.push_back(std::move(browser));
    }
    return kept;
}

bool browser_lists_equal(const std::vector<DetectedBrowser>& a, const std::vector<DetectedBrowser>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const DetectedBrowser& x, const DetectedBrowser& y) {
                          if (x.id != y.id || x.name != y.name || x.engine != y.engine) return false;
                          if (x.program.has_value() != y.program.has_value()) return false;
                          return !x.program || paths_equal(*x.program, *y.program);
                      });
}

}  // namespace tamsel::shell
