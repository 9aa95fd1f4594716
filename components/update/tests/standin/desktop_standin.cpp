// Plays tamsel-desktop for the full update cycle test: holds the instance lock, runs the update
// engine as the program's start would, and quits when the engine asks (after a hand-off), when a
// file "stop" appears beside it, or on SIGTERM. Beside it:
//   standin.conf   lines "name value": base_url, ca_file, key (base64), data, lock, mode
//   version        its version text
// It writes there "status" (the engine's published status) and "live" (this run's events so far),
// each replaced whole, and appends each run's events to "events.log" as "<version> <message>",
// ending with "<version> exit <why>".

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/platform/instance_lock.hpp"
#include "tamsel/platform/process.hpp"
#include "tamsel/update/cycle.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tamsel;

std::atomic<bool> g_terminated = false;

std::map<std::string, std::string> read_conf(const fs::path& path) {
    std::map<std::string, std::string> conf;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) conf[line.substr(0, space)] = line.substr(space + 1);
    }
    return conf;
}

std::string event_lines(const std::string& version, const std::vector<observe::Record>& records) {
    std::string text;
    for (const observe::Record& record : records) text += version + " " + record.msg + "\n";
    return text;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

void append(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write per run keeps the runs' lines apart.
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

}  // namespace

int main() {
    std::signal(SIGTERM, [](int) { g_terminated = true; });
    auto self = platform::current_program_path();
    if (!self) return 10;
    const fs::path here = self->parent_path();
    auto conf = read_conf(here / "standin.conf");
    auto version_text = platform::read_whole_file(here / "version");
    if (!version_text) return 11;
    const std::string version_word = trimmed(*version_text);
    const std::optional<update::Version> version = update::parse_version(version_word);
    const std::optional<update::TrustedKey> key = update::parse_trusted_key(conf["key"]);
    const std::optional<update::UpdateMode> mode = core::parse_word<update::UpdateMode>(conf["mode"]);
    if (!version || !key || !mode) return 12;

    auto lock = platform::acquire_instance_lock(conf["lock"], platform::process_environment());
    if (!lock || lock.value().state != platform::LockState::Acquired) return 13;

    observe::CaptureSink events;
    const fs::path data = conf["data"];
    const update::ReleaseConfig config{
        .base_url = conf["base_url"], .keys = {*key}, .ca_file = conf["ca_file"]};
    auto handle = update::start_update_engine_with(
        update::EngineSite{.data_folder = data, .mode = *mode, .registration = nullptr}, config, *version,
        platform::system_clock(), update::system_random_source(),
        update::applier_for(data / update::kUpdatesFolderName, conf["lock"]));
    if (!handle) return 14;

    std::string why = "timeout";
    std::string shown;
    std::optional<std::size_t> events_shown;
    // Never outlives a test that lost track of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
        if (handle->take_exit_request()) {
            why = "update";
            break;
        }
        std::error_code ignored;
        if (fs::remove(here / "stop", ignored)) {
            why = "stop";
            break;
        }
        if (g_terminated) {
            why = "signal";
            break;
        }
        const update::UpdateStatus status = handle->status().status;
        const std::string text = std::string(core::word(status.kind)) + " " + status.version;
        if (text != shown && platform::replace_file_atomically(here / "status", text)) shown = text;
        const std::vector<observe::Record> records = events.records();
        if (records.size() != events_shown &&
            platform::replace_file_atomically(here / "live", event_lines(version_word, records)))
            events_shown = records.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    handle.reset();

    append(here / "events.log",
           event_lines(version_word, events.records()) + version_word + " exit " + why + "\n");
    return 0;
}
