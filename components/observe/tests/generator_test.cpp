// The catalogue generator refuses a table that breaks an invariant (which stops the build) and
// accepts the checked-in table. Runs the real generator as a child process on edited copies.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tamsel/platform/testing/temp_folder.hpp"
#include "tamsel_build_paths.hpp"

namespace {

namespace fs = std::filesystem;

// The status stays -1 if the child could not be started or did not exit by itself. That matches
// neither the 0 nor the 1 that the tests expect.
struct GeneratorRun {
    int status = -1;
    std::string output;
};

class Generator : public ::testing::Test {
protected:
    // Reads the checked-in table anew for every test. The tests edit copies, so m_lines remains
    // the reference that row() searches.
    void SetUp() override {
        std::ifstream in(TAMSEL_OBSERVE_TABLE);
        std::string line;
        while (std::getline(in, line)) m_lines.push_back(line);
    }

    // Index into m_lines of the row with this id.
    std::size_t row(std::string_view id) const {
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            // The tabs on both sides make the id match a whole column, so "app.stop" is not found
            // inside a longer id.
            if (m_lines[i].find("\t" + std::string(id) + "\t") != std::string::npos) return i;
        }
        // Marks the test as failed but does not stop it; the 0 merely gives the caller an index to
        // return.
        ADD_FAILURE() << "no row " << id;
        return 0;
    }

    // Writes the lines to a table in the temporary folder, runs the generator on it and collects
    // its output and exit status. Each call overwrites the table of the one before.
    GeneratorRun generate(const std::vector<std::string>& lines) const {
        const fs::path table = m_folder.path() / "events.tsv";
        std::ofstream out(table);
        for (const auto& line : lines) out << line << '\n';
        // The child opens the table by its path, so everything must be written out before it
        // starts.
        out.close();
        // popen passes on standard output only, so 2>&1 is needed to catch messages on standard
        // error too. The quotes keep paths with blanks in one piece.
        const std::string command = std::string("'") + TAMSEL_OBSERVE_PYTHON + "' '" + TAMSEL_OBSERVE_GENERATOR +
                                    "' '" + table.string() + "' '" + (m_folder.path() / "out").string() + "' 2>&1";
        GeneratorRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return run;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
        const int status = ::pclose(pipe);
        // The exit code is defined only for a child that exited normally; one ended by a signal
        // gives -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    tamsel::platform::testing::TempFolder m_folder;
    std::vector<std::string> m_lines;
};

// An empty column between two tabs is kept, but an empty one after the last tab gives no entry.
std::vector<std::string> columns(const std::string& line) {
    std::vector<std::string> cols;
    std::stringstream in(line);
    std::string col;
    while (std::getline(in, col, '\t')) cols.push_back(col);
    return cols;
}

std::string joined(const std::vector<std::string>& cols) {
    std::string out;
    for (std::size_t i = 0; i < cols.size(); ++i) out += (i ? "\t" : "") + cols[i];
    return out;
}

TEST_F(Generator, AcceptsTheCheckedInTable) {
    const GeneratorRun run = generate(m_lines);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(m_folder.path() / "out" / "include" / "tamsel" / "observe" / "events.hpp"));
    EXPECT_TRUE(fs::exists(m_folder.path() / "out" / "src" / "emitters.cpp"));
}

// Every case breaks the valid table in one respect and expects the message of the check meant for
// it. In the edits column 0 is the position, 1 the id, 2 the area, 3 the level, 5 the fields and 6
// the message.
TEST_F(Generator, RefusesBrokenTables) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::string>&)> edit;
        const char* message;
    };
    // row() searches the untouched m_lines and not the lines being edited. The index stays right
    // after the id itself was changed, but only while the edit has not added or removed rows.
    const auto set_column = [this](std::vector<std::string>& lines, std::string_view id, std::size_t col,
                                   std::string value) {
        auto cols = columns(lines[row(id)]);
        cols[col] = std::move(value);
        lines[row(id)] = joined(cols);
    };
    const std::vector<Case> cases = {
        {"a row missing", [&](auto& lines) { lines.erase(lines.begin() + static_cast<long>(row("e2e.finished"))); },
         "the table has 212 entries"},
        {"a repeated id", [&](auto& lines) { set_column(lines, "app.stop", 1, "app.start"); }, "id already used"},
        {"an id too long",
         [&](auto& lines) { set_column(lines, "app.stop", 1, "app.stop_with_a_name_far_too_long"); },
         "at most 31"},
        {"a placeholder without field",
         [&](auto& lines) { set_column(lines, "app.stop", 6, "stopped reason={reason} uptime_s={uptime}"); },
         "names no field"},
        {"a field without placeholder",
         [&](auto& lines) { set_column(lines, "app.stop", 6, "stopped reason={reason}"); },
         "named by 0 placeholders"},
        {"a field named twice",
         [&](auto& lines) { set_column(lines, "app.stop", 6, "{reason} {reason} {uptime_s}"); },
         "named by 2 placeholders"},
        {"one field fewer in all",
         [&](auto& lines) {
             // Field and placeholder are removed together. Otherwise the check that pairs them
             // would refuse the table first, and the total number of fields would not be tested.
             set_column(lines, "app.stop", 5, "reason:Token");
             set_column(lines, "app.stop", 6, "stopped reason={reason}");
         },
         "446"},
        {"level totals off", [&](auto& lines) { set_column(lines, "app.stop", 3, "warn"); },
         "entries at level warn"},
        {"renumbered", [&](auto& lines) { set_column(lines, "app.stop", 0, "70"); }, "stands at position"},
        {"unknown kind", [&](auto& lines) { set_column(lines, "app.stop", 5, "reason:Word uptime_s:Seconds"); },
         "no known kind"},
        {"unknown area", [&](auto& lines) { set_column(lines, "app.stop", 2, "kernel"); }, "unknown area"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that no edit carries over into the next.
        std::vector<std::string> lines = m_lines;
        c.edit(lines);
        const GeneratorRun run = generate(lines);
        EXPECT_EQ(run.status, 1) << run.output;
        // A status of 1 alone does not tell which check refused the table, so the message is
        // compared as well.
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

}  // namespace
