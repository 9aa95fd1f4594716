/*
 * Checks how a record becomes output: as a text line, as a JSON line, and through the file and
 * terminal sinks. One fixed warning record feeds the tests, and the text rows alter copies of it
 * to reach the edge cases. The row table pins the exact text layout; the sink tests compare what
 * was written with the render functions, so a layout change needs edits in that table alone.
 */
#include "tamsel/observe/sink.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tamsel/observe/record_json.hpp"
#include "writer_fixtures.hpp"

namespace tamsel::observe {
namespace {

using testing::read_lines;
using platform::testing::TempFolder;

// The expected lines in the table spell these values out, for instance `mono_ms` 5042 as `+5.042s`
// and the offset `+01:00` as `+0100`, so a change here breaks them. `run`, `pid` and `fields` are
// set but do not show in the text form.
Record warn_record() {
    Record record;
    record.ts = "2025-03-07T14:05:09.123+01:00";
    record.mono_ms = 5042;
    record.level = Level::warn;
    record.source = Area::observe;
    record.event = "observe.dropped";
    record.msg = "dropped 12 records in 340 ms";
    record.run = "45a158";
    record.pid = 4242;
    record.ids.session = "s1";
    record.fields.emplace("count", Value::of_int(12));
    record.fields.emplace("since_ms", Value::of_int(340));
    return record;
}

TEST(RenderTextLine, Lines) {
    struct Row {
        const char* name;
        Record record;
        const char* line;
    };
    auto with = [](auto change) {
        Record record = warn_record();
        change(record);
        return record;
    };
    const Row rows[] = {
        {"worked example", warn_record(),
         "2025-03-07 14:05:09.123 +0100 +5.042s WARN  observe     dropped 12 records in 340 ms session=s1"},
        {"id already in the message", with([](Record& r) {
             // Clears the session id first, which would otherwise be appended as `session=s1`.
             // `req=abc` already stands in the message, so it is not appended a second time.
             r.ids = {};
             r.ids.req = "abc";
             r.msg = "request req=abc done";
         }),
         "2025-03-07 14:05:09.123 +0100 +5.042s WARN  observe     request req=abc done"},
        {"ids in their order", with([](Record& r) {
             r.ids.doc = "d-1";
             r.ids.req = "r-2";
             r.ids.tab = "t-3";
         }),
         "2025-03-07 14:05:09.123 +0100 +5.042s WARN  observe     dropped 12 records in 340 ms session=s1 req=r-2 tab=t-3 doc=d-1"},
        {"ts without T", with([](Record& r) {
             r.ts = "sometime";
             r.ids = {};
         }),
         "sometime +5.042s WARN  observe     dropped 12 records in 340 ms"},
        {"helper origin", with([](Record& r) {
             // The origin column is 11 characters wide plus a space: `helper#3` gets three
             // characters of padding, while `dep:onnxruntime`, at 15, runs over and keeps a single
             // space.
             r.source = Area::helper;
             r.origin = "3";
             r.level = Level::info;
             r.ids = {};
             r.mono_ms = 7;
             r.msg = "started pid=99";
         }),
         "2025-03-07 14:05:09.123 +0100 +0.007s INFO  helper#3    started pid=99"},
        {"library origin, long label", with([](Record& r) {
             r.source = Area::dep;
             r.origin = "onnxruntime";
             r.level = Level::error;
             r.ids = {};
             r.msg = "x";
         }),
         "2025-03-07 14:05:09.123 +0100 +5.042s ERROR dep:onnxruntime x"},
        {"control characters never reach the line", with([](Record& r) {
             r.ids = {};
             r.ids.req = "r\nforged";
             // U+0085 is the two bytes c2 85 in UTF-8 and becomes one escape. The spaces after the
             // hex escapes matter to the compiler too: without the one after `\x07`, the `e` of
             // `esc` would be read as another hex digit.
             r.msg = "bell\x07 esc\x1b[31m del\x7f c1\xc2\x85 tab\t";
         }),
         "2025-03-07 14:05:09.123 +0100 +5.042s WARN  observe     bell\\u0007 esc\\u001b[31m del\\u007f c1\\u0085 tab\\t "
         "req=r\\nforged"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(render_text_line(row.record), row.line);
    }
}

TEST(RecordJsonLine, IsTheRecordsJsonForm) {
    const Record record = warn_record();
    std::string expected;
    write_record_json(record, expected);
    EXPECT_EQ(record_json_line(record), expected);
    auto back = parse_record(record_json_line(record));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, record);
}

TEST(FileSinks, WriteTheirLineFormsAndStopAtHandover) {
    TempFolder temp;
    auto text = open_rotating_file(temp.path() / "tamsel-desktop.log", 1 << 20, 2);
    auto json = open_rotating_file(temp.path() / "tamsel-desktop.jsonl", 1 << 20, 2);
    ASSERT_TRUE(text.has_value());
    ASSERT_TRUE(json.has_value());
    HandoverFlag handover = std::make_shared<std::atomic<bool>>(false);
    auto text_sink = make_text_file_sink(std::move(text).value(), handover);
    auto json_sink = make_json_file_sink(std::move(json).value(), handover);
    EXPECT_EQ(text_sink->name(), "text_file");
    EXPECT_EQ(json_sink->name(), "json_file");

    ASSERT_TRUE(text_sink->write(warn_record()).has_value());
    ASSERT_TRUE(json_sink->write(warn_record()).has_value());
    ASSERT_TRUE(text_sink->flush().has_value());
    ASSERT_TRUE(json_sink->flush().has_value());
    handover->store(true);
    // Both sinks share the flag. After the handover a write still reports success while its record
    // is left out, which is why the files below hold one line after two writes.
    ASSERT_TRUE(text_sink->write(warn_record()).has_value());
    ASSERT_TRUE(json_sink->write(warn_record()).has_value());
    ASSERT_TRUE(text_sink->flush().has_value());
    ASSERT_TRUE(json_sink->flush().has_value());

    EXPECT_EQ(read_lines(temp.path() / "tamsel-desktop.log"), std::vector<std::string>{render_text_line(warn_record())});
    EXPECT_EQ(read_lines(temp.path() / "tamsel-desktop.jsonl"), std::vector<std::string>{record_json_line(warn_record())});
}

TEST(TerminalSink, WritesTheTextLineToStandardError) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    auto terminal = make_terminal_sink();
    // The outcome goes into a bool because an `ASSERT` here would return with standard error still
    // pointing at the pipe.
    const bool written = terminal->write(warn_record()).has_value() && terminal->flush().has_value();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(pipe_fds[1]);
    std::string captured(4096, '\0');
    // The test's own write ends are closed by now, so a sink that wrote nothing gives 0 here,
    // caught by `ASSERT_GT`, instead of blocking the read.
    const ssize_t n = ::read(pipe_fds[0], captured.data(), captured.size());
    ::close(pipe_fds[0]);
    ASSERT_TRUE(written);
    ASSERT_GT(n, 0);
    captured.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(terminal->name(), "terminal");
    EXPECT_EQ(captured, render_text_line(warn_record()) + "\n");
}

}  // namespace
}  // namespace tamsel::observe
