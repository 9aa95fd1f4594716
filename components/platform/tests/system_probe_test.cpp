/*
 * Checks CPU load and idle time on two levels. The pure functions that parse a stat line, compare
 * two samples and convert a session's idle hint are tested with literal values. The probe itself
 * is then run against a stat file and a fake clock that the fixture owns. Each probe test follows
 * one order: write the file, advance the clock, ask again, because a new reading needs both new
 * counters and enough time since the last one.
 */
#include "tamsel/platform/system_probe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "tamsel/platform/testing/fake_clock.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::platform {
namespace {

using namespace std::chrono_literals;

// CpuTimes holds busy time, then total. In the first row busy is 10 + 2 + 3 = 15, and idle 80 plus
// iowait 5 bring the total to 100. The last two columns, 7 and 1, are guest time, which Linux
// already counts in the first two, so adding them would count it twice.
TEST(ProcStat, ReadsTheCpuLine) {
    struct Row {
        const char* name;
        const char* text;
        std::optional<CpuTimes> times;
    };
    const Row rows[] = {
        {"all ten columns", "cpu  10 2 3 80 5 0 0 0 7 1", CpuTimes{15, 100}},
        {"the four oldest columns", "cpu 1 1 1 7", CpuTimes{3, 10}},
        {"iowait is not busy", "cpu 0 0 0 0 9 0 0 0", CpuTimes{0, 9}},
        {"a per-processor line", "cpu0 1 1 1 7", std::nullopt},
        {"too few columns", "cpu 1 1 1", std::nullopt},
        {"not numbers", "cpu a b c d", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_proc_stat(row.text), row.times);
    }
}

// The result is a percentage: busy grew by 30 - 10 = 20 while the total grew by 200 - 100 = 100,
// which gives 20.
TEST(ProcStat, LoadIsTheBusyShareOfTheDifference) {
    EXPECT_FLOAT_EQ(cpu_load_between({10, 100}, {30, 200}), 20.0F);
    EXPECT_FLOAT_EQ(cpu_load_between({10, 100}, {10, 200}), 0.0F);
    // No time passed, or counters that went back (a restarted counter): no measurement, full load.
    EXPECT_FLOAT_EQ(cpu_load_between({10, 100}, {10, 100}), 100.0F);
    // Here the total still rises, so a busy count that falls from 10 to 5 is enough on its own to
    // give full load.
    EXPECT_FLOAT_EQ(cpu_load_between({10, 100}, {5, 200}), 100.0F);
}

// The two numbers are microseconds, first the start of idleness and then the present: 301'000'000
// - 1'000'000 is 300 seconds. A session that is not idle gives zero whatever the start, a start of
// 0 means unknown, and a start later than the present is held at zero instead of going negative.
TEST(SessionIdleHint, GivesTheTimeSinceTheSessionWentIdle) {
    EXPECT_EQ(idle_from_hint(true, 1'000'000, 301'000'000), std::optional<std::chrono::nanoseconds>(300s));
    EXPECT_EQ(idle_from_hint(false, 1'000'000, 301'000'000), std::optional<std::chrono::nanoseconds>(0s));
    EXPECT_EQ(idle_from_hint(true, 0, 301'000'000), std::nullopt);
    EXPECT_EQ(idle_from_hint(true, 400'000'000, 301'000'000), std::optional<std::chrono::nanoseconds>(0s));
}

class CpuLoadProbe : public ::testing::Test {
protected:
    void write_stat(const std::string& line) {
        // Truncating leaves just the newest counters in the file, so each call stands for a later
        // state of the system.
        std::ofstream out(m_path, std::ios::trunc);
        out << line << "\ncpu0 1 2 3 4\n";
    }

    testing::TempFolder m_dir;
    // Built from m_dir, so it must stay declared after it: members are initialized in declaration
    // order.
    std::string m_path = m_dir.file("stat");
    std::shared_ptr<testing::FakeClock> m_clock = std::make_shared<testing::FakeClock>(1'700'000'000'000ms);
};

TEST_F(CpuLoadProbe, ReadsFullUntilTwoSamplesASecondApart) {
    write_stat("cpu 10 0 0 90");
    auto probe = system_probe(m_clock, m_path);
    EXPECT_EQ(probe->cpu_load(), 100.0F);

    // Measured against the first sample, busy grows by 10 and the total by 100, hence the 10
    // percent expected once the full second has passed.
    write_stat("cpu 20 0 0 180");
    m_clock->advance(999ms);
    EXPECT_EQ(probe->cpu_load(), 100.0F) << "within a second the last reading stands";

    m_clock->advance(1ms);
    ASSERT_TRUE(probe->cpu_load().has_value());
    // This second call comes at the same clock time as the one before, so it also shows that
    // asking again does not disturb the reading.
    EXPECT_FLOAT_EQ(*probe->cpu_load(), 10.0F);

    // The earlier sample is now 20 of 200 and this one 80 of 300, so the load is 60 of 100.
    // Measuring from the very first sample would give 35.
    write_stat("cpu 80 0 0 220");
    m_clock->advance(1s);
    EXPECT_FLOAT_EQ(*probe->cpu_load(), 60.0F);
}

TEST_F(CpuLoadProbe, AnUnreadableFileKeepsTheLastReading) {
    write_stat("cpu 10 0 0 90");
    auto probe = system_probe(m_clock, m_path);
    (void)probe->cpu_load();
    // Busy grows by 5 and the total by 10, which gives a reading of 50 that differs from the
    // initial 100, so a kept reading can be told from a reset one.
    write_stat("cpu 15 0 0 95");
    m_clock->advance(1s);
    EXPECT_FLOAT_EQ(*probe->cpu_load(), 50.0F);

    write_stat("garbage");
    m_clock->advance(1s);
    EXPECT_FLOAT_EQ(*probe->cpu_load(), 50.0F);

    auto missing = system_probe(m_clock, m_dir.file("absent"));
    EXPECT_EQ(missing->cpu_load(), 100.0F);
}

// Without a system bus to ask logind on, the user's idle time is not known, and is asked again
// (not guessed) a second later.
TEST_F(CpuLoadProbe, WithoutASystemBusTheIdleTimeIsUnknown) {
    const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied because the text behind the getenv pointer may change or vanish with the setenv call
    // below.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + m_dir.file("no-bus")).c_str(), 1);
    auto probe = system_probe(m_clock, m_path);
    EXPECT_EQ(probe->idle_time(), std::nullopt);
    m_clock->advance(1s);
    EXPECT_EQ(probe->idle_time(), std::nullopt);
    // The environment belongs to the whole process, so the earlier state, including "not set", is
    // put back for later tests.
    if (saved)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace tamsel::platform
