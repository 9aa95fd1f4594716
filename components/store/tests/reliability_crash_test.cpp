// Crash safety: a child process records decisions, feedback, safe marks, site snapshots and pairings in a
// loop and is killed with SIGKILL at a random moment, again and again on the same file. After each kill the
// file must be intact, every write whose call had returned success must be there in full, and the one write
// that was under way may be there only whole or not at all.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "reliability_workload.hpp"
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

// The child's writes, in the order it makes them for each number n.
enum class Op : int { Decision = 0, Feedback = 1, Mark = 2, Snapshot = 3, Pairing = 4 };
constexpr int k_ops = 5;
constexpr char k_op_letters[k_ops] = {'D', 'F', 'M', 'S', 'P'};

void say(int fd, const std::string& line) {
    std::string text = line + "\n";
    // One write per line: a line the parent reads was written whole, after its call had returned.
    [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
}

[[noreturn]] void fail_child(int fd, std::string_view what, const StoreError& error) {
    say(fd, fmt::format("E {}: {}", what, fmt_store_error(error)));
    ::_exit(1);
}

[[noreturn]] void run_child(const std::string& path, int fd, std::uint64_t start) {
    auto pool = open_store(path, StoreOptions{});
    if (!pool.has_value()) fail_child(fd, "open", pool.error());
    Store store(std::move(pool).value(), system_clock(), random_id_source());
    say(fd, "R");
    const auto end = std::chrono::steady_clock::now() + k_child_lifetime;
    for (std::uint64_t n = start; std::chrono::steady_clock::now() < end; ++n) {
        auto recorded = record_decision(store, asset_for(n), decision_for(n), std::nullopt);
        if (!recorded.has_value()) fail_child(fd, "decision", recorded.error());
        say(fd, fmt::format("D {}", n));
        auto fed = record_feedback(store, url_forms(), feedback_for(n));
        if (!fed.has_value()) fail_child(fd, "feedback", fed.error());
        say(fd, fmt::format("F {}", n));
        auto marked = add_safe_mark(store, url_forms(), mark_for(n));
        if (!marked.has_value()) fail_child(fd, "mark", marked.error());
        say(fd, fmt::format("M {}", n));
        auto applied = apply_site_overrides(store, k_installation, n, snapshot_for(n), 1'700'000'000 + n, 0);
        if (!applied.has_value()) fail_child(fd, "snapshot", applied.error());
        say(fd, fmt::format("S {}", n));
        auto paired = pair_extension_session(store, pairing_for(k_installation, n));
        if (!paired.has_value()) fail_child(fd, "pairing", paired.error());
        say(fd, fmt::format("P {}", n));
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
            int op = static_cast<int>(std::string_view(k_op_letters, k_ops).find(line[0]));
            std::uint64_t n = std::stoull(line.substr(2));
            std::uint64_t position = (n - start) * k_ops + static_cast<std::uint64_t>(op);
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
    if (!lines.has_value()) return fmt_store_error(lines.error());
    std::string out;
    for (const auto& line : *lines) out += line;
    return out;
}

// What was stored of one kind: the value acknowledged last (or verified after the run before), and
// the one under way when the child died.
struct Candidates {
    std::optional<std::uint64_t> settled;
    std::optional<std::uint64_t> under_way;

    bool admits(std::optional<std::uint64_t> found) const {
        return found == settled || (under_way && found == under_way);
    }
};

TEST(StoreCrashSafety, KilledWritersLeaveOnlyWholeWrites) {
    testing::TempDir dir;
    const std::string path = dir.file("tamsel.sqlite3");
    {
        // Migrated once here, so that every child finds the schema in place; the pool and its threads
        // are gone before the first fork.
        auto pool = open_store(path, StoreOptions{});
        ASSERT_TRUE(pool.has_value()) << fmt_store_error(pool.error());
    }

    std::mt19937 random(20261231);
    std::uniform_int_distribution<int> delay_ms(1, k_max_kill_delay_ms);
    std::uint64_t start = 1;
    std::optional<std::uint64_t> revision;  // the snapshot verified after the run before
    std::optional<std::uint64_t> pairing;
    std::set<std::uint64_t> decisions;  // every decision verified as stored
    std::set<std::uint64_t> feedback;   // every feedback verified as stored
    std::set<std::uint64_t> marks;      // every safe mark verified as stored
    std::uint64_t acknowledged_writes = 0;

    for (int run = 0; run < k_runs; ++run) {
        SCOPED_TRACE(fmt::format("run {} from {}", run, start));
        Heard heard = run_and_kill(path, start, std::chrono::milliseconds(delay_ms(random)));
        ASSERT_TRUE(heard.errors.empty()) << heard.errors.front();

        // The write under way when the child died is the one after the last it acknowledged.
        const std::uint64_t next = heard.last ? *heard.last + 1 : 0;
        const std::uint64_t under_way_n = start + next / k_ops;
        const auto under_way_op = static_cast<Op>(next % k_ops);
        acknowledged_writes += next;
        // The last number of this run whose write of that kind was acknowledged.
        auto last_acknowledged = [&](Op op) -> std::optional<std::uint64_t> {
            const std::uint64_t done =
                next / k_ops + (static_cast<int>(op) < static_cast<int>(next % k_ops) ? 1 : 0);
            if (done == 0) return std::nullopt;
            return start + done - 1;
        };
        auto under_way = [&](Op op) -> std::optional<std::uint64_t> {
            return under_way_op == op ? std::optional(under_way_n) : std::nullopt;
        };
        for (std::uint64_t n = start; n <= last_acknowledged(Op::Decision).value_or(0); ++n)
            decisions.insert(n);
        for (std::uint64_t n = start; n <= last_acknowledged(Op::Feedback).value_or(0); ++n)
            feedback.insert(n);
        for (std::uint64_t n = start; n <= last_acknowledged(Op::Mark).value_or(0); ++n) marks.insert(n);
        Candidates snapshots{last_acknowledged(Op::Snapshot) ? last_acknowledged(Op::Snapshot) : revision,
                             under_way(Op::Snapshot)};
        Candidates pairings{last_acknowledged(Op::Pairing) ? last_acknowledged(Op::Pairing) : pairing,
                            under_way(Op::Pairing)};

        ASSERT_EQ(integrity(path), "ok");

        auto pool = open_store(path, StoreOptions{});
        ASSERT_TRUE(pool.has_value()) << fmt_store_error(pool.error());
        Store store(std::move(pool).value(), system_clock(), random_id_source());

        // What this run acknowledged must be there whole, and what was under way whole or not at all;
        // the earlier runs' writes are held to the totals below.
        auto stored = stored_feedback(store);
        ASSERT_TRUE(stored.has_value()) << stored.error();
        for (std::uint64_t n = start; n <= last_acknowledged(Op::Feedback).value_or(0); ++n) {
            auto whole = feedback_stored_whole(store, *stored, n);
            ASSERT_TRUE(whole.has_value()) << whole.error();
            ASSERT_TRUE(*whole) << "acknowledged feedback " << n << " is missing";
        }
        if (under_way_op == Op::Feedback) {
            auto whole = feedback_stored_whole(store, *stored, under_way_n);
            ASSERT_TRUE(whole.has_value()) << whole.error();
            if (*whole) feedback.insert(under_way_n);
        }
        EXPECT_EQ(stored->size(), feedback.size());

        for (std::uint64_t n = start; n <= last_acknowledged(Op::Mark).value_or(0); ++n) {
            auto whole = mark_stored_whole(store, n);
            ASSERT_TRUE(whole.has_value()) << whole.error();
            ASSERT_TRUE(*whole) << "acknowledged mark " << n << " is missing";
        }
        if (under_way_op == Op::Mark) {
            auto whole = mark_stored_whole(store, under_way_n);
            ASSERT_TRUE(whole.has_value()) << whole.error();
            if (*whole) marks.insert(under_way_n);
        }

        for (std::uint64_t n = start; n <= last_acknowledged(Op::Decision).value_or(0); ++n) {
            auto whole = decision_stored_whole(store, n);
            ASSERT_TRUE(whole.has_value()) << whole.error();
            ASSERT_TRUE(*whole) << "acknowledged decision " << n << " is missing";
        }
        if (under_way_op == Op::Decision) {
            auto whole = decision_stored_whole(store, under_way_n);
            ASSERT_TRUE(whole.has_value()) << whole.error();
            if (*whole) decisions.insert(under_way_n);
        }
        auto c = testing::raw_connection(path);
        EXPECT_EQ(decision_rows_problem(*c), "");
        EXPECT_EQ(feedback_rows_problem(*c), "");
        EXPECT_EQ(mark_rows_problem(*c), "");
        EXPECT_EQ(testing::count_of(*c, Select::count().from(db::SafeMarks::table).build()),
                  static_cast<std::int64_t>(marks.size()));
        EXPECT_EQ(testing::count_of(*c, Select::count().from(db::ImageDecisions::table).build()),
                  static_cast<std::int64_t>(decisions.size()));

        std::optional<std::uint64_t> found_revision;
        EXPECT_EQ(site_state_problem(*c, k_installation, found_revision), "");
        EXPECT_TRUE(snapshots.admits(found_revision))
            << "stored snapshot " << found_revision.value_or(0) << " was neither acknowledged nor under way";
        revision = found_revision;

        auto sessions = list_extension_sessions(store);
        ASSERT_TRUE(sessions.has_value()) << fmt_store_error(sessions.error());
        std::optional<std::uint64_t> found_pairing;
        if (!sessions->empty()) {
            ASSERT_EQ(sessions->size(), 1u);
            const ExtensionSession& s = sessions->front();
            std::uint64_t round = std::stoull(s.extension_version.substr(s.extension_version.rfind('.') + 1));
            NewExtensionSession expected = pairing_for(k_installation, round);
            EXPECT_EQ(s.token_sha256, expected.token_sha256);
            EXPECT_EQ(s.browser_name, expected.browser_name);
            EXPECT_EQ(s.enforcing, expected.enforcing);
            found_pairing = round;
        }
        EXPECT_TRUE(pairings.admits(found_pairing))
            << "stored pairing " << found_pairing.value_or(0) << " was neither acknowledged nor under way";
        pairing = found_pairing;

        start = under_way_n + 1;
    }
    // The kills must have come while the children were writing, not only before their first write.
    EXPECT_GT(acknowledged_writes, static_cast<std::uint64_t>(k_runs));
}

}  // namespace
}  // namespace tamsel::store
