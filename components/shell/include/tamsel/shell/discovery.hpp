#pragma once
// Browser discovery: which browsers on this computer can take the add-on, by name, program and
// engine, each with a stable id, and which of them the user picked as the default for web links.
// Everything is read through the registry and file-system ports, afresh on every call; nothing
// here fails outward: what cannot be read only drops that candidate.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/words.hpp"
#include "tamsel/shell/ports.hpp"

namespace tamsel::shell {

// The numbers are those of the browser family the add-on reports.
enum class BrowserEngine : std::uint8_t {
    Gecko = 0,
    Chromium = 1,
    Safari = 2,  // never found here; preview data only
};
constexpr auto enum_words(core::WordsOf<BrowserEngine>) {
    return core::word_table<BrowserEngine>("gecko", "chromium", "safari");
}

struct DetectedBrowser {
    std::string id;                                  // stable; "other-..." when recognised by its engine only
    std::string name;                                // as the registry gives it
    std::optional<std::filesystem::path> program{};  // always set by discovery
    BrowserEngine engine = BrowserEngine::Gecko;

    bool operator==(const DetectedBrowser&) const = default;
};

inline constexpr std::string_view k_other_id_prefix = "other-";

enum class DefaultBrowserKind : std::uint8_t {
    Listed = 0,     // a discovered browser with its own id
    Unlisted = 1,   // a discovered "other-" browser: its id and engine
    NoDefault = 2,  // nothing readable, or no discovered browser matches
};

struct DefaultBrowser {
    DefaultBrowserKind kind = DefaultBrowserKind::NoDefault;
    std::string id{};
    BrowserEngine engine = BrowserEngine::Gecko;  // Unlisted only

    bool operator==(const DefaultBrowser&) const = default;
};

struct KnownProgram {
    std::string_view stem;
    std::string_view brand;  // a whole word the display name must hold
    BrowserEngine engine;
};

inline constexpr std::array<KnownProgram, 15> k_known_programs{{
    {"chrome", "chrome", BrowserEngine::Chromium},
    {"msedge", "edge", BrowserEngine::Chromium},
    {"brave", "brave", BrowserEngine::Chromium},
    {"vivaldi", "vivaldi", BrowserEngine::Chromium},
    {"opera", "opera", BrowserEngine::Chromium},
    {"chromium", "chromium", BrowserEngine::Chromium},
    {"thorium", "thorium", BrowserEngine::Chromium},
    {"yandex", "yandex", BrowserEngine::Chromium},
    {"iron", "iron", BrowserEngine::Chromium},
    {"firefox", "firefox", BrowserEngine::Gecko},
    {"zen", "zen", BrowserEngine::Gecko},
    {"librewolf", "librewolf", BrowserEngine::Gecko},
    {"waterfox", "waterfox", BrowserEngine::Gecko},
    {"floorp", "floorp", BrowserEngine::Gecko},
    {"mullvadbrowser", "mullvad", BrowserEngine::Gecko},
}};

struct AppPathEntry {
    std::string_view program;
    std::string_view name;
};

inline constexpr std::array<AppPathEntry, 8> k_app_path_programs{{
    {"chrome.exe", "Google Chrome"},
    {"msedge.exe", "Microsoft Edge"},
    {"brave.exe", "Brave"},
    {"vivaldi.exe", "Vivaldi"},
    {"opera.exe", "Opera"},
    {"firefox.exe", "Firefox"},
    {"zen.exe", "Zen Browser"},
    {"librewolf.exe", "LibreWolf"},
}};

// In order of precedence; the phrase outranks them all.
inline constexpr std::array<std::string_view, 6> k_edition_words{"nightly", "canary", "beta",
                                                                 "esr",     "dev",    "gx"};
inline constexpr std::string_view k_developer_edition = "developer edition";

inline constexpr std::array<Hive, 2> k_discovery_hives{Hive::CurrentUser, Hive::LocalMachine};
inline constexpr std::array<std::string_view, 2> k_start_menu_roots{
    "Software\\Clients\\StartMenuInternet", "Software\\WOW6432Node\\Clients\\StartMenuInternet"};
inline constexpr std::string_view k_app_paths_key = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";

// Gecko 142 is the first the add-on runs in.
inline constexpr std::uint32_t k_oldest_unsupported_gecko = 141;

// Shared handles, callable from any thread.
class BrowserSource {
public:
    virtual ~BrowserSource() = default;
    virtual std::vector<DetectedBrowser> installed_browsers() const = 0;
};

// The Start menu internet clients of both hives and both roots, and the application paths of the
// well-known browsers, each program checked on disk.
class RegistryBrowserSource final : public BrowserSource {
public:
    RegistryBrowserSource(std::shared_ptr<const RegistryReader> registry,
                          std::shared_ptr<const FileSystem> files)
        : m_registry(std::move(registry)), m_files(std::move(files)) {}
    std::vector<DetectedBrowser> installed_browsers() const override;

private:
    std::shared_ptr<const RegistryReader> m_registry;
    std::shared_ptr<const FileSystem> m_files;
};

enum class SafariListing : std::uint8_t { Hidden = 0, Shown = 1 };

// The list without Safari entries unless they are shown.
std::vector<DetectedBrowser> retain_unless_safari(std::vector<DetectedBrowser> browsers,
                                                  SafariListing listing);

class FilteredBrowserSource final : public BrowserSource {
public:
    FilteredBrowserSource(std::shared_ptr<const BrowserSource> source, SafariListing listing)
        : m_source(std::move(source)), m_listing(listing) {}
    std::vector<DetectedBrowser> installed_browsers() const override;

private:
    std::shared_ptr<const BrowserSource> m_source;
    SafariListing m_listing;
};

// The preview's fixed list, deduplicated like a scan.
class FixedBrowserSource final : public BrowserSource {
public:
    explicit FixedBrowserSource(std::vector<DetectedBrowser> browsers) : m_browsers(std::move(browsers)) {}
    std::vector<DetectedBrowser> installed_browsers() const override;

private:
    std::vector<DetectedBrowser> m_browsers;
};

class DefaultBrowserSource {
public:
    virtual ~DefaultBrowserSource() = default;
    virtual DefaultBrowser default_browser() const = 0;
};

// A fixed answer: the preview's pinned default browser, or no default at all.
class FixedDefaultBrowser final : public DefaultBrowserSource {
public:
    explicit FixedDefaultBrowser(DefaultBrowser answer = {}) : m_answer(std::move(answer)) {}
    DefaultBrowser default_browser() const override { return m_answer; }

private:
    DefaultBrowser m_answer;
};

// The user's choice for https (then http) links, matched by ProgId, else by program path.
class RegistryDefaultBrowser final : public DefaultBrowserSource {
public:
    RegistryDefaultBrowser(std::shared_ptr<const RegistryReader> registry,
                           std::shared_ptr<const BrowserSource> browsers)
        : m_registry(std::move(registry)), m_browsers(std::move(browsers)) {}
    DefaultBrowser default_browser() const override;

private:
    std::shared_ptr<const RegistryReader> m_registry;
    std::shared_ptr<const BrowserSource> m_browsers;
};

enum class WebLinks : std::uint8_t { NotRegistered = 0, Registered = 1 };

// One candidate: kept as a known program when its stem and brand word agree, as an "other-"
// browser when it takes web links and its folder shows an engine, else dropped (none).
std::optional<DetectedBrowser> consider(const FileSystem& files, std::string_view name,
                                        const std::filesystem::path& program, WebLinks links);
// The same with the known table's stem given, for platforms whose program names differ from it.
std::optional<DetectedBrowser> consider_as(const FileSystem& files, std::string_view name,
                                           std::string_view stem, const std::filesystem::path& program,
                                           WebLinks links);

// The program's file name, lower-cased, without one trailing ".exe".
std::string program_stem(const std::filesystem::path& program);
// The lower-cased text split at every character that is neither a letter nor a digit.
std::vector<std::string> name_words(std::string_view name);
std::string edition_id(std::string_view stem, std::string_view name);
// "other-", the stem with non-alphanumerics as "-", "-" and 8 hex digits of the program key's SHA-256.
std::string other_id(const std::filesystem::path& program);
// The program a shell command runs: a quoted path, an unquoted one through ".exe", or the first word.
std::optional<std::string> program_from_command(std::string_view command);
// Gecko (142 or later) or Chromium, by the marker files in the program's folder.
std::optional<BrowserEngine> engine_from_files(const FileSystem& files, const std::filesystem::path& program);
// The leading number of the first readable `milestone` line of a platform.ini text.
std::optional<std::uint32_t> platform_milestone(std::string_view text);

// The ProgIds that the Start menu clients running this browser's program registered, https first.
std::vector<std::string> registered_prog_ids(const RegistryReader& registry, const DetectedBrowser& browser);

// The path as text with "/" as "\" and lower-cased, for comparing program paths.
std::string program_key(const std::filesystem::path& path);
// Equal as paths: component by component, exactly, with repeated separators and "." components
// inside the path not counting.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

// Ordered by lower-cased display name then id, without a repeated id or (both having one) program.
std::vector<DetectedBrowser> dedupe_browsers(std::vector<DetectedBrowser> browsers);

// The same browsers in the same order, programs compared as paths.
bool browser_lists_equal(const std::vector<DetectedBrowser>& a, const std::vector<DetectedBrowser>& b);

}  // namespace tamsel::shell
