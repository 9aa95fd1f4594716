/*
 * Turns records into single lines and delivers them to stderr or to a rotating file. The factory
 * functions at the end pair a file with one of two renderers, text or JSON, and the file sink
 * calls that renderer for each record until its handover flag reads true. The text renderer joins
 * timestamp, elapsed time, level, source, message and ids, then escapes control characters across
 * the finished line, so the terminal sink can add its newline only afterwards.
 */
#include "tamsel/observe/sink.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "tamsel/core/escape.hpp"
#include "tamsel/observe/record_json.hpp"

namespace tamsel::observe {
namespace {

constexpr std::size_t k_level_width = 5;
constexpr std::size_t k_source_width = 11;
constexpr std::size_t k_ts_tail = 18;  // "HH:MM:SS.mmm+HH:MM"

// Pads but does not cut: text longer than the width pushes later columns to the right.
void append_padded(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
}

std::string_view upper_level(Level level) {
    switch (level) {
        case Level::error: return "ERROR";
        case Level::warn: return "WARN";
        case Level::info: return "INFO";
        case Level::debug: return "DEBUG";
        case Level::trace: return "TRACE";
    }
    return "INFO";
}

// A tail of 12:34:56.789+02:00 comes out as 12:34:56.789 +0200: the first 12 characters are the
// time, and the zone loses its colon. Only the length after the 'T' is checked; a tail of another
// length, such as 12:34:56Z, leaves the timestamp unchanged.
void append_compact_ts(std::string& out, std::string_view ts) {
    auto t = ts.find('T');
    if (t == std::string_view::npos || ts.size() - t - 1 != k_ts_tail) {
        out += ts;
        return;
    }
    std::string_view tail = ts.substr(t + 1);
    out += ts.substr(0, t);
    out += ' ';
    out += tail.substr(0, 12);
    out += ' ';
    for (char c : tail.substr(12))
        if (c != ':') out.push_back(c);
}

// Helper origin 7 gives "helper#7" plus three spaces to reach 11; other areas join word and origin
// with a colon.
void append_source_label(std::string& out, const Record& record) {
    std::string label(core::word(record.source));
    if (record.origin) {
        if (record.source == Area::helper) label = "helper#" + *record.origin;
        else label += ":" + *record.origin;
    }
    append_padded(out, label, k_source_width);
}

// Writes C0 controls, DEL and C1 controls as escapes, so that one record stays one clean line.
std::string without_controls(std::string line) {
    if (!core::has_control_characters(line)) return line;
    std::string out;
    out.reserve(line.size() + 16);
    core::append_controls_escaped(out, line);
    return out;
}

class TerminalSink final : public Sink {
public:
    std::string_view name() const override { return "terminal"; }
    Result<void, platform::Error> write(const Record& record) override {
        std::string line = render_text_line(record);
        line.push_back('\n');
        // One lock for all terminal sinks in the process, held until the whole line is out,
        // because a line may need several writes and another thread's text could land in between.
        static std::mutex stderr_lock;
        std::lock_guard lock(stderr_lock);
        std::size_t done = 0;
        while (done < line.size()) {
            // A write may take only part of the line, so the loop resumes at the first unsent
            // byte; an interrupted call is repeated.
            ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(last_os_error());
            }
            done += static_cast<std::size_t>(n);
        }
        return {};
    }
    Result<void, platform::Error> flush() override { return {}; }  // written unbuffered
};

class FileSink final : public Sink {
public:
    using Render = std::string (*)(const Record&);
    FileSink(std::string_view name, RotatingFile file, Render render, HandoverFlag handover)
        : m_name(name), m_file(std::move(file)), m_render(render), m_handover(std::move(handover)) {}

    std::string_view name() const override { return m_name; }
    Result<void, platform::Error> write(const Record& record) override {
        if (handed_over()) return {};
        return m_file.write_line(m_render(record));
    }
    Result<void, platform::Error> flush() override {
        if (handed_over()) return {};
        return m_file.flush();
    }

private:
    // While this is true, write and flush report success without touching the file, so LogWriter,
    // which removes a sink on its first error, keeps this one. An empty flag means no handover
    // takes place.
    bool handed_over() const { return m_handover && m_handover->load(std::memory_order_relaxed); }

    // A view, so the name must outlive the sink; the factories below pass string literals.
    std::string_view m_name;
    RotatingFile m_file;
    Render m_render;
    HandoverFlag m_handover;
};

}  // namespace

std::string render_text_line(const Record& record) {
    std::string line;
    line.reserve(64 + record.msg.size());
    append_compact_ts(line, record.ts);
    // 12045 ms prints as +12.045s.
    line += fmt::format(" +{}.{:03}s ", record.mono_ms / 1000, record.mono_ms % 1000);
    append_padded(line, upper_level(record.level), k_level_width);
    line += ' ';
    append_source_label(line, record);
    line += ' ';
    line += record.msg;
    // An id is left out when it is unset or when the message already contains the same name=value
    // text.
    auto append_id = [&](std::string_view name, const std::optional<std::string>& value) {
        if (!value) return;
        std::string pair = fmt::format("{}={}", name, *value);
        if (record.msg.find(pair) != std::string::npos) return;
        line += ' ';
        line += pair;
    };
    const Ids& ids = record.ids;
    append_id("session", ids.session);
    append_id("req", ids.req);
    append_id("batch", ids.batch);
    append_id("install", ids.install);
    append_id("browser", ids.browser);
    append_id("tab", ids.tab);
    append_id("doc", ids.doc);
    return without_controls(std::move(line));
}

std::string record_json_line(const Record& record) {
    std::string line;
    write_record_json(record, line);
    // An empty rendering becomes "{}", so the line is still a JSON object.
    if (line.empty()) return "{}";
    return line;
}

std::shared_ptr<Sink> make_terminal_sink() { return std::make_shared<TerminalSink>(); }

std::shared_ptr<Sink> make_text_file_sink(RotatingFile file, HandoverFlag handover) {
    return std::make_shared<FileSink>("text_file", std::move(file), &render_text_line, std::move(handover));
}

std::shared_ptr<Sink> make_json_file_sink(RotatingFile file, HandoverFlag handover) {
    return std::make_shared<FileSink>("json_file", std::move(file), &record_json_line, std::move(handover));
}

}  // namespace tamsel::observe
