#include "tamsel/decision/store_faults.hpp"

#include <gtest/gtest.h>

#include <future>

#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/thread.hpp"

namespace tamsel::decision {
namespace {

TEST(StoreFaults, OneEventPerStreak) {
    observe::CaptureSink events;
    StoreFaults faults(observe::PathValue{"{config}/tamsel.sqlite3", "/x/tamsel.sqlite3"});
    const store::StoreError error{};
    faults.note_write(&error);
    faults.note_write(&error);
    EXPECT_EQ(events.count("db.write_failed"), 1u);
    faults.note_write(nullptr);
    faults.note_write(&error);
    EXPECT_EQ(events.count("db.write_failed"), 2u);
    // Reads keep their own streak.
    faults.note_read(&error);
    faults.note_read(&error);
    EXPECT_EQ(events.count("db.read_failed"), 1u);
    EXPECT_EQ(events.count("db.write_failed"), 2u);
}

TEST(BackgroundJob, RunsOnANamedThread) {
    std::promise<std::string> name;
    spawn_background_job("model-download", [&] { name.set_value(platform::current_thread_name()); });
    EXPECT_EQ(name.get_future().get(), "model-download");
}

}  // namespace
}  // namespace tamsel::decision
