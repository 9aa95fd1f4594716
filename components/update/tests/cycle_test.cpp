/*
 * Drives the update cycle against a test feed, a temporary folder, a fake clock and a fake
 * applier, and checks it by the events, status, requests and files of each pass. The CycleTest
 * fixture runs a worker on the test's own thread, one pass at a time; starting the program again
 * builds a new worker from the state saved in the updates folder, while feed, clock and applier
 * carry on. Tests move the clock by hand, so whether a check is due is exact. EngineTest reuses
 * all this but lets the engine's thread do the work, so its tests wait for conditions instead of
 * calling a pass.
 */
#include "tamsel/update/cycle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "feed.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Feed;
using testing::PayloadSpec;
using testing::Reply;
using testing::reply_of;
using testing::Request;
using testing::Signer;

constexpr std::string_view kManifestPath = "/update/v1/stable.json";
constexpr std::int64_t kStart = 1'700'000'000;  // seconds
constexpr std::int64_t kDay = 86400;

// More than one 64 KiB write of the feed, so that a download can stall halfway.
std::string installer_bytes(std::string_view version) {
    // Doubles the text until it has at least 100000 bytes: 0.1.3 gives 19 bytes at first and
    // 155648 after 13 doublings. Versions of equal length give installers of equal size that
    // differ only in content, which the changed-installer test relies on.
    std::string bytes = "installer of " + std::string(version) + " ";
    while (bytes.size() < 100000) bytes += bytes;
    return bytes;
}

void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement, so a pass can read the
    // whole file as soon as the function returns.
    std::ofstream(path, std::ios::binary) << text;
}

// Hands nothing to anyone; records what it was given (read from any thread), and fails as told.
class FakeApplier final : public Applier {
public:
    bool can_apply() override { return present; }
    // Records the installer before it looks at failure, so a refused hand-off counts in handed()
    // too; the failed hand-off test uses this to tell one try from two.
    Result<void, HandOffFailure> hand_off(const StagedInstaller& staged) override {
        std::lock_guard lock(m_mutex);
        m_handed.push_back(staged);
        if (failure) return fail(*failure);
        return {};
    }

    // Returns a copy made under the lock, so a test can look at it while the engine's thread hands
    // off another.
    std::vector<StagedInstaller> handed() const {
        std::lock_guard lock(m_mutex);
        return m_handed;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_handed.clear();
    }

    bool present = true;
    // Empty means that hand-offs succeed. Neither this nor present is guarded by the mutex, so set
    // them while no engine thread runs.
    std::optional<HandOffFailure> failure;

private:
    mutable std::mutex m_mutex;
    std::vector<StagedInstaller> m_handed;
};

class CycleTest : public ::testing::Test {
protected:
    // The body runs after all members exist, so feed and signer are ready when the config and the
    // first offer are built from them. Every test thus starts with 0.1.3 on offer to a program at
    // 0.1.2.
    CycleTest() {
        config = ReleaseConfig{
            .base_url = feed.origin(), .keys = {signer.trusted_key()}, .ca_file = feed.ca_file()};
        offer_release("0.1.3");
    }

    fs::path updates() const { return folder.path() / "updates"; }
    fs::path staged_path(std::string_view version) const {
        return updates() / ("tamsel-" + std::string(version) + "-x64.msi");
    }

    // The feed offers this release, with its installer.
    void offer_release(std::string_view version, std::optional<std::string> minimum = std::nullopt) {
        PayloadSpec spec;
        spec.base_url = feed.origin();
        // Each offer gets a higher sequence than the one before: 11 for the constructor's, 12 for
        // a second one. Tests that offer twice rely on the new manifest taking the place of the
        // old one at the same path.
        spec.sequence = ++sequence;
        spec.version = std::string(version);
        const std::string bytes = installer_bytes(version);
        spec.sha256 = testing::sha256_hex(bytes);
        spec.size = bytes.size();
        spec.minimum_supported = std::move(minimum);
        feed.serve_file(std::string(kManifestPath), signer.envelope(spec.text()));
        feed.serve_file("/release/tamsel-" + std::string(version) + "-x64.msi", bytes);
    }

    // A worker as the program's start makes it: the state as the folder holds it.
    void start_program() {
        // Only what the last worker saved in the folder reaches the new one; whatever it held in
        // memory alone is gone. Both random sources give 0.0, so timing that draws on them is the
        // same in each run.
        worker.emplace(UpdateWorker::Parts{
            .engine = engine_new(release_client_new(config.base_url, config.ca_file), config.keys, updates(),
                                 Version{0, 1, 2}, PlatformChoice::WindowsX64),
            .state = read_state(updates()),
            .applier = applier,
            .registration = nullptr,
            .clock = clock,
            .random = RandomSource{.first = [] { return 0.0; }, .second = [] { return 0.0; }},
            .may_continue = [] { return true; },
        });
    }

    // One pass; the messages of its events.
    std::vector<std::string> pass(UpdateMode mode, bool install_requested = false) {
        // The sink has to exist before the pass, or the events would be missed. The pass also
        // overwrites last, so a test reads that before it makes another pass.
        observe::CaptureSink events;
        last = worker->pass(mode, install_requested);
        std::vector<std::string> seen;
        for (const observe::Record& record : events.records()) seen.push_back(record.msg);
        return seen;
    }

    // Covers all passes since the last clear_requests(). Comparing the whole list therefore also
    // shows that nothing else was fetched.
    std::vector<std::string> request_paths() const {
        std::vector<std::string> paths;
        for (const Request& request : feed.requests()) paths.push_back(request.path);
        return paths;
    }

    void advance(std::int64_t seconds) { clock->advance(std::chrono::seconds(seconds)); }

    Feed feed;
    Signer signer;
    platform::testing::TempFolder folder;
    ReleaseConfig config;
    std::uint64_t sequence = 10;
    std::shared_ptr<platform::testing::FakeClock> clock =
        std::make_shared<platform::testing::FakeClock>(std::chrono::seconds(kStart));
    std::shared_ptr<FakeApplier> applier = std::make_shared<FakeApplier>();
    // Empty until start_program() is called, so pass() must not come first. Declared after the
    // folder, clock and applier, so it is destroyed before them.
    std::optional<UpdateWorker> worker;
    UpdateWorker::PassResult last;
};

// The events of one pass that checks, downloads and verifies. The ask test skips the first entry,
// since there the check belongs to an earlier pass.
const std::vector<std::string> kDownloaded = {"update check: available", "update 0.1.3 downloaded",
                                              "update 0.1.3 verified"};
const std::string kHandedOff = "update 0.1.3 handed to the apply helper";

// The helper's result file waits through an Off pass; the next pass in another mode reports and
// deletes it before the check. A partial status is reported as a failed swap. The JSON names
// neither msiexec_ran nor an exit code, and the event shows false and zero for them.
TEST_F(CycleTest, OffDoesNothingUntilAnotherModeRunsTheFirstPass) {
    write_text(updates() / "result.json", R"({"version":"0.1.3","status":"partial"})");
    start_program();
    EXPECT_TRUE(pass(UpdateMode::Off).empty());
    EXPECT_EQ(last.status, UpdateStatus::none());
    EXPECT_TRUE(feed.requests().empty());
    EXPECT_TRUE(fs::exists(updates() / "result.json"));

    const std::vector<std::string> events = pass(UpdateMode::Ask);
    EXPECT_FALSE(fs::exists(updates() / "result.json"));
    EXPECT_EQ(events, (std::vector<std::string>{"apply helper result for 0.1.3: partial msiexec_ran=false "
                                                "exit=0x00000000",
                                                "update failed at swap", "update check: available"}));
    EXPECT_EQ(last.status, UpdateStatus::available("0.1.3"));
    // Off again drops the offer: nothing shows, nothing is asked.
    feed.clear_requests();
    EXPECT_TRUE(pass(UpdateMode::Off).empty());
    EXPECT_EQ(last.status, UpdateStatus::none());
    EXPECT_TRUE(feed.requests().empty());
}

// In automatic mode the run that fetched an installer keeps it staged until the user asks. A new
// worker hands it off in its first pass without being asked.
TEST_F(CycleTest, AutomaticDownloadsAndInstallsWhenAskedOrAtTheNextStart) {
    start_program();
    EXPECT_EQ(pass(UpdateMode::Automatic), kDownloaded);
    EXPECT_EQ(last.status, UpdateStatus::ready("0.1.3"));
    EXPECT_FALSE(last.handed_off);
    EXPECT_TRUE(applier->handed().empty());
    EXPECT_TRUE(pass(UpdateMode::Automatic).empty());  // nothing due, nothing new
    EXPECT_EQ(last.status, UpdateStatus::ready("0.1.3"));

    // The user's "Restart to update".
    EXPECT_EQ(pass(UpdateMode::Automatic, true), std::vector<std::string>{kHandedOff});
    EXPECT_TRUE(last.handed_off);
    ASSERT_EQ(applier->handed().size(), 1u);
    EXPECT_EQ(applier->handed()[0].path, staged_path("0.1.3"));
    EXPECT_EQ(applier->handed()[0].version, (Version{0, 1, 3}));

    // The next start, a day later: the due check runs, the staged file is handed off, not fetched again.
    applier->clear();
    feed.clear_requests();
    // 30 hours on, so that a check is due at this start; the events below show that it comes
    // before the hand-off.
    advance(kDay + 6 * 3600);
    start_program();
    EXPECT_EQ(pass(UpdateMode::Automatic), (std::vector<std::string>{"update check: available", kHandedOff}));
    EXPECT_EQ(request_paths(), std::vector<std::string>{std::string(kManifestPath)});
    EXPECT_EQ(applier->handed().size(), 1u);
    EXPECT_TRUE(last.handed_off);
}

// The minimum version 0.1.3 lies above the running 0.1.2, which makes the offer forced: the pass
// that stages the installer also hands it off, with no word from the user and no restart.
TEST_F(CycleTest, AForcedOfferIsInstalledAsSoonAsItIsStaged) {
    offer_release("0.1.3", "0.1.3");
    start_program();
    std::vector<std::string> expected = kDownloaded;
    expected.push_back(kHandedOff);
    EXPECT_EQ(pass(UpdateMode::Automatic), expected);
    EXPECT_TRUE(last.handed_off);
}

TEST_F(CycleTest, AskWaitsForTheUserThenDownloadsAndHandsOffInOnePass) {
    start_program();
    EXPECT_EQ(pass(UpdateMode::Ask), std::vector<std::string>{"update check: available"});
    EXPECT_EQ(last.status, UpdateStatus::available("0.1.3"));
    EXPECT_EQ(pass(UpdateMode::Ask), std::vector<std::string>{});
    // The list covers both passes: the first asked for the manifest, the second for nothing.
    EXPECT_EQ(request_paths(), std::vector<std::string>{std::string(kManifestPath)});
    EXPECT_FALSE(fs::exists(staged_path("0.1.3")));

    // No check is expected here, as the pass works from the offer it already knows.
    std::vector<std::string> expected(kDownloaded.begin() + 1, kDownloaded.end());
    expected.push_back(kHandedOff);
    EXPECT_EQ(pass(UpdateMode::Ask, true), expected);
    EXPECT_EQ(last.status, UpdateStatus::ready("0.1.3"));
    EXPECT_TRUE(last.handed_off);
}

TEST_F(CycleTest, ChecksKeepTheirSpacingAndTheirOutcomesDecideTheOffer) {
    start_program();
    pass(UpdateMode::Automatic);
    ASSERT_EQ(last.status, UpdateStatus::ready("0.1.3"));

    // The schedule says due, but the last attempt was ten minutes ago.
    advance(600);
    // Puts the due time into the past in the saved state, then starts anew so that a worker reads
    // it. If the next pass asks for nothing, that must come from the spacing of attempts and not
    // from the schedule.
    State state = worker->state();
    state.next_check_at = kStart;
    ASSERT_TRUE(write_state(updates(), state));
    start_program();
    feed.clear_requests();
    pass(UpdateMode::Automatic);
    EXPECT_TRUE(feed.requests().empty());
    // 600 + 3000 seconds make one hour since the last attempt, which is enough for a new one; ten
    // minutes were not.
    advance(3000);
    feed.clear_requests();
    const std::vector<std::string> checked = pass(UpdateMode::Automatic);
    EXPECT_EQ(request_paths(), std::vector<std::string>{std::string(kManifestPath)});
    // Just the first event is compared, which leaves open what follows the check.
    EXPECT_EQ(checked.front(), "update check: available");

    // A missing manifest keeps the offer; a rejected one drops it.
    feed.set_handler(
        [](const Request& r, Feed& f) { return r.path == kManifestPath ? reply_of(404) : f.file_reply(r); });
    // Two days make the next check due after one that found an offer; after the 404, one hour is
    // enough below.
    advance(2 * kDay);
    EXPECT_EQ(pass(UpdateMode::Automatic), std::vector<std::string>{"update check: none"});
    EXPECT_EQ(last.status, UpdateStatus::ready("0.1.3"));
    // Signs with a key that is not in config.keys, so its envelope fails the signature check
    // before the content matters.
    const Signer stranger;
    feed.set_handler([&](const Request& r, Feed& f) {
        return r.path == kManifestPath ? reply_of(200, {}, stranger.envelope("{}")) : f.file_reply(r);
    });
    advance(3600);
    EXPECT_EQ(pass(UpdateMode::Automatic), std::vector<std::string>{"update ignored: bad_signature"});
    EXPECT_EQ(last.status, UpdateStatus::none());

    // With nothing offered, an offer first seen 14 days ago asks for a manual update.
    const std::int64_t since = *worker->state().offered_since;
    advance(since + 14 * kDay - (clock->unix_ms() / 1000) - 1);
    pass(UpdateMode::Automatic);
    EXPECT_EQ(last.status, UpdateStatus::none());
    advance(1);
    pass(UpdateMode::Automatic);
    EXPECT_EQ(last.status, UpdateStatus::manual());
}

// A failed hand-off leaves the installer staged and the status ready, but the same run does not
// try again, even when the user asks a second time: the applier sees one hand-off and the third
// pass logs nothing.
TEST_F(CycleTest, AFailedHandOffIsReportedOnceInARun) {
    struct Case {
        const char* name;
        std::optional<HandOffFailure> failure;
        std::string event;
    };
    // The last word of the event follows the failure's stage; a failure that names no stage is
    // reported as unavailable.
    const Case cases[] = {
        {"start failed", HandOffFailure{HandOffStage::Swap}, "update failed at swap"},
        {"not staged", HandOffFailure{HandOffStage::Stage}, "update failed at stage"},
        {"no folder", HandOffFailure{}, "update failed at unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the state and the staged file of the case before, so that each case downloads
        // anew. This has to come before start_program(), which reads the state from that folder.
        fs::remove_all(updates());
        applier->failure = c.failure;
        applier->clear();
        start_program();
        pass(UpdateMode::Automatic);
        EXPECT_EQ(pass(UpdateMode::Automatic, true), std::vector<std::string>{c.event});
        EXPECT_FALSE(last.handed_off);
        EXPECT_TRUE(pass(UpdateMode::Automatic, true).empty());
        EXPECT_EQ(applier->handed().size(), 1u);
        EXPECT_EQ(last.status, UpdateStatus::ready("0.1.3"));
        EXPECT_TRUE(fs::exists(staged_path("0.1.3")));
    }
}

TEST_F(CycleTest, AStagedInstallerThatChangedIsDroppedAndAnotherVersionReplaced) {
    start_program();
    pass(UpdateMode::Automatic);
    // As long as the real installer, 155648 bytes, so the size gives nothing away and the hash has
    // to find the change.
    write_text(staged_path("0.1.3"), installer_bytes("0.1.9"));
    // The staged file is verified again before a hand-off, so the applier gets no call for the
    // changed one.
    EXPECT_EQ(pass(UpdateMode::Automatic, true),
              (std::vector<std::string>{"update ignored: hash", "update failed at verify"}));
    EXPECT_FALSE(fs::exists(staged_path("0.1.3")));
    EXPECT_TRUE(applier->handed().empty());

    // A newer release replaces the staged one: its installer is fetched, the old file goes.
    start_program();
    // Fetches 0.1.3 again, so that there is an old file for the newer release to replace.
    pass(UpdateMode::Automatic);
    ASSERT_TRUE(fs::exists(staged_path("0.1.3")));
    offer_release("0.1.4");
    // Makes the next check due; without it the pass would not learn of 0.1.4.
    advance(2 * kDay);
    EXPECT_EQ(pass(UpdateMode::Automatic),
              (std::vector<std::string>{"update check: available", "update 0.1.4 downloaded",
                                        "update 0.1.4 verified"}));
    EXPECT_EQ(last.status, UpdateStatus::ready("0.1.4"));
    EXPECT_FALSE(fs::exists(staged_path("0.1.3")));
    EXPECT_TRUE(fs::exists(staged_path("0.1.4")));
}

// The check still runs, but an installer that could not be applied is not downloaded, and the
// status points to a manual update.
TEST_F(CycleTest, AnUpdaterThatCannotApplyLeavesAManualUpdate) {
    applier->present = false;
    start_program();
    EXPECT_EQ(pass(UpdateMode::Automatic),
              (std::vector<std::string>{"update check: available", "update deferred: apply_unavailable"}));
    EXPECT_EQ(last.status, UpdateStatus::manual());
    EXPECT_FALSE(fs::exists(staged_path("0.1.3")));
}

// The engine on its own thread, as the shell holds it.
class EngineTest : public CycleTest {
protected:
    // Passes on the fixture's config as it is now, so a test changes it before this call. The
    // fixture's own worker is not used here.
    std::shared_ptr<UpdateHandle> start(UpdateMode mode) {
        return start_update_engine_with(
            EngineSite{.data_folder = folder.path(), .mode = mode, .registration = {}}, config,
            Version{0, 1, 2}, clock, RandomSource{.first = [] { return 0.0; }, .second = [] { return 0.0; }},
            applier);
    }

    // The bound only ends a run that hangs; passes normally take milliseconds.
    template <typename Condition>
    static bool eventually(Condition condition) {
        // 3000 tries of 10 ms, so about 30 seconds. The condition runs on the test's thread beside
        // the engine's, so it should read only what is locked or atomic, such as handed().
        for (int i = 0; i < 3000; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

TEST_F(EngineTest, AModeChangeWakesTheThreadAndAHandOffAsksTheProgramToQuit) {
    auto handle = start(UpdateMode::Off);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->status(), (UpdateSnapshot{UpdateStatus::none(), UpdateMode::Off}));
    EXPECT_TRUE(feed.requests().empty());

    // The shell is told from the thread, once, and may ask the handle at once.
    std::atomic<int> told{0};
    std::atomic<bool> taken_when_told{false};
    // The callback runs on the engine's thread, hence the atomics. It takes the exit request
    // itself, so the test's own call afterwards finds none left.
    handle->on_exit_request([&] {
        ++told;
        taken_when_told = handle->take_exit_request();
    });
    // The fake clock stands still, so it is the mode change that brings on the first pass.
    handle->set_mode(UpdateMode::Automatic);
    ASSERT_TRUE(eventually([&] { return handle->status().status == UpdateStatus::ready("0.1.3"); }));
    // A staged installer alone is no reason to quit: before the install is requested there is
    // neither an exit request nor a call.
    EXPECT_FALSE(handle->take_exit_request());
    EXPECT_EQ(told.load(), 0);
    handle->request_install();
    ASSERT_TRUE(eventually([&] { return !applier->handed().empty(); }));
    ASSERT_TRUE(eventually([&] { return told.load() == 1; }));
    EXPECT_TRUE(taken_when_told.load());
    EXPECT_FALSE(handle->take_exit_request());
    // The callback refers to locals that are destroyed before the handle, which was declared
    // first, so it is taken off while they still exist.
    handle->on_exit_request({});
}

TEST_F(EngineTest, DroppingTheHandleDuringAStalledDownloadEndsTheThreadAndKeepsThePartial) {
    feed.set_handler([](const Request& r, Feed& f) {
        // The manifest is answered at once and just the installer stalls. 65536 of its 155648
        // bytes arrive, so the partial file has content but cannot become complete.
        Reply reply = f.file_reply(r);
        if (r.path.starts_with("/release/"))
            reply.pause_per_chunk = std::chrono::hours(1);  // 64 KiB, then silence
        return reply;
    });
    observe::CaptureSink events;
    auto handle = start(UpdateMode::Automatic);
    ASSERT_TRUE(handle);
    const fs::path partial = updates() / "tamsel-0.1.3-x64.msi.part";
    ASSERT_TRUE(eventually([&] {
        std::error_code ignored;
        return fs::exists(partial, ignored) && fs::file_size(partial, ignored) > 0;
    }));
    // The shell still reads the status while the thread waits for bytes.
    EXPECT_EQ(handle->status().mode, UpdateMode::Automatic);
    handle.reset();  // joins the thread
    // Stopped while waiting for bytes, not given up by the transfer's own stall limit.
    const std::optional<observe::Record> deferred = events.last("update.deferred");
    ASSERT_TRUE(deferred);
    EXPECT_EQ(deferred->msg, "update deferred: busy");
    // A stop counts as a deferral and not as a failure, and the bytes already on disk stay.
    EXPECT_EQ(events.count("update.failed"), 0u);
    EXPECT_TRUE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(staged_path("0.1.3")));
}

// Without a key no signature can be checked, so the start gives null and logs one deferral. The
// events are counted before the second start call, which therefore has no part in the number.
TEST_F(EngineTest, NoTrustedKeyMeansNoEngine) {
    config.keys.clear();
    observe::CaptureSink events;
    EXPECT_EQ(start(UpdateMode::Automatic), nullptr);
    EXPECT_EQ(events.count("update.deferred"), 1u);
    EXPECT_EQ(start_update_engine(folder.path(), false, UpdateMode::Automatic, "lock", nullptr), nullptr);
}

}  // namespace
}  // namespace tamsel::update
