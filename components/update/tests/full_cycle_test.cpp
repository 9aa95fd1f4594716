// The whole road of an update with real processes: a desktop stand-in on this engine, the real
// tamsel-updater, and the fake msiexec, which unpacks the package (a tar archive of the new
// program folder) into the install folder.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "feed.hpp"
#include "tamsel/observe/record_json.hpp"
#include "tamsel/platform/child_process.hpp"
#include "tamsel/platform/instance_lock.hpp"
#include "tamsel/update/state.hpp"
#include "tamsel_build_paths.hpp"
#include "updater_fixture.hpp"

namespace tamsel::update {
namespace {

namespace fs = std::filesystem;
using testing::Feed;
using testing::PayloadSpec;
using testing::Signer;
using updater::test::read_file;
using updater::test::run_to_end;
using updater::test::ScopedEnv;
using updater::test::write_file;

constexpr std::string_view kLock = "app.tamsel.desktop.fullcycle";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Waits for something other processes do; the bound only ends a run that hangs.
template <typename Condition>
bool eventually(Condition condition) {
    // 6000 rounds of 10 ms give about a minute before the wait gives up, plus the time the
    // condition itself takes.
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Builds one update scene per test: an install folder at 0.1.2, a signed feed offering 0.1.3, and
// a temp folder for everything the processes write. The tests never look inside the processes.
// They steer them with the `stop` file and the installer script, and judge them by `status`,
// `live`, `events.log`, the updater's log and the saved state.
class FullCycle : public ::testing::Test {
protected:
    FullCycle() {
        fs::create_directories(install);
        // Both folders get the same conf, because the package replaces the program folder and the
        // new version must still find the same feed, key, data folder and lock.
        const std::string conf =
            fmt::format("base_url {}\nca_file {}\nkey {}\ndata {}\nlock {}\nmode automatic\n", feed.origin(),
                        feed.ca_file(), signer.public_key_text(), data.string(), kLock);
        // The program folder as installed, and the package that holds the next one.
        for (const auto& [folder, version] :
             {std::pair{install, "0.1.2"}, std::pair{package_root, "0.1.3"}}) {
            fs::create_directories(folder);
            fs::copy_file(TAMSEL_DESKTOP_STANDIN, folder / "tamsel-desktop");
            fs::copy_file(TAMSEL_UPDATER_PROGRAM, folder / "tamsel-updater");
            // The programs are the same in both folders. This file is what tells 0.1.2 from 0.1.3.
            write_file(folder / "version", version);
            write_file(folder / "standin.conf", conf);
        }
        const fs::path package = temp.path() / "package.tar";
        // With `-C` and `.` the archive holds paths relative to the package root, so unpacking it
        // puts the files straight into the install folder.
        EXPECT_EQ(run_to_end("/usr/bin/tar", {"-cf", package.string(), "-C", package_root.string(), "."}), 0);
        const std::string bytes = read_file(package);
        PayloadSpec spec;
        spec.base_url = feed.origin();
        spec.version = "0.1.3";
        // Digest and size come from the very bytes served below, so the download passes
        // verification unless a test tampers with the job.
        spec.sha256 = testing::sha256_hex(bytes);
        spec.size = bytes.size();
        feed.serve_file("/update/v1/stable.json", signer.envelope(spec.text()));
        // The feed is keyed by path, so the origin is cut off the front of the full URL. This
        // needs `url()` to begin with `origin()`.
        feed.serve_file(spec.url().substr(feed.origin().size()), bytes);
    }

    // The body runs before any member is destroyed, so the temp folder and the changed environment
    // are still there for the lock probe and the stop file.
    ~FullCycle() override {
        // A stand-in the updater started must not outlive the test.
        if (platform::probe_instance_lock(kLock, platform::process_environment()) ==
            platform::LockProbe::Held) {
            write_file(install / "stop", "");
            eventually([&] { return !fs::exists(install / "stop"); });
        }
    }

    // Each line serves one installer run, in order: the exit code, then what to do. "0
    // kill-parent\n0 install\n" kills the updater in the first run and installs in the second.
    // Call it before the first hand-off.
    void set_installer_runs(std::string_view lines) {
        write_file(temp.path() / "script", std::string(lines));
    }

    // Starts the stand-in as the user would and waits for its end.
    void run_desktop_until(std::string_view stop_when_status) {
        platform::SpawnRequest request{{install / "tamsel-desktop", {}},
                                       platform::Stdio::Null,
                                       platform::Stdio::Null,
                                       platform::Stdio::Null};
        auto child = platform::spawn_process(request);
        ASSERT_TRUE(child);
        if (!stop_when_status.empty()) {
            // A status that never comes fails the test but does not return, so the stop file is
            // still written and the child can be waited for.
            EXPECT_TRUE(eventually([&] { return read_file(install / "status") == stop_when_status; }))
                << read_file(install / "status");
            write_file(install / "stop", "");
        }
        auto status = child.value().wait();
        ASSERT_TRUE(status);
        EXPECT_EQ(status.value().exit_code(), 0);
    }

    // How many runs of `version` ended with `why` so far.
    int runs_ended(std::string_view version, std::string_view why) const {
        // The log gathers the lines of all runs and versions, so callers compare counts or the
        // whole list. Only whole lines match.
        const std::vector<std::string> lines = lines_of(read_file(install / "events.log"));
        return static_cast<int>(
            std::count(lines.begin(), lines.end(), fmt::format("{} exit {}", version, why)));
    }

    // Stops the stand-in the updater started once its run has reported `last_event`.
    void stop_relaunched(std::string_view version, std::string_view last_event) {
        // The updater started this process, so the test has no child handle to wait on and follows
        // it through its files. `live` is read instead of `events.log`, where an earlier run could
        // have left the same line.
        const std::string line = fmt::format("{} {}", version, last_event);
        ASSERT_TRUE(eventually([&] {
            const std::vector<std::string> live = lines_of(read_file(install / "live"));
            return std::find(live.begin(), live.end(), line) != live.end();
        })) << read_file(install / "live");
        // Counted before the stop file is written, since an earlier run may have ended the same
        // way. In the test of two failed installs the first 0.1.2 run already left one "exit
        // stop", so the wait is for the count to go from 1 to 2. Counting afterwards could include
        // the new line and wait in vain.
        const int ended = runs_ended(version, "stop");
        write_file(install / "stop", "");
        EXPECT_TRUE(eventually([&] { return runs_ended(version, "stop") > ended; }))
            << read_file(install / "events.log");
    }

    // Keeps just the message of each log record, so the other fields cannot upset a comparison.
    // Lines that do not parse are skipped.
    std::vector<std::string> updater_events() const {
        std::vector<std::string> out;
        for (const std::string& line : lines_of(read_file(updates / "tamsel-updater.jsonl"))) {
            auto record = observe::parse_record(line);
            if (record) out.push_back(record.value().msg);
        }
        return out;
    }

    // What an update leaves in the updates folder that it should not: work copies, installers,
    // partial downloads, job and result.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        // Looks at the top level of the folder only. Names outside the list, such as logs, are
        // allowed to stay.
        for (const auto& entry : fs::directory_iterator(updates)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("tamsel-apply-") || name.ends_with(".msi") || name.ends_with(".part") ||
                name == "apply.json" || name == "result.json")
                names.push_back(name);
        }
        return names;
    }

    Feed feed;
    Signer signer;
    // The paths and environment values below are built from `temp`, so it must stay declared
    // before them.
    platform::testing::TempFolder temp;
    // The space in "Program Files" makes every run carry a path with a space through the hand-off
    // and the installer call.
    fs::path install = temp.path() / "Program Files" / "Tamsel";
    fs::path package_root = temp.path() / "package";
    fs::path data = temp.path() / "data";
    fs::path updates = data / "updates";
    ScopedEnv runtime{"XDG_RUNTIME_DIR", temp.path().string()};
    ScopedEnv script{"TAMSEL_FAKE_MSIEXEC_SCRIPT", (temp.path() / "script").string()};
    // The fake folder comes first, so a lookup through PATH finds the fake msiexec before anything
    // in the system folders.
    ScopedEnv path{"PATH", std::string(TAMSEL_FAKE_BIN) + ":/usr/bin:/bin"};
};

// The first run only stages the update: it checks, downloads and verifies, then is stopped by the
// test. The hand-off belongs to the next start, which logs the second list.
const std::vector<std::string> kFirstRun = {"0.1.2 update check: available", "0.1.2 update 0.1.3 downloaded",
                                            "0.1.2 update 0.1.3 verified", "0.1.2 exit stop"};
const std::vector<std::string> kHandOffRun = {"0.1.2 update 0.1.3 handed to the apply helper",
                                              "0.1.2 exit update"};

std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Three desktop runs make the road: one stages 0.1.3, the next hands it off and quits, and the
// third is 0.1.3 itself, started by the updater.
TEST_F(FullCycle, ReadyHandedOffAtTheRestartInstalledAndReportedByTheNewVersion) {
    set_installer_runs("0 install\n");
    run_desktop_until("ready 0.1.3");
    run_desktop_until("");  // hands off at its start and quits
    stop_relaunched("0.1.3", "update 0.1.3 applied");

    EXPECT_EQ(read_file(install / "version"), "0.1.3");
    EXPECT_EQ(lines_of(read_file(install / "events.log")),
              join({kFirstRun,
                    kHandOffRun,
                    {"0.1.3 apply helper result for 0.1.3: installed msiexec_ran=true exit=0x00000000",
                     "0.1.3 update 0.1.3 applied", "0.1.3 exit stop"}}));
    // The order matters here: the lock and the digest check come before msiexec, and the new
    // version is launched before the helper reports its end.
    EXPECT_EQ(
        updater_events(),
        (std::vector<std::string>{
            "apply helper started for 0.1.3 method=msi", "apply helper step lock ok=true",
            "apply helper step verify ok=true",
            "msiexec /i <installer> INSTALLFOLDER=<folder> /qn /norestart /l*v <log> ended exit=0x00000000",
            "apply helper step launch ok=true", "apply helper finished: installed"}));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(FullCycle, ATamperedJobIsRejectedAndTheOldVersionComesBack) {
    // One line is enough for two attempts, because the rejected one never reaches msiexec.
    set_installer_runs("0 install\n");
    // The first job the updater gets names another digest.
    const std::string real = (install / "tamsel-updater.real").string();
    fs::rename(install / "tamsel-updater", real);
    // The wrapper edits the job file, its second argument, then runs the real updater with the
    // same arguments. A marker file limits the edit to the first call. The sed pattern needs
    // exactly one space after the colon, so a change in how the job is written would leave the
    // digest untouched. Doubled braces are literal ones for fmt.
    write_file(
        install / "tamsel-updater",
        fmt::format(
            "#!/bin/sh\n[ -e \"{0}.tampered\" ] || {{ touch \"{0}.tampered\"; "
            "sed -i 's/\"sha256\": \"[0-9a-f]*\"/\"sha256\": \"{1}\"/' \"$2\"; }}\nexec \"{0}\" \"$@\"\n",
            real, std::string(64, '0')));
    // The script can be started only with its execute bit set.
    fs::permissions(install / "tamsel-updater", fs::perms::owner_all);

    run_desktop_until("ready 0.1.3");
    run_desktop_until("");
    // 0.1.2 comes back, reports the rejection, and hands the same installer off again at its start.
    stop_relaunched("0.1.3", "update 0.1.3 applied");
    // With `msiexec_ran=false` the exit code of zero says nothing about success; the outcome word
    // does.
    EXPECT_EQ(
        lines_of(read_file(install / "events.log")),
        join({kFirstRun,
              kHandOffRun,
              {"0.1.2 apply helper result for 0.1.3: installer_rejected msiexec_ran=false exit=0x00000000",
               "0.1.2 update failed at verify"},
              kHandOffRun,
              {"0.1.3 apply helper result for 0.1.3: installed msiexec_ran=true exit=0x00000000",
               "0.1.3 update 0.1.3 applied", "0.1.3 exit stop"}}));
    EXPECT_EQ(read_state(updates).failed_apply, std::nullopt);
}

// After the first failure 0.1.2 comes back and tries once more at its start. After the second it
// gives up and stays running, which is why the test can stop it there.
TEST_F(FullCycle, TwoFailedInstallsAbandonTheVersion) {
    set_installer_runs("67 skip\n67 skip\n");
    run_desktop_until("ready 0.1.3");
    run_desktop_until("");
    stop_relaunched("0.1.2", "update deferred: gave_up");
    // The script's exit code 67 appears here in hex: 4 * 16 + 3 = 0x43.
    const std::string failed =
        "0.1.2 apply helper result for 0.1.3: msiexec_failed msiexec_ran=true exit=0x00000043";
    EXPECT_EQ(
        lines_of(read_file(install / "events.log")),
        join({kFirstRun,
              kHandOffRun,
              {failed, "0.1.2 update failed at swap"},
              kHandOffRun,
              {failed, "0.1.2 update failed at swap", "0.1.2 update deferred: gave_up", "0.1.2 exit stop"}}));
    EXPECT_EQ(read_file(install / "version"), "0.1.2");
    // The version is remembered by name in the saved state, so the choice to abandon it is not
    // lost when the process ends.
    EXPECT_EQ(read_state(updates).bad_local, std::vector<std::string>{"0.1.3"});
}

// The fake installer kills the updater that started it, so nobody writes a result or relaunches
// the desktop. The test has to start it again itself.
TEST_F(FullCycle, AnUpdaterKilledMidInstallLeavesNoResultAndTheNextStartHandsOffAgain) {
    set_installer_runs("0 kill-parent\n0 install\n");
    run_desktop_until("ready 0.1.3");
    run_desktop_until("");
    // The desktop's exit does not mean the updater is done, so the test waits for the first
    // installer run to show in the log before it looks at the files.
    ASSERT_TRUE(
        eventually([&] { return read_file(updates / "msiexec.log").find("run 1") != std::string::npos; }));
    EXPECT_FALSE(fs::exists(updates / "result.json"));
    EXPECT_TRUE(fs::exists(updates / "tamsel-0.1.3-x64.msi"));

    run_desktop_until("");  // nothing to count; the staged installer goes again
    stop_relaunched("0.1.3", "update 0.1.3 applied");
    // The two hand-off runs stand next to each other with no result line between them, as the
    // killed updater left nothing to report.
    EXPECT_EQ(lines_of(read_file(install / "events.log")),
              join({kFirstRun,
                    kHandOffRun,
                    kHandOffRun,
                    {"0.1.3 apply helper result for 0.1.3: installed msiexec_ran=true exit=0x00000000",
                     "0.1.3 update 0.1.3 applied", "0.1.3 exit stop"}}));
    EXPECT_EQ(read_state(updates).failed_apply, std::nullopt);
}

}  // namespace
}  // namespace tamsel::update
