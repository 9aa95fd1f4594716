/*
 * Tests the two handles through which a caller reads the update status, sets the mode, asks for an
 * install and learns of an exit request. The engine handle works on a block shared with the update
 * thread, under one mutex and one condition variable, so the tests play that thread by reading and
 * writing the block directly. The preview handle is given its values by the caller instead. With
 * both, an exit request waits until it is taken, and taking it clears it.
 */
#include "tamsel/update/handle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tamsel/core/testing/words.hpp"

namespace tamsel::update {
namespace {

TEST(UpdateWords, ModesAndStatusKindsInOrder) {
    core::testing::expect_words_in_order<UpdateMode>({"automatic", "ask", "off"});
    core::testing::expect_words_in_order<UpdateStatusKind>({"none", "available", "ready", "manual"});
    EXPECT_EQ(UpdateSnapshot{}.mode, UpdateMode::Automatic);
}

TEST(EngineUpdateHandle, StatusReadsNoneWhileTheModeIsOff) {
    struct Row {
        const char* name;
        UpdateStatus published;
        UpdateMode mode;
        UpdateStatus reads;
    };
    const Row rows[] = {
        {"ready, automatic", UpdateStatus::ready("1.2.3"), UpdateMode::Automatic,
         UpdateStatus::ready("1.2.3")},
        {"available, ask", UpdateStatus::available("0.2.0"), UpdateMode::Ask,
         UpdateStatus::available("0.2.0")},
        {"manual, ask", UpdateStatus::manual(), UpdateMode::Ask, UpdateStatus::manual()},
        {"ready, off", UpdateStatus::ready("1.2.3"), UpdateMode::Off, UpdateStatus::none()},
        {"available, off", UpdateStatus::available("0.2.0"), UpdateMode::Off, UpdateStatus::none()},
        {"manual, off", UpdateStatus::manual(), UpdateMode::Off, UpdateStatus::none()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto shared = std::make_shared<UpdateShared>(UpdateMode::Automatic);
        EngineUpdateHandle handle(shared);
        shared->status = row.published;
        // The status is published before the mode changes, so the off rows cover an offer that was
        // already there when updates were turned off.
        handle.set_mode(row.mode);
        EXPECT_EQ(handle.status(), (UpdateSnapshot{row.reads, row.mode}));
    }
}

TEST(EngineUpdateHandle, WritesTheBlockAndTakesTheExitRequestOnce) {
    auto shared = std::make_shared<UpdateShared>(UpdateMode::Ask);
    {
        // The inner scope ends the handle before the last check. The test's own pointer keeps the
        // block alive, so `stop` can still be read after the handle is gone.
        EngineUpdateHandle handle(shared);
        EXPECT_EQ(handle.status(), (UpdateSnapshot{UpdateStatus::none(), UpdateMode::Ask}));
        handle.request_install();
        EXPECT_TRUE(shared->install_requested);
        // Asking for an install does not raise an exit request. That takes the separate flag set
        // on the next line.
        EXPECT_FALSE(handle.take_exit_request());
        shared->exit_requested = true;
        EXPECT_TRUE(handle.take_exit_request());
        EXPECT_FALSE(handle.take_exit_request());
        EXPECT_FALSE(shared->stop);
    }
    EXPECT_TRUE(shared->stop);
}

// The update thread's wait, as it waits between passes: until stop or an install request, for at
// most a minute. Each handle operation that must reach the thread has to end that wait.
TEST(EngineUpdateHandle, WakesAWaitingThread) {
    struct Row {
        const char* name;
        // Takes the owning pointer by reference so that the "drop" row can destroy the handle; the
        // other rows only call it.
        std::function<void(std::unique_ptr<EngineUpdateHandle>&)> act;
        std::function<bool(const UpdateShared&)> woken;
    };
    const Row rows[] = {
        {"request_install", [](auto& handle) { handle->request_install(); },
         [](const UpdateShared& s) { return s.install_requested; }},
        {"set_mode", [](auto& handle) { handle->set_mode(UpdateMode::Off); },
         [](const UpdateShared& s) { return s.mode == UpdateMode::Off; }},
        {"drop", [](auto& handle) { handle.reset(); }, [](const UpdateShared& s) { return s.stop; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto shared = std::make_shared<UpdateShared>(UpdateMode::Automatic);
        auto handle = std::make_unique<EngineUpdateHandle>(shared);
        // `waiting` is shared under the block's mutex. `woken` needs no lock, because it is read
        // only after the join.
        bool waiting = false;
        bool woken = false;
        std::thread thread([&] {
            std::unique_lock lock(shared->mutex);
            waiting = true;
            woken = shared->wake.wait_for(lock, std::chrono::minutes(1), [&] { return row.woken(*shared); });
        });
        // The thread sets `waiting` and enters its wait under one hold of the lock, so once the
        // flag is seen the thread is waiting.
        for (;;) {
            // The lock is released at the end of each round; holding it across the loop would keep
            // the thread from ever setting the flag.
            const std::lock_guard lock(shared->mutex);
            if (waiting) break;
        }
        row.act(handle);
        thread.join();
        EXPECT_TRUE(woken);
    }
}

TEST(PreviewUpdateHandle, ReportsWhatTheSceneStoredAndCountsInstallRequests) {
    // The second argument leaves an exit request waiting from the start, which the first take
    // below finds. Unlike the engine handle, this one shows its status even while the mode is off.
    PreviewUpdateHandle handle({UpdateStatus::ready("0.3.0"), UpdateMode::Off}, true);
    EXPECT_EQ(handle.status(), (UpdateSnapshot{UpdateStatus::ready("0.3.0"), UpdateMode::Off}));
    handle.set_mode(UpdateMode::Ask);
    handle.set_status(UpdateStatus::available("0.4.0"));
    EXPECT_EQ(handle.status(), (UpdateSnapshot{UpdateStatus::available("0.4.0"), UpdateMode::Ask}));
    handle.request_install();
    handle.request_install();
    EXPECT_EQ(handle.install_requests(), 2u);
    EXPECT_TRUE(handle.take_exit_request());
    EXPECT_FALSE(handle.take_exit_request());
    handle.raise_exit_request();
    EXPECT_TRUE(handle.take_exit_request());
}

// Whom an exit request is told to: told at once of one already waiting, then of each new one, and
// no more once an empty function replaced it.
TEST(UpdateHandles, TellOfExitRequests) {
    auto shared = std::make_shared<UpdateShared>(UpdateMode::Automatic);
    EngineUpdateHandle engine(shared);
    // Starts with no exit request waiting, like the engine handle, so both rows begin alike.
    PreviewUpdateHandle preview({}, false);
    struct Row {
        const char* name;
        // A reference to the common base lets the same steps run over both handles.
        UpdateHandle& handle;
        std::function<void()> raise;
    };
    const Row rows[] = {
        {"engine", engine,
         [&] {
             // What the update thread does after a hand-off.
             std::unique_lock lock(shared->mutex);
             shared->exit_requested = true;
             // The function is copied under the lock and called after the unlock, so it can call
             // back into the handle without blocking on the mutex this thread holds.
             const std::function<void()> tell = shared->on_exit_request;
             lock.unlock();
             if (tell) tell();
         }},
        {"preview", preview, [&] { preview.raise_exit_request(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int told = 0;
        row.raise();
        // `told` goes from 0 to 1 during registration itself, since the request was raised before
        // anyone listened.
        row.handle.on_exit_request([&] { ++told; });
        EXPECT_EQ(told, 1) << "the request that was already waiting";
        EXPECT_TRUE(row.handle.take_exit_request());
        row.handle.on_exit_request([&] { ++told; });
        EXPECT_EQ(told, 1) << "nothing waits any more";
        row.raise();
        EXPECT_EQ(told, 2);
        EXPECT_TRUE(row.handle.take_exit_request());
        // Without a listener a request is still stored, so the take below finds it while `told`
        // stays at 2. Clearing also matters because the handles outlive `told`, which the old
        // function holds by reference.
        row.handle.on_exit_request({});
        row.raise();
        EXPECT_EQ(told, 2);
        EXPECT_TRUE(row.handle.take_exit_request());
    }
}

}  // namespace
}  // namespace tamsel::update
