/*
 * Tests what the next program start makes of the result file an apply helper left behind.
 * apply_job_result reads the file into the state and gives an outcome, which report_apply_outcome
 * then turns into events and follow-up work. The fixture's next_start runs the two in that order
 * and returns the event messages. The state lives in the fixture, so several starts within one
 * test build on each other, as they would across real restarts.
 */
#include "tamsel/update/apply_result.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::update {
namespace {

namespace fs = std::filesystem;
using updater::ApplyStatus;

void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A result document with the given members after the two required ones.
std::string fmt_result(std::string_view version, std::string_view status, std::string_view extra) {
    // The values are pasted in without escaping, so they must be plain text. extra has to begin
    // with its own comma, as in ,"login_item_was_enabled":true.
    return R"({"version":")" + std::string(version) + R"(","status":")" + std::string(status) + "\"" +
           std::string(extra) + "}";
}

std::vector<std::string> messages(const observe::CaptureSink& events) {
    std::vector<std::string> seen;
    for (const observe::Record& record : events.records()) seen.push_back(record.msg);
    return seen;
}

class ApplyJobResultTest : public ::testing::Test {
protected:
    fs::path updates() const { return folder.path() / "updates"; }
    fs::path result_path() const { return updates() / "result.json"; }

    // Writes the result, reads it into the state and reports it; the messages of the events.
    std::vector<std::string> next_start(const std::optional<std::string>& result) {
        // Without a result no file is written, which stands for an ordinary start with no update
        // before it.
        if (result) write_text(result_path(), *result);
        observe::CaptureSink events;
        outcome = apply_job_result(updates(), state);
        report_apply_outcome(outcome, updates(), registration.get());
        // The file must be gone after each start, even when it could not be parsed. Otherwise the
        // same failure would be counted again on the next start.
        EXPECT_FALSE(fs::exists(result_path()));
        return messages(events);
    }

    platform::testing::TempFolder folder;
    State state;
    ApplyOutcome outcome;
    // Shared so that a test can swap in another registration or reset it; next_start then passes a
    // null pointer.
    std::shared_ptr<shell::RecordingStartup> registration = std::make_shared<shell::RecordingStartup>();
};

TEST_F(ApplyJobResultTest, CountsFailuresUntilTheVersionIsAbandoned) {
    struct Step {
        const char* name;
        std::optional<std::string> result;
        std::vector<std::string> events;
        std::optional<FailedApply> failed_apply;
        std::vector<std::string> bad_local;
    };
    // Exit code 1603 is 0x643, which is how the event text shows it.
    const std::string partial = R"({"version":"0.1.3","status":"partial","exit_code":1603,"backup":null})";
    // The steps share one state, so their order matters. The count remembers a single version:
    // 0.1.3 reaches 1, a failure of 0.1.4 replaces it with 1, and the later 0.1.3 starts at 1
    // again instead of reaching 2. A rejected installer abandons its version at once, while other
    // failures need two in a row. Abandoning a version clears the count, and a successful install
    // leaves the abandoned list alone.
    const std::vector<Step> steps = {
        {"no result", std::nullopt, {}, std::nullopt, {}},
        {"corrupt result", R"({"version":"0.1.3","status":"partial")", {}, std::nullopt, {}},
        {"first partial",
         partial,
         {"apply helper result for 0.1.3: partial msiexec_ran=true exit=0x00000643", "update failed at swap"},
         FailedApply{"0.1.3", 1},
         {}},
        {"another version restarts the count",
         R"({"version":"0.1.4","status":"msiexec_failed","exit_code":1})",
         {"apply helper result for 0.1.4: msiexec_failed msiexec_ran=true exit=0x00000001",
          "update failed at swap"},
         FailedApply{"0.1.4", 1},
         {}},
        {"a rejected installer is a verify failure",
         R"({"version":"0.1.4","status":"installer_rejected"})",
         {"apply helper result for 0.1.4: installer_rejected msiexec_ran=false exit=0x00000000",
          "update failed at verify", "update deferred: gave_up"},
         std::nullopt,
         {"0.1.4"}},
        {"partial again after the other version",
         partial,
         {"apply helper result for 0.1.3: partial msiexec_ran=true exit=0x00000643", "update failed at swap"},
         FailedApply{"0.1.3", 1},
         {"0.1.4"}},
        {"second partial in a row",
         partial,
         {"apply helper result for 0.1.3: partial msiexec_ran=true exit=0x00000643", "update failed at swap",
          "update deferred: gave_up"},
         std::nullopt,
         {"0.1.4", "0.1.3"}},
        {"installed clears the count",
         R"({"version":"0.1.5","status":"installed","exit_code":0,"backup":null,"login_item_was_enabled":false})",
         {"apply helper result for 0.1.5: installed msiexec_ran=true exit=0x00000000",
          "update 0.1.5 applied"},
         std::nullopt,
         {"0.1.4", "0.1.3"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(next_start(step.result), step.events);
        EXPECT_EQ(state.failed_apply, step.failed_apply);
        EXPECT_EQ(state.bad_local, step.bad_local);
    }
}

TEST_F(ApplyJobResultTest, AnyTwoFailuresOfOneVersionAbandonIt) {
    for (const char* status : {"lock_timeout", "launch_failed", "swap_failed", "msiexec_missing"}) {
        SCOPED_TRACE(status);
        // Each status starts from a clean state, because the version is already on the abandoned
        // list after the status before it.
        state = State{};
        const std::string result = fmt_result("0.1.3", status, "");
        next_start(result);
        // One failure is not enough to give up; the same result on the next start is.
        EXPECT_TRUE(state.bad_local.empty());
        const std::vector<std::string> events = next_start(result);
        // Guards the call to back() below, which is undefined on an empty vector.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "update deferred: gave_up");
        EXPECT_EQ(state.bad_local, std::vector<std::string>{"0.1.3"});
        EXPECT_EQ(state.failed_apply, std::nullopt);
    }
}

TEST_F(ApplyJobResultTest, AnAppliedUpdateCleansTheStagedFilesAndKeepsANamedBackup) {
    // The pending failure belongs to another version, so this shows that a success clears the
    // count whatever version it was for.
    state.failed_apply = FailedApply{"0.1.1", 1};
    const fs::path backup = folder.path() / "app.old";
    write_text(backup / "tamsel-desktop", "old");
    write_text(updates() / "tamsel-0.1.3-x64.msi", "msi");
    write_text(updates() / "tamsel-0.1.4-x64.msi.part", "part");
    write_text(updates() / "update-state.json", "{}");
    // The unknown member x must not make the result unreadable. The null exit code is printed as
    // 0x00000000 in the event but stays absent in the outcome checked at the end.
    const std::vector<std::string> events =
        next_start(R"({"version":"0.1.3","status":"swapped","exit_code":null,"backup":")" + backup.string() +
                   R"(","x":1})");
    EXPECT_EQ(events, (std::vector<std::string>{
                          "apply helper result for 0.1.3: swapped msiexec_ran=false exit=0x00000000",
                          "update 0.1.3 applied"}));
    EXPECT_EQ(state.failed_apply, std::nullopt);
    EXPECT_FALSE(fs::exists(updates() / "tamsel-0.1.3-x64.msi"));
    EXPECT_FALSE(fs::exists(updates() / "tamsel-0.1.4-x64.msi.part"));
    // The state file lies in the same folder as the installers and has to survive the cleaning.
    EXPECT_TRUE(fs::exists(updates() / "update-state.json"));
    // The program writes only installer jobs, so a backup a result names is not one of its own.
    EXPECT_TRUE(fs::exists(backup / "tamsel-desktop"));
    EXPECT_EQ(outcome, ApplyOutcome(apply_outcome::Applied{.version = "0.1.3",
                                                           .status = ApplyStatus::swapped,
                                                           .login_item_was_enabled = false,
                                                           .exit_code = std::nullopt}));
}

// The request to start with the computer is repeated only if it was on before the update and is
// not known to be on now. A state that cannot be read counts as not on, so the "unreadable" case
// asks although the recorded value is Enabled.
TEST_F(ApplyJobResultTest, TurnsStartingWithTheComputerBackOnWhenItWasOn) {
    struct Case {
        const char* name;
        bool was_enabled;
        shell::LoginItemState now;
        bool read_fails;
        bool change_fails;
        std::vector<bool> requests;
        bool failure_event;
    };
    const Case cases[] = {
        {"was off", false, shell::LoginItemState::NotRegistered, false, false, {}, false},
        {"still on", true, shell::LoginItemState::Enabled, false, false, {}, false},
        {"reset by the installer", true, shell::LoginItemState::NotRegistered, false, false, {true}, false},
        {"unreadable", true, shell::LoginItemState::Enabled, true, false, {true}, false},
        {"enable fails", true, shell::LoginItemState::NotRegistered, false, true, {true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new registration for each case keeps the requests of one case out of the next.
        registration = std::make_shared<shell::RecordingStartup>(c.now);
        registration->set_read_fails(c.read_fails);
        registration->set_change_fails(c.change_fails);
        // When it was off the member is left out altogether, so that case also covers a result
        // without it.
        const std::vector<std::string> events = next_start(
            fmt_result("0.1.3", "installed", c.was_enabled ? R"(,"login_item_was_enabled":true)" : ""));
        EXPECT_EQ(registration->requests(), c.requests);
        // A failed change is reported after the success, so it is the last event. The update
        // itself still counts as applied.
        EXPECT_EQ(events.back() == "update failed at login-item", c.failure_event);
    }
    // Without a registration nothing is asked.
    registration.reset();
    // The two events are the helper's result and the applied update; a missing registration adds
    // no failure event.
    EXPECT_EQ(next_start(fmt_result("0.1.3", "installed", R"(,"login_item_was_enabled":true)")).size(), 2u);
}

}  // namespace
}  // namespace tamsel::update
