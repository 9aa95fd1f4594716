// Crash safety: a child process runs every writing operation of the store in a loop (decisions, feedback
// with its undo and reason, safe marks, site snapshots, turn-on requests, pairings, heartbeats, DNS
// verdicts, the decision epoch, manual blocks, policy changes, training datasets, models and their
// activation) and is killed with SIGKILL at a random moment, again and again on the same file. After each
// kill the file must be intact, and hold exactly what a twin store holds after the same calls: every call
// the child had seen succeed, and the one under way either whole or not at all.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "reliability_sequence.hpp"
#include "store_test_support.hpp"

namespace tamsel::store {
namespace {

using namespace reliability;

constexpr int k_runs = 16;
constexpr std::string_view k_installation = "crash-installation";
// A child lives at most this long if it is never killed; the parent kills it far sooner.
constexpr auto k_child_lifetime = std::chrono::seconds(20);
constexpr auto k_ready_wait = std::chrono::seconds(30);
constexpr int k_max_kill_delay_ms = 150;

const std::size_t k_ops = sequence_steps().size();

std::size_t op_of(char letter) {
    for (std::size_t i = 0; i < k_ops; ++i) {
        if (sequence_steps()[i].letter == letter) return i;
    }
    return k_ops;
}

void say(int fd, const std::string& line) {
    std::string text = line + "\n";
    // One write per line: a line the parent reads was written whole, after its call had returned.
    [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
}

[[noreturn]] void fail_child(int fd, std::string_view what, const StoreError& error) {
    say(fd, fmt::format("E {}: {}", what, to_string(error)));
    ::_exit(1);
}

[[noreturn]] void run_child(const std::string& path, int fd, std::uint64_t start) {
    auto opened = open_sequence_store(path, start, 0);
    if (!opened.has_value()) fail_child(fd, "open", opened.error());
    SequenceStore& s = *opened;
    say(fd, "R");
    const auto end = std::chrono::steady_clock::now() + k_child_lifetime;
    for (std::uint64_t n = start; std::chrono::steady_clock::now() < end; ++n) {
        s.clock->set_unix_time(std::chrono::seconds(k_sequence_epoch + n));
        for (const SequenceStep& step : sequence_steps()) {
            StepResult done = step.run(s.store, k_installation, n);
            if (!done.has_value()) {
                say(fd, fmt::format("E {} {}: {}", step.letter, n, done.error()));
                ::_exit(1);
            }
            say(fd, fmt::format("{} {}", step.letter, n));
        }
    }
    ::_exit(0);
}

// What the parent heard from one child.
struct Heard {
    bool ready = false;
    std::vector<std::string> errors;
    // Position of the last acknowledged write in the child's sequence: n * k_ops + op; none when none.
    std::optional<std::uint64_t> last;
};

void take_lines(std::string& buffer, Heard& heard, std::uint64_t start) {
    for (std::size_t end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        if (line == "R") {
            heard.ready = true;
        } else if (line.starts_with("E ")) {
            heard.errors.push_back(line.substr(2));
        } else {
            std::uint64_t n = std::stoull(line.substr(2));
            std::uint64_t position = (n - start) * k_ops + op_of(line[0]);
            // The child acknowledges in sequence; anything else would be a fault of this test.
            EXPECT_EQ(position, heard.last ? *heard.last + 1 : 0) << line;
            heard.last = position;
        }
    }
}

// Reads what arrives until the deadline, or until the child says it is ready when `until_ready`.
void listen(int fd, std::string& buffer, Heard& heard, std::uint64_t start,
            std::chrono::steady_clock::time_point deadline, bool until_ready) {
    char chunk[4096];
    for (;;) {
        if (until_ready && heard.ready) return;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready <= 0) continue;
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(got));
        take_lines(buffer, heard, start);
    }
}

void drain(int fd, std::string& buffer, Heard& heard, std::uint64_t start) {
    char chunk[4096];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(got));
        take_lines(buffer, heard, start);
    }
}

// Runs one child from number `start`, kills it after `delay`, and reports what it acknowledged.
Heard run_and_kill(const std::string& path, std::uint64_t start, std::chrono::milliseconds delay) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        run_child(path, fds[1], start);
    }
    ::close(fds[1]);
    Heard heard;
    std::string buffer;
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        ::close(fds[0]);
        return heard;
    }
    listen(fds[0], buffer, heard, start, std::chrono::steady_clock::now() + k_ready_wait, true);
    EXPECT_TRUE(heard.ready) << "the child did not open the store in time";
    listen(fds[0], buffer, heard, start, std::chrono::steady_clock::now() + delay, false);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    drain(fds[0], buffer, heard, start);
    ::close(fds[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended before it was killed";
    return heard;
}

std::string integrity(const std::string& path) {
    auto c = testing::raw_connection(path);
    Statement check;
    check.sql("PRAGMA integrity_check");
    auto lines = c->collect<std::string>(check, [](const Row& row) { return row.text(0); });
    if (!lines.has_value()) return to_string(lines.error());
    std::string out;
    for (const auto& line : *lines) out += line;
    return out;
}

// A copy of the file at `from`, made through SQLite so that what sits in its write-ahead log comes along.
void copy_database(const std::string& from, const std::string& to) {
    std::remove(to.c_str());
    auto c = testing::raw_connection(from);
    ASSERT_EQ(testing::exec_raw(*c, fmt::format("VACUUM INTO '{}'", to)), "");
}

// The twin: a file that has seen exactly the calls the child was seen to make, replayed in order.
class Twin {
public:
    explicit Twin(const platform::testing::TempFolder& dir)
        : m_path(dir.file("twin-a.sqlite3")), m_spare(dir.file("twin-b.sqlite3")) {}

    const std::string& path() const { return m_path; }

    // Makes the calls at positions [0, count) of the run from `start`; answers the ids they took.
    std::uint64_t replay(std::uint64_t start, std::uint64_t count) {
        auto opened = open_sequence_store(m_path, start, 0);
        EXPECT_TRUE(opened.has_value()) << to_string(opened.error());
        if (!opened.has_value()) return 0;
        for (std::uint64_t position = 0; position < count; ++position) run_at(*opened, start, position);
        return opened->ids->handed_out();
    }

    // The dump of the file with the call at `position` made as well, on a copy; `adopt` then keeps it.
    std::vector<std::string> dump_with(std::uint64_t start, std::uint64_t position, std::uint64_t ids_taken) {
        copy_database(m_path, m_spare);
        {
            auto opened = open_sequence_store(m_spare, start, ids_taken);
            EXPECT_TRUE(opened.has_value()) << to_string(opened.error());
            if (!opened.has_value()) return {};
            run_at(*opened, start, position);
        }
        return dump_of(m_spare);
    }
    void adopt() { std::swap(m_path, m_spare); }

    static std::vector<std::string> dump_of(const std::string& path) {
        auto dump = table_dump(path);
        EXPECT_TRUE(dump.has_value()) << dump.error();
        return dump.has_value() ? *dump : std::vector<std::string>{};
    }

private:
    static void run_at(SequenceStore& s, std::uint64_t start, std::uint64_t position) {
        const std::uint64_t n = start + position / k_ops;
        const SequenceStep& step = sequence_steps()[position % k_ops];
        s.clock->set_unix_time(std::chrono::seconds(k_sequence_epoch + n));
        StepResult done = step.run(s.store, k_installation, n);
        EXPECT_TRUE(done.has_value()) << "the twin's " << step.letter << " " << n << ": " << done.error();
    }

    std::string m_path;
    std::string m_spare;
};

TEST(StoreCrashSafety, KilledWritersLeaveOnlyWholeWrites) {
    platform::testing::TempFolder dir;
    const std::string path = dir.file("tamsel.sqlite3");
    Twin twin(dir);
    {
        // Migrated once here, so that every child finds the schema in place; the pool and its threads
        // are gone before the first fork. The twin starts as a copy, with the same lineage.
        auto pool = open_store(path, StoreOptions{});
        ASSERT_TRUE(pool.has_value()) << to_string(pool.error());
    }
    copy_database(path, twin.path());

    std::mt19937 random(20261231);
    std::uniform_int_distribution<int> delay_ms(1, k_max_kill_delay_ms);
    std::uint64_t start = 1;
    std::set<std::uint64_t> decisions;  // every decision verified as stored
    std::set<std::uint64_t> marks;      // every safe mark verified as stored
    std::uint64_t acknowledged_writes = 0;
    std::set<char> cut_short;  // the steps under way at some kill
    int made = 0;              // kills after which the call under way was found made

    for (int run = 0; run < k_runs; ++run) {
        SCOPED_TRACE(fmt::format("run {} from {}", run, start));
        Heard heard = run_and_kill(path, start, std::chrono::milliseconds(delay_ms(random)));
        ASSERT_TRUE(heard.errors.empty()) << heard.errors.front();

        // The write under way when the child died is the one after the last it acknowledged.
        const std::uint64_t next = heard.last ? *heard.last + 1 : 0;
        const std::uint64_t under_way_n = start + next / k_ops;
        const SequenceStep& under_way = sequence_steps()[next % k_ops];
        acknowledged_writes += next;
        cut_short.insert(under_way.letter);
        SCOPED_TRACE(fmt::format("killed in {} {}", under_way.letter, under_way_n));

        ASSERT_EQ(integrity(path), "ok");

        // The file must be the twin's without the call under way, or with it.
        const std::uint64_t ids_taken = twin.replay(start, next);
        const std::vector<std::string> without = Twin::dump_of(twin.path());
        const std::vector<std::string> with = twin.dump_with(start, next, ids_taken);
        const std::vector<std::string> found = Twin::dump_of(path);
        ASSERT_FALSE(found.empty());
        const bool whole = found == with;
        ASSERT_TRUE(whole || found == without)
            << "against the twin without the call under way, " << first_difference(found, without)
            << "; with it, " << first_difference(found, with);
        if (whole) {
            twin.adopt();
            if (with != without) ++made;
        }

        // The same state through the store's own reads and its cross-table rules.
        auto pool = open_store(path, StoreOptions{});
        ASSERT_TRUE(pool.has_value()) << to_string(pool.error());
        Store store(std::move(pool).value(), platform::system_clock(), platform::random_id_source());
        const auto last_n = [&](char letter) -> std::optional<std::uint64_t> {
            const std::uint64_t done =
                next / k_ops +
                (op_of(letter) < next % k_ops || (whole && op_of(letter) == next % k_ops) ? 1 : 0);
            if (done == 0) return std::nullopt;
            return start + done - 1;
        };
        for (std::uint64_t n = start; n <= last_n('D').value_or(0); ++n) {
            auto stored = decision_stored_whole(store, n);
            ASSERT_TRUE(stored.has_value()) << stored.error();
            ASSERT_TRUE(*stored) << "decision " << n << " is missing";
            decisions.insert(n);
        }
        for (std::uint64_t n = start; n <= last_n('M').value_or(0); ++n) {
            auto stored = mark_stored_whole(store, n);
            ASSERT_TRUE(stored.has_value()) << stored.error();
            ASSERT_TRUE(*stored) << "mark " << n << " is missing";
            marks.insert(n);
        }
        auto feedback = stored_feedback(store);
        ASSERT_TRUE(feedback.has_value()) << feedback.error();
        for (std::uint64_t n = start; n <= last_n('F').value_or(0); ++n) {
            auto stored = feedback_stored_whole(store, *feedback, n);
            ASSERT_TRUE(stored.has_value()) << stored.error();
            ASSERT_TRUE(*stored) << "feedback " << n << " is missing";
        }
        auto c = testing::raw_connection(path);
        EXPECT_EQ(decision_rows_problem(*c), "");
        EXPECT_EQ(feedback_rows_problem(*c), "");
        // The undecided generation also moves with the shown state; the twin holds it to its value.
        EXPECT_EQ(mark_rows_problem(*c, std::nullopt), "");
        EXPECT_EQ(testing::count_of(*c, Select::count().from(db::SafeMarks::table).build()),
                  static_cast<std::int64_t>(marks.size()));
        EXPECT_EQ(testing::count_of(*c, Select::count().from(db::ImageDecisions::table).build()),
                  static_cast<std::int64_t>(decisions.size()));
        std::optional<std::uint64_t> revision;
        EXPECT_EQ(site_state_problem(*c, k_installation, revision), "");

        start = under_way_n + 1;
    }
    // The kills must have come while the children were writing, not only before their first write.
    EXPECT_GT(acknowledged_writes, static_cast<std::uint64_t>(k_runs));
    EXPECT_GT(cut_short.size(), 1u);
    RecordProperty("steps_cut_short", std::string(cut_short.begin(), cut_short.end()));
    RecordProperty("calls_made_under_way", made);
}

}  // namespace
}  // namespace tamsel::store
