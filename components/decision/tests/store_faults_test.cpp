/*
 * Checks how often store failures are reported and under which cause. The tests pass results in by
 * hand, an error for a failure and null for a success, and count the events caught by a sink. The
 * order of these calls is what is tested, since a success decides whether the next failure is
 * reported again. A last test checks the thread name of a background job.
 */
#include "tamsel/decision/store_faults.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/thread.hpp"

namespace tamsel::decision {
namespace {

TEST(StoreFaults, OneEventPerStreak) {
    // StoreFaults is not handed the sink, so the sink has to exist before the first failure is
    // noted.
    observe::CaptureSink events;
    StoreFaults faults(observe::PathValue{"{config}/tamsel.sqlite3", "/x/tamsel.sqlite3"});
    const store::StoreError error{};
    faults.note_write(WritePath::decision, &error);
    faults.note_write(WritePath::decision, &error);
    EXPECT_EQ(events.count("db.write_failed"), 1u);
    faults.note_write(WritePath::decision, nullptr);
    faults.note_write(WritePath::decision, &error);
    EXPECT_EQ(events.count("db.write_failed"), 2u);
    // Reads keep their own streak.
    faults.note_read(&error);
    faults.note_read(&error);
    EXPECT_EQ(events.count("db.read_failed"), 1u);
    EXPECT_EQ(events.count("db.write_failed"), 2u);
}

TEST(StoreFaults, EachWritePathGivesItsCauseOncePerEpisode) {
    observe::CaptureSink events;
    StoreFaults faults(observe::PathValue{"{config}/tamsel.sqlite3", "/x/tamsel.sqlite3"});
    const store::StoreError full = store::StoreError::query("database or disk is full");
    faults.note_write(WritePath::decision, &full, "DECISION_WRITE_FAILED");
    faults.note_write(WritePath::feedback, &full);
    faults.note_write(WritePath::feedback, &full);
    faults.note_write(WritePath::marks, &full);
    faults.note_write(WritePath::decision, &full, "DECISION_WRITE_FAILED");
    EXPECT_TRUE(faults.write_failing());
    std::vector<std::string> causes;
    for (const auto& record : events.records())
        if (record.event == "db.write_failed")
            causes.push_back(std::string(record.fields.at("cause").as_text()));
    // Five failures give three causes, one each for decision, feedback and marks; the repeats are
    // silent. Without a code of its own a path shows the error's, QUERY.
    EXPECT_EQ(causes, (std::vector<std::string>{
                          "database/DECISION_WRITE_FAILED: database query failed: database or disk is full",
                          "database/QUERY: database query failed: database or disk is full",
                          "database/QUERY: database query failed: database or disk is full",
                      }));
    // A write that lands ends the episode; the next failure of any path is told again.
    faults.note_write(WritePath::site_overrides, nullptr);
    // One success on a path that never failed clears the state for all of them.
    EXPECT_FALSE(faults.write_failing());
    faults.note_write(WritePath::feedback, &full);
    EXPECT_EQ(events.count("db.write_failed"), 4u);
}

TEST(BackgroundJob, RunsOnANamedThread) {
    std::promise<std::string> name;
    spawn_background_job("model-download", [&] { name.set_value(platform::current_thread_name()); });
    // Waits until the job has set its name. At 14 characters the name fits the 15 that Linux
    // keeps.
    EXPECT_EQ(name.get_future().get(), "model-download");
}

}  // namespace
}  // namespace tamsel::decision
