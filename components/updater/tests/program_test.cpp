// tamsel-updater as a real process, with the fake msiexec first on PATH.
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "tamsel/observe/record_json.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel/updater/job.hpp"
#include "tamsel_build_paths.hpp"
#include "updater_fixture.hpp"

namespace tamsel::updater {
namespace {

using namespace test;

// Turns the JSON Lines log into "event message" strings, in file order. EXPECT_TRUE does not end
// the test, so a line that fails to parse is shown with its text and dropped while the later ones
// are still collected. A file that cannot be opened reads as empty and gives an empty list.
std::vector<std::string> events_in(const fs::path& jsonl) {
    std::vector<std::string> out;
    std::istringstream lines(read_file(jsonl));
    for (std::string line; std::getline(lines, line);) {
        auto record = observe::parse_record(line);
        EXPECT_TRUE(record.has_value()) << line;
        if (record) out.push_back(record.value().event + " " + record.value().msg);
    }
    return out;
}

// Lowercase hex, padded to two digits per byte, so byte 0x0a becomes "0a" and the result is always
// 64 characters long.
std::string sha256_hex(const std::string& bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    std::string out;
    for (const unsigned char b : digest) out += fmt::format("{:02x}", b);
    return out;
}

// Members are built in declaration order, so temp must stay first: the paths and two of the
// variables are derived from it. Destruction runs in reverse, restoring the environment before
// temp goes. The updates folder is only named here; each test that needs it creates it.
class UpdaterProgram : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    fs::path updates = temp.path() / "updates";
    fs::path job_path = updates / "apply.json";
    ScopedEnv runtime{"XDG_RUNTIME_DIR", temp.path().string()};
    ScopedEnv script{"TAMSEL_FAKE_MSIEXEC_SCRIPT", (temp.path() / "script").string()};
    // Replaces the inherited PATH entirely, so a program looked up by name is found in the fake
    // folder before the system ones.
    ScopedEnv path{"PATH", std::string(TAMSEL_FAKE_BIN) + ":/usr/bin:/bin"};

    // Yields -1 when the program could not be started or left no exit code, so expecting 1 also
    // tells an orderly refusal from a crash.
    int run(std::vector<std::string> args) { return run_to_end(TAMSEL_UPDATER_PROGRAM, std::move(args)); }
};

TEST_F(UpdaterProgram, WithoutAJobPathItDoesNothing) {
    ScopedCwd cwd(temp.path());
    // The flag must be a word of its own, in lower case and followed by a value: the joined form,
    // a trailing flag and the upper-case spelling all end with 1.
    const std::vector<std::vector<std::string>> lines = {
        {}, {"--job"}, {"--job=apply.json"}, {"-j", "x", "--job"}, {"--JOB", "apply.json"}};
    for (const auto& args : lines) {
        SCOPED_TRACE(fmt::format("{} words", args.size()));
        EXPECT_EQ(run(args), 1);
    }
    // The temporary folder is both the working folder and the runtime folder, so a log, lock or
    // result left in either place would be counted here.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 0);
}

TEST_F(UpdaterProgram, ABadJobIsKeptAndReported) {
    const std::string good_tail = R"("launch":"/d","lock_target":"n","log":"/l"})";
    // Splices the size in as raw JSON, so a case can supply any token: -1, 1.5 or the quoted "7".
    const auto with_size = [&](std::string_view size) {
        return R"({"version":"1","method":{"kind":"msi","installer":"i","sha256":"s","size":)" +
               std::string(size) + R"(,"install_folder":"f"},)" + good_tail;
    };
    const struct {
        std::string name;
        // No value means that no job file is written at all, unlike a file with bad content.
        std::optional<std::string> text;
    } jobs[] = {
        {"missing", std::nullopt},
        {"not JSON", "apply"},
        {"size -1", with_size("-1")},
        {"size 1.5", with_size("1.5")},
        {"size quoted", with_size("\"7\"")},
        {"duplicate key", R"({"version":"1","version":"1",)" + good_tail},
        {"zip", R"({"version":"1","method":{"kind":"zip"},)" + good_tail},
        {"null flag",
         R"({"version":"1","login_item_was_enabled":null,"method":{"kind":"swap","installed":"a",)"
         R"("staged":"b","backup":"c"},)" +
             good_tail},
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.name);
        // Starts each case with an empty folder; the log of the case before would otherwise upset
        // the count of exactly one event.
        fs::remove_all(updates);
        fs::create_directories(updates);
        if (job.text) write_file(job_path, *job.text);
        EXPECT_EQ(run({"--job", job_path.string()}), 1);
        // An unreadable job stays on disk, whereas a job that was read is removed even when its
        // installer is rejected.
        EXPECT_EQ(fs::exists(job_path), job.text.has_value());
        EXPECT_FALSE(fs::exists(updates / "result.json"));
        const auto events = events_in(updates / "tamsel-updater.jsonl");
        // Must be the fatal form, since the next check indexes the first event.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].starts_with("app.step_failed read_job failed: \"io/")) << events[0];
        EXPECT_TRUE(fs::exists(updates / "tamsel-updater.log"));
    }
}

TEST_F(UpdaterProgram, InstallsRelaunchesAndLeavesTheResult) {
    // The package: a program folder holding a desktop stand-in that reports where it was started.
    const fs::path contents = temp.path() / "contents";
    fs::create_directories(contents);
    fs::copy_file(TAMSEL_TEST_HELPER, contents / desktop_file_name());
    const fs::path package = updates / "Tamsel 0.1.3.msi";
    fs::create_directories(updates);
    ASSERT_EQ(run_to_end("/usr/bin/tar", {"-cf", package.string(), "-C", contents.string(), "."}), 0);
    // Read only after packing, because the job's hash and size must both describe the finished
    // file.
    const std::string bytes = read_file(package);
    const fs::path install = temp.path() / "Program Files" / "Tamsel";
    write_file(temp.path() / "script", "0 install\n");
    const Job job{"0.1.3",
                  MsiMethod{package.string(), sha256_hex(bytes), bytes.size(), install.string()},
                  (install / desktop_file_name()).string(),
                  "app.tamsel.desktop",
                  (updates / "msiexec.log").string(),
                  true};
    ASSERT_TRUE(write_job(job, updates).has_value());
    // A result from an earlier run, which the updater has to replace as a whole.
    write_file(updates / "result.json", "old");

    // Unknown words are skipped, and the first --job wins over the later one naming "other".
    EXPECT_EQ(run({"--unknown", "--job", job_path.string(), "--job", "other"}), 0);

    EXPECT_EQ(read_file(updates / "result.json"),
              "{\n  \"version\": \"0.1.3\",\n  \"status\": \"installed\",\n  \"exit_code\": 0,\n"
              "  \"backup\": null,\n  \"login_item_was_enabled\": true\n}");
    EXPECT_FALSE(fs::exists(job_path));
    EXPECT_FALSE(fs::exists(updates / "result.tmp"));
    // The relaunched program is a separate process and may still be starting when the updater has
    // ended, so its file is waited for.
    ASSERT_TRUE(wait_for_file(install / "launched-from"));
    EXPECT_EQ(read_file(install / "launched-from"), install.string());
    EXPECT_NE(read_file(updates / "msiexec.log").find("exit 0, install"), std::string::npos);
    // Compares the whole list, so an extra, missing or reordered step fails: lock, verify,
    // install, launch. The logged command shows placeholders in place of the real paths.
    EXPECT_EQ(
        events_in(updates / "tamsel-updater.jsonl"),
        (std::vector<std::string>{
            "update.helper_started apply helper started for 0.1.3 method=msi",
            "update.helper_step apply helper step lock ok=true",
            "update.helper_step apply helper step verify ok=true",
            "update.helper_msiexec msiexec /i <installer> INSTALLFOLDER=<folder> /qn /norestart /l*v <log> "
            "ended exit=0x00000000",
            "update.helper_step apply helper step launch ok=true",
            "update.helper_finished apply helper finished: installed",
        }));
}

TEST_F(UpdaterProgram, AJobWithoutAFolderWorksInTheCurrentFolder) {
    fs::create_directories(updates);
    // Entered after the folder is created, since changing to a missing folder throws.
    ScopedCwd cwd(updates);
    // No setup.msi exists in this folder, so the run ends as installer_rejected with a null exit
    // code. Unlike an unreadable job, it still writes a result.
    const Job job{"2.0",
                  MsiMethod{"setup.msi", "x", 1, "app"},
                  "app/tamsel-desktop",
                  "app.tamsel.desktop",
                  "msiexec.log",
                  false};
    ASSERT_TRUE(write_job(job, ".").has_value());
    EXPECT_EQ(run({"--job", "apply.json"}), 1);
    EXPECT_EQ(read_file(updates / "result.json"),
              "{\n  \"version\": \"2.0\",\n  \"status\": \"installer_rejected\",\n  \"exit_code\": null,\n"
              "  \"backup\": null,\n  \"login_item_was_enabled\": false\n}");
    EXPECT_FALSE(fs::exists(updates / "apply.json"));
    const auto events = events_in(updates / "tamsel-updater.jsonl");
    // Calling back() on an empty vector is undefined, so this check has to end the test.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "update.helper_finished apply helper finished: installer_rejected");
}

}  // namespace
}  // namespace tamsel::updater
