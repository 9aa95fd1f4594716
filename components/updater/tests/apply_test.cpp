#include "tamsel/updater/apply.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tamsel/observe/testing.hpp"

namespace tamsel::updater {
namespace {

namespace fs = std::filesystem;

// Answers each operation from its script, in call order, and records the calls.
struct ScriptedSystem final : SystemOps {
    bool lock_free = true;
    bool verified = true;
    std::deque<std::optional<std::int32_t>> runs;
    std::deque<bool> present;
    bool swap_ok = true;
    bool restore_ok = true;
    std::deque<bool> launches;
    std::vector<std::string> calls;

    bool wait_for_lock(std::string_view name, LockTimeout timeout) override {
        calls.push_back("lock " + std::string(name) + " " + std::to_string(timeout.seconds) + "s" +
                        std::to_string(timeout.nanoseconds));
        return lock_free;
    }
    bool verify_installer(const fs::path& installer, std::string_view sha256, std::uint64_t size) override {
        calls.push_back("verify " + installer.string() + " " + std::string(sha256) + " " +
                        std::to_string(size));
        return verified;
    }
    std::optional<std::int32_t> run_msiexec(const fs::path& installer, const fs::path& folder,
                                            const fs::path& log) override {
        calls.push_back("msiexec " + installer.string() + " " + folder.string() + " " + log.string());
        return next(runs, std::optional<std::int32_t>());
    }
    bool is_installed(const fs::path& path) override {
        calls.push_back("installed? " + path.string());
        return next(present, false);
    }
    Result<void, std::string> swap_folders(const fs::path& installed, const fs::path& staged,
                                           const fs::path& backup) override {
        calls.push_back("swap " + installed.string() + " " + staged.string() + " " + backup.string());
        if (swap_ok) return {};
        return fail(std::string());  // an empty error text is still a failure
    }
    Result<void, std::string> restore_folders(const fs::path& installed, const fs::path& backup) override {
        calls.push_back("restore " + installed.string() + " " + backup.string());
        if (restore_ok) return {};
        return fail(std::string("No such file or directory (os error 2)"));
    }
    bool launch_program(const fs::path& path) override {
        calls.push_back("launch " + path.string());
        return next(launches, true);
    }

    template <class T>
    static T next(std::deque<T>& script, T fallback) {
        if (script.empty()) return fallback;
        T value = script.front();
        script.pop_front();
        return value;
    }
};

Job msi_job() {
    return Job{"1.2.3",
               MsiMethod{"/u/setup.msi", "ab12", 42, "/opt/app"},
               "/opt/app/desktop",
               "app.lock",
               "/u/msiexec.log",
               true};
}
Job swap_job() {
    Job job = msi_job();
    job.method = SwapMethod{"/opt/app", "/opt/app.new", "/opt/app.old"};
    return job;
}

const std::string k_started_msi = "apply helper started for 1.2.3 method=msi";
const std::string k_started_swap = "apply helper started for 1.2.3 method=swap";
std::string step(std::string_view name, bool ok) {
    return "apply helper step " + std::string(name) + " ok=" + (ok ? "true" : "false");
}
// Exit codes are logged as eight hexadecimal digits.
std::string ran(unsigned code) {
    return fmt::format(
        "msiexec /i <installer> INSTALLFOLDER=<folder> /qn /norestart /l*v <log> ended exit={:#010x}", code);
}
std::vector<std::string> ending(std::string_view status, bool failed = true) {
    std::vector<std::string> out;
    if (failed) out.push_back("update failed at " + std::string(status));
    out.push_back("apply helper finished: " + std::string(status));
    return out;
}
std::vector<std::string> join(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct Row {
    std::string name;
    Job job;
    void (*script)(ScriptedSystem&);
    std::vector<std::string> events;
    ApplyStatus status;
    std::optional<std::int32_t> exit_code;
    std::vector<std::string> launches;  // the launch calls made, in order
};

TEST(ApplyJob, EveryPathGivesItsEventsAndResult) {
    const std::string launch = "launch /opt/app/desktop";
    const std::vector<Row> rows = {
        {"lock held",
         msi_job(),
         [](ScriptedSystem& s) { s.lock_free = false; },
         join({k_started_msi, step("lock", false)}, ending("lock_timeout")),
         ApplyStatus::lock_timeout,
         std::nullopt,
         {}},
        {"rejected",
         msi_job(),
         [](ScriptedSystem& s) { s.verified = false; },
         join({k_started_msi, step("lock", true), step("verify", false), step("launch", true)},
              ending("installer_rejected")),
         ApplyStatus::installer_rejected,
         std::nullopt,
         {launch}},
        {"no installer",
         msi_job(),
         [](ScriptedSystem& s) { s.launches = {false}; },
         join({k_started_msi, step("lock", true), step("verify", true), step("msiexec", false),
               step("launch", false)},
              ending("msiexec_missing")),
         ApplyStatus::msiexec_missing,
         std::nullopt,
         {launch}},
        {"installer fails",
         msi_job(),
         [](ScriptedSystem& s) { s.runs = {1603}; },
         join({k_started_msi, step("lock", true), step("verify", true), ran(1603), step("launch", true)},
              ending("msiexec_failed")),
         ApplyStatus::msiexec_failed,
         1603,
         {launch}},
        {"restart needed, one run",
         msi_job(),
         [](ScriptedSystem& s) {
             s.runs = {3010};
             s.present = {true};
         },
         join({k_started_msi, step("lock", true), step("verify", true), ran(3010), step("launch", true)},
              ending("installed", false)),
         ApplyStatus::installed,
         3010,
         {launch}},
        {"never in place",
         msi_job(),
         [](ScriptedSystem& s) {
             s.runs = {0, 3010};
         },
         join({k_started_msi, step("lock", true), step("verify", true), ran(0), ran(3010)},
              ending("partial")),
         ApplyStatus::partial,
         3010,
         {}},
        {"second run in place",
         msi_job(),
         [](ScriptedSystem& s) {
             s.runs = {0, 0};
             s.present = {false, true};
         },
         join({k_started_msi, step("lock", true), step("verify", true), ran(0), ran(0), step("launch", true)},
              ending("installed", false)),
         ApplyStatus::installed,
         0,
         {launch}},
        {"repeat fails",
         msi_job(),
         [](ScriptedSystem& s) {
             s.runs = {0, 1603};
         },
         join({k_started_msi, step("lock", true), step("verify", true), ran(0), ran(1603),
               step("launch", true)},
              ending("msiexec_failed")),
         ApplyStatus::msiexec_failed,
         1603,
         {launch}},
        {"repeat does not start",
         msi_job(),
         [](ScriptedSystem& s) {
             s.runs = {0, std::nullopt};
         },
         join({k_started_msi, step("lock", true), step("verify", true), ran(0), step("msiexec", false),
               step("launch", true)},
              ending("msiexec_missing")),
         ApplyStatus::msiexec_missing,
         std::nullopt,
         {launch}},
        {"installed, launch fails",
         msi_job(),
         [](ScriptedSystem& s) {
             s.runs = {0};
             s.present = {true};
             s.launches = {false};
         },
         join({k_started_msi, step("lock", true), step("verify", true), ran(0), step("launch", false)},
              ending("launch_failed")),
         ApplyStatus::launch_failed,
         0,
         {launch}},
        {"swapped",
         swap_job(),
         [](ScriptedSystem&) {},
         join({k_started_swap, step("lock", true), step("swap", true), step("launch", true)},
              ending("swapped", false)),
         ApplyStatus::swapped,
         std::nullopt,
         {launch}},
        {"swap fails",
         swap_job(),
         [](ScriptedSystem& s) { s.swap_ok = false; },
         join({k_started_swap, step("lock", true), step("swap", false), step("launch", true)},
              ending("swap_failed")),
         ApplyStatus::swap_failed,
         std::nullopt,
         {launch}},
        {"swap launch fails, restored",
         swap_job(),
         [](ScriptedSystem& s) {
             s.launches = {false, true};
         },
         join({k_started_swap, step("lock", true), step("swap", true), step("launch", false),
               step("restore", true), step("launch", true)},
              ending("launch_failed")),
         ApplyStatus::launch_failed,
         std::nullopt,
         {launch, launch}},
        {"swap launch fails, not restored",
         swap_job(),
         [](ScriptedSystem& s) {
             s.launches = {false};
             s.restore_ok = false;
         },
         join({k_started_swap, step("lock", true), step("swap", true), step("launch", false),
               step("restore", false)},
              ending("launch_failed")),
         ApplyStatus::launch_failed,
         std::nullopt,
         {launch}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedSystem system;
        row.script(system);
        observe::CaptureSink events;
        const JobResult result = apply_job(row.job, system);

        std::vector<std::string> seen;
        for (const observe::Record& record : events.records()) seen.push_back(record.msg);
        EXPECT_EQ(seen, row.events);
        const bool swapped = row.status == ApplyStatus::swapped;
        EXPECT_EQ(result,
                  (JobResult{"1.2.3", row.status, row.exit_code,
                             swapped ? std::optional<std::string>("/opt/app.old") : std::nullopt, true}));
        std::vector<std::string> launched;
        for (const std::string& call : system.calls)
            if (call.starts_with("launch ")) launched.push_back(call);
        EXPECT_EQ(launched, row.launches);
        EXPECT_EQ(system.calls.front(), "lock app.lock 30s0");
    }
}

TEST(ApplyJob, HandsTheJobsPathsToTheSystem) {
    ScriptedSystem system;
    system.runs = {0};
    system.present = {true};
    const JobResult result = apply_job(msi_job(), system);
    EXPECT_EQ(result.status, ApplyStatus::installed);
    EXPECT_EQ(system.calls,
              (std::vector<std::string>{"lock app.lock 30s0", "verify /u/setup.msi ab12 42",
                                        "msiexec /u/setup.msi /opt/app /u/msiexec.log",
                                        "installed? /opt/app/desktop", "launch /opt/app/desktop"}));
}

TEST(ApplyJob, TellsTheResultBeforeEachStartOfTheProgram) {
    struct Case {
        const char* name;
        Job job;
        std::function<void(ScriptedSystem&)> script;
        std::vector<std::string> announced;  // in order, each just before a start
        ApplyStatus status;
    };
    const std::vector<Case> cases = {
        {"installed",
         msi_job(),
         [](ScriptedSystem& s) {
             s.runs = {0};
             s.present = {true};
         },
         {"installed"},
         ApplyStatus::installed},
        {"start of the new version fails",
         msi_job(),
         [](ScriptedSystem& s) {
             s.runs = {0};
             s.present = {true};
             s.launches = {false};
         },
         {"installed"},
         ApplyStatus::launch_failed},
        {"rejected",
         msi_job(),
         [](ScriptedSystem& s) { s.verified = false; },
         {"installer_rejected"},
         ApplyStatus::installer_rejected},
        {"msiexec failed",
         msi_job(),
         [](ScriptedSystem& s) { s.runs = {1603}; },
         {"msiexec_failed"},
         ApplyStatus::msiexec_failed},
        {"partial starts nothing",
         msi_job(),
         [](ScriptedSystem& s) {
             s.runs = {0, 0};
         },
         {},
         ApplyStatus::partial},
        {"lock held starts nothing",
         msi_job(),
         [](ScriptedSystem& s) { s.lock_free = false; },
         {},
         ApplyStatus::lock_timeout},
        {"swap, start fails, old one back",
         swap_job(),
         [](ScriptedSystem& s) {
             s.launches = {false, true};
         },
         {"swapped", "launch_failed"},
         ApplyStatus::launch_failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSystem system;
        c.script(system);
        std::vector<std::string> announced;
        const JobResult result = apply_job(c.job, system, [&](const JobResult& expected) {
            announced.emplace_back(core::word(expected.status));
            system.calls.push_back("announce");
        });
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(announced, c.announced);
        for (std::size_t i = 0; i < system.calls.size(); ++i)
            if (system.calls[i].starts_with("launch ")) {
                ASSERT_GT(i, 0u);
                EXPECT_EQ(system.calls[i - 1], "announce");
            }
    }
}

TEST(ParseVersionPart, ReadsThreePiecesOfTheVersion) {
    struct Case {
        std::string_view text;
        std::uint32_t major, minor, patch;
    };
    const Case cases[] = {
        {"1.2", 1, 2, 0},     {"v1.2.3", 0, 2, 3}, {"1.2.3.4", 1, 2, 3},
        {"+7.08.9", 7, 8, 9}, {"-1.2.3", 0, 2, 3}, {"4294967295.4294967296.x", 4294967295u, 0, 0},
        {"", 0, 0, 0},        {"1..3", 1, 0, 3},   {"+.2. 3", 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        VersionSplit split{c.text};
        EXPECT_EQ(parse_version_part(split), c.major);
        EXPECT_EQ(parse_version_part(split), c.minor);
        EXPECT_EQ(parse_version_part(split), c.patch);
    }
}

}  // namespace
}  // namespace tamsel::updater
