#pragma once
// Opening things outside the program: a folder in the file manager (the log folder) and a web
// address in a particular browser (the add-on store, the local connect page, the download page).
// The App controller holds a Launcher; a preview run puts a RecordingLauncher in its place.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/platform/process.hpp"

namespace tamsel::shell {

// Callable from any thread. A failure's error is the path text to show or log.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual Result<void, std::string> open_folder(const std::filesystem::path& folder) = 0;
    // `program` is a browser's executable as discovery found it.
    virtual Result<void, std::string> open_in_browser(const std::filesystem::path& program,
                                                      std::string_view url) = 0;
};

// A program and its arguments in order.
struct UrlCommand {
    std::string program;
    std::vector<std::string> args{};

    bool operator==(const UrlCommand&) const = default;
};

// An application bundle (extension exactly "app") opens through `open -a <bundle> <url>`; any
// other program gets the URL as its only argument.
UrlCommand open_url_command(const std::filesystem::path& program, std::string_view url);

// How a particular browser program is started for an address, where the desktop says so (a
// desktop entry's Exec line); none when it does not, and the program gets the address alone.
class BrowserCommands {
public:
    virtual ~BrowserCommands() = default;
    virtual std::optional<UrlCommand> command_for(const std::filesystem::path& program,
                                                  std::string_view url) const = 0;
};

// The process command and its argument builder live with the process start, which the inference
// client uses too.
using platform::command_add_args;
using platform::ProcessCommand;

// The path with "." dropped and ".." taking away the name before it, without looking at the disk.
// A ".." with no name before it (at the start, after the root or after another kept "..") stays.
std::filesystem::path normalize_lexically(const std::filesystem::path& path);

// The file manager's opener, by absolute path: a program planted on the search path never answers.
inline constexpr std::string_view k_xdg_open = "/usr/bin/xdg-open";

// Starts the folder opener or the browser detached, with null streams, and does not wait. A start
// that fails raises `app.step_failed` (step "open_folder" or "open_in_browser") and returns the
// caller's path as text, not the normalised one.
class SystemLauncher final : public Launcher {
public:
    explicit SystemLauncher(std::filesystem::path folder_opener = std::filesystem::path(k_xdg_open),
                            std::shared_ptr<const BrowserCommands> commands = nullptr)
        : m_folder_opener(std::move(folder_opener)), m_commands(std::move(commands)) {}

    Result<void, std::string> open_folder(const std::filesystem::path& folder) override;
    Result<void, std::string> open_in_browser(const std::filesystem::path& program,
                                              std::string_view url) override;

private:
    std::filesystem::path m_folder_opener;
    std::shared_ptr<const BrowserCommands> m_commands;
};

struct OpenFolderCall {
    std::filesystem::path folder;

    bool operator==(const OpenFolderCall&) const = default;
};

struct OpenInBrowserCall {
    std::filesystem::path program;
    std::string url;

    bool operator==(const OpenInBrowserCall&) const = default;
};

using LaunchCall = std::variant<OpenFolderCall, OpenInBrowserCall>;

// Keeps every request in call order. A failing one records nothing and answers each request with
// the same error text as the real launcher.
class RecordingLauncher final : public Launcher {
public:
    // A launcher whose every request fails.
    static std::shared_ptr<RecordingLauncher> failing();

    Result<void, std::string> open_folder(const std::filesystem::path& folder) override;
    Result<void, std::string> open_in_browser(const std::filesystem::path& program,
                                              std::string_view url) override;
    Result<void, std::string> record(LaunchCall call);

    std::vector<LaunchCall> calls() const;

private:
    mutable std::mutex m_mutex;
    std::vector<LaunchCall> m_calls;
    bool m_failing = false;  // set before the launcher is shared, then only read
};

}  // namespace tamsel::shell
