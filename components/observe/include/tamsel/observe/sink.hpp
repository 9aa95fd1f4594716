#pragma once
// The three sinks of a run and the two line forms they write: the terminal (standard error) and the
// text log take the human line, the JSON-lines log takes the record's JSON form.

#include <atomic>
#include <memory>
#include <string>

#include "tamsel/observe/record.hpp"
#include "tamsel/observe/rotating_file.hpp"
#include "tamsel/observe/writer.hpp"

namespace tamsel::observe {

// "2025-03-07 14:05:09.123 +0100 +5.042s WARN  observe     dropped 12 records in 340 ms session=s1".
// Control characters never reach the line raw: they are written as escapes.
std::string render_text_line(const Record& record);
// The record's compact JSON form, or "{}" if it cannot be written.
std::string record_json_line(const Record& record);

// Set once a copy of the program hands over to the copy already running: from then on the file sinks
// that share it neither write nor rotate the log files.
using HandoverFlag = std::shared_ptr<std::atomic<bool>>;

std::shared_ptr<Sink> make_terminal_sink();
std::shared_ptr<Sink> make_text_file_sink(RotatingFile file, HandoverFlag handover = nullptr);
std::shared_ptr<Sink> make_json_file_sink(RotatingFile file, HandoverFlag handover = nullptr);

}  // namespace tamsel::observe
