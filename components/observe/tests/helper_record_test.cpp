/*
 * Follows a helper process's log line from text to stored record. The functions at the top build
 * records whose message and fields agree, and the tables then spoil one property per row.
 * parse_helper_line_in_mode sorts a line into a valid record, an unknown event or raw text, while
 * check_record tells why a record does not fit its event. ForwardFixture hands such results to
 * forward_helper_line, which raises them again through the collector the fixture installs, so its
 * tests read what that collector received. The last test covers the arguments that pass this
 * program's run id and log level on.
 */
#include "tamsel/observe/helper_record.hpp"

#include <gtest/gtest.h>

#include "helper_record_internal.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/init.hpp"
#include "writer_fixtures.hpp"

namespace tamsel::observe {
namespace {

using testing::InstalledCollector;
using testing::RecordList;

// The run, pid, time and monotonic value are fixed and differ from those of the receiving side, so
// the forwarding tests can tell a value that was replaced from one that was carried over. The
// version, dev flag, origin and trunc list keep the defaults of Record.
Record host_record(std::string event, Area source, Level level, std::string msg, FieldMap fields) {
    Record record;
    record.ts = "2025-01-01T00:00:00.000+00:00";
    record.mono_ms = 12;
    record.level = level;
    record.source = source;
    record.event = std::move(event);
    record.msg = std::move(msg);
    record.run = "45a158";
    record.pid = 99;
    record.fields = std::move(fields);
    return record;
}

// The message must be exactly what the event renders from its fields. Changing 99 in one place
// only turns this into a record that check_record refuses, and the tests that start from it would
// fail for the wrong reason.
Record started() { return host_record("helper.started", Area::helper, Level::info, "started pid=99", {{"helper_pid", Value::of_int(99)}}); }

Record model_loaded() {
    return host_record("helper.model_loaded", Area::helper, Level::info, "model loaded nudenet in 40 ms on cpu",
                       {{"model", Value::of_text("nudenet")}, {"ms", Value::of_int(40)}, {"provider", Value::of_text("cpu")}});
}

std::string line_of(const Record& record) {
    std::string line;
    write_record_json(record, line);
    return line;
}

template <class F>
std::string line_with(Record record, F change) {
    change(record);
    return line_of(record);
}

// Drops the closing brace of a good record and appends one more member holding `depth` arrays
// around the number 1. With depth 2 the line ends in ,"extra":[[1]]}. The record object is itself
// a level, so nested(128) is 129 levels deep.
std::string nested(int depth) {
    std::string inner = "1";
    for (int i = 0; i < depth; ++i) inner = "[" + inner + "]";
    std::string line = line_of(started());
    return line.substr(0, line.size() - 1) + ",\"extra\":" + inner + "}";
}

// Flattens the alternatives of HelperLine into plain values, so that a table row can name its
// expected result.
enum class Outcome { valid, unknown, raw };

// Whatever is neither valid nor unknown counts as raw, so an alternative added to HelperLine would
// also be reported as raw here.
Outcome outcome_of(const HelperLine& line) {
    if (std::holds_alternative<HelperValid>(line)) return Outcome::valid;
    if (std::holds_alternative<HelperUnknownEvent>(line)) return Outcome::unknown;
    return Outcome::raw;
}

// A line is valid only if it parses as a record and also agrees with its event in area, level,
// fields and message. An id that is not known gets its own outcome, and the other refusals come
// back as raw text instead of an error. The development flag matters for records marked dev: the
// same line is raw with the flag off and valid with it on.
TEST(ParseHelperLine, WhatEachLineBecomes) {
    struct Row {
        const char* name;
        std::string line;
        bool development;
        Outcome outcome;
    };
    std::string invalid_utf8 = line_of(model_loaded());
    // The search text includes " in" so that it matches the message. In the model field the name
    // is followed by a quote. The bytes 0xff and 0xfe never occur in UTF-8, which spoils the line
    // while its JSON structure stays whole.
    invalid_utf8.replace(invalid_utf8.find("nudenet in"), 7, "nud\xff\xfenet");
    const Row rows[] = {
        {"correct record", line_of(started()), false, Outcome::valid},
        {"CRLF line end", line_of(started()) + "\r", false, Outcome::valid},
        {"empty line", "", false, Outcome::raw},
        {"runtime output", "2025-01-01 12:00:00.000 [W:onnxruntime:, session.cc:1] nothing", false, Outcome::raw},
        {"half line", line_of(started()).substr(0, 40), false, Outcome::raw},
        {"invalid UTF-8", invalid_utf8, false, Outcome::raw},
        {"unknown id", line_with(started(), [](Record& r) { r.event = "helper.warmed_up"; }), false, Outcome::unknown},
        {"version 2", line_with(started(), [](Record& r) { r.v = 2; }), false, Outcome::raw},
        {"wrong type", line_with(model_loaded(), [](Record& r) { r.fields["ms"] = Value::of_text("40"); }), false, Outcome::raw},
        {"extra field", line_with(started(), [](Record& r) { r.fields["more"] = Value::of_int(1); }), false, Outcome::raw},
        {"message does not re-render", line_with(started(), [](Record& r) { r.msg = "started pid=98"; }), false, Outcome::raw},
        {"wrong level", line_with(model_loaded(), [](Record& r) { r.level = Level::warn; }), false, Outcome::raw},
        {"trunc names a missing field", line_with(started(), [](Record& r) { r.trunc = {"nothing"}; }), false, Outcome::raw},
        {"depth 129", nested(128), false, Outcome::raw},
        {"another area", line_of(host_record("app.details_copied", Area::app, Level::info,
                                             "the details of the current problem were copied", {})), false, Outcome::raw},
        {"dep.log at error", line_of(host_record("dep.log", Area::dep, Level::error, "boom", {{"message", Value::of_text("boom")}})),
         false, Outcome::raw},
        {"dev record, switch off", line_with(started(), [](Record& r) { r.dev = true; }), false, Outcome::raw},
        {"dev record, switch on", line_with(started(), [](Record& r) { r.dev = true; }), true, Outcome::valid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HelperLine result = detail::parse_helper_line_in_mode(row.line, row.development);
        EXPECT_EQ(outcome_of(result), row.outcome);
        // A raw result has to hold the input byte for byte, including the invalid UTF-8 and the
        // empty line, because forwarding has nothing else to report. If the outcome was not raw,
        // std::get throws and the test fails here.
        if (row.outcome == Outcome::raw) {
            EXPECT_EQ(std::get<HelperRaw>(result).line, row.line);
        }
    }
}

// Pins the wording of each mismatch, with the actual value first and the expected one second.
// Unknown events and foreign versions are told apart by their code alone and carry an empty
// message.
TEST(CheckRecord, MismatchMessages) {
    struct Row {
        const char* name;
        Record record;
        RecordErrorCode code;
        const char* message;
    };
    // Takes the record by value, so each row starts from a fresh copy and no change leaks into the
    // next row.
    auto with = [](Record record, auto change) {
        change(record);
        return record;
    };
    const Row rows[] = {
        {"level", with(model_loaded(), [](Record& r) { r.level = Level::warn; }), RecordErrorCode::mismatch,
         "level warn should be info"},
        {"source", with(started(), [](Record& r) { r.source = Area::inference; }), RecordErrorCode::mismatch,
         "source inference should be helper"},
        {"count", with(started(), [](Record& r) { r.fields.clear(); }), RecordErrorCode::mismatch, "0 fields, expected 1"},
        {"missing", with(started(), [](Record& r) {
             // The wrong key replaces the right one so that the number of fields stays at 1. With
             // a different number the row would get the count message, "0 fields, expected 1" for
             // an empty map, and never reach the missing-field message.
             r.fields.clear();
             r.fields["pid"] = Value::of_int(1);
         }),
         RecordErrorCode::mismatch, "missing field `helper_pid`"},
        {"type", with(model_loaded(), [](Record& r) { r.fields["ms"] = Value::of_bool(true); }), RecordErrorCode::mismatch,
         "field `ms` is boolean, expected integer"},
        {"trunc", with(started(), [](Record& r) { r.trunc = {"nope"}; }), RecordErrorCode::mismatch,
         "trunc names unknown field `nope`"},
        {"msg", with(started(), [](Record& r) { r.msg = "x"; }), RecordErrorCode::mismatch,
         "msg `x` should be `started pid=99`"},
        {"unknown", with(started(), [](Record& r) { r.event = "Helper.started"; }), RecordErrorCode::unknown_event, ""},
        {"version", with(started(), [](Record& r) { r.v = 3; }), RecordErrorCode::version, ""},
    };
    // A wrongly accepted record stops the test at the ASSERT, since there is no error to read from
    // it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto checked = check_record(row.record);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().code, row.code);
        EXPECT_EQ(checked.error().message, row.message);
    }
    // On success the result points to the matching event definition. Passing this check does not
    // by itself make a helper line valid: the parse table above expects a dep.log line to come
    // back raw.
    auto dep = check_record(host_record("dep.log", Area::dep, Level::debug, "x", {{"message", Value::of_text("x")}}));
    ASSERT_TRUE(dep.has_value()) << "dep.log records may carry any level";
    EXPECT_EQ((*dep)->id, "dep.log");
}

// The collector is built from `records`, so the list must be declared first. Both share ownership
// of it, which lets a test read the list while the collector is still installed.
struct ForwardFixture : ::testing::Test {
    std::shared_ptr<RecordList> records = std::make_shared<RecordList>();
    InstalledCollector collector{records};

    // Clears the list first, so the count covers just what this one line raised. The arguments 3
    // and 777 show up again as origin "3" and pid 777. On a wrong count it records a failure and
    // returns a default Record, so the caller's own checks still run.
    Record forward_one(HelperLine line) {
        records->clear();
        forward_helper_line(std::move(line), 3, 777);
        auto list = records->records();
        if (list.size() != 1) {
            ADD_FAILURE() << "expected one record, got " << list.size();
            return {};
        }
        return list.front();
    }
};

// The event, its fields and its message survive the relay. The host's run 45a158 and its
// 2025-01-01 timestamp are replaced by this program's run and clock, and the pid is the one given
// to forward_helper_line.
TEST_F(ForwardFixture, ValidRecordIsRaisedAgainAsTheSameEvent) {
    const Record record = forward_one(detail::parse_helper_line_in_mode(line_of(model_loaded()), false));
    EXPECT_EQ(record.event, "helper.model_loaded");
    EXPECT_EQ(record.source, Area::helper);
    EXPECT_EQ(record.fields, model_loaded().fields);
    EXPECT_EQ(record.msg, model_loaded().msg);
    EXPECT_EQ(record.origin, "3");
    EXPECT_EQ(record.pid, 777u);
    EXPECT_EQ(record.run, "0a1b2c") << "this program's run";
    EXPECT_EQ(record.ts, "2025-03-07T14:05:09.123+01:00") << "this program's clock";

    // An ordinary event raised after the relay must not inherit the helper's origin or pid. The
    // list holds two records now because forward_one clears it only before its own call.
    emit_notify_withdrawn();
    const auto after = records->records();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_FALSE(after.back().origin.has_value()) << "the relay override is put back";
    EXPECT_NE(after.back().pid, 777u);
}

// Parsing accepts these lines because message and fields agree. The rules for each kind of field
// are applied when the event is raised again, and the message is rendered anew from the cleaned
// fields, so a private value cannot survive in the text after leaving the field.
TEST_F(ForwardFixture, KindRulesApplyAgainToHostValues) {
    // A host that did not redact its Text field and sent a token that is none.
    Record raw = host_record("helper.raw", Area::helper, Level::info, "unstructured output: \"private words\"",
                             {{"line", Value::of_text("private words")}});
    Record received = forward_one(detail::parse_helper_line_in_mode(line_of(raw), false));
    EXPECT_EQ(received.fields.at("line"), Value::of_text("<redacted>"));
    EXPECT_EQ(received.msg, "unstructured output: <redacted>");

    Record loaded = model_loaded();
    loaded.fields["model"] = Value::of_text("Bad Model");
    // The quotes belong to the rendered form of a value with a space in it. Without them the
    // message would not re-render, the line would come back raw, and the model field would never
    // be examined.
    loaded.msg = "model loaded \"Bad Model\" in 40 ms on cpu";
    received = forward_one(detail::parse_helper_line_in_mode(line_of(loaded), false));
    EXPECT_EQ(received.fields.at("model"), Value::of_text("unknown"));
    EXPECT_EQ(received.msg, "model loaded unknown in 40 ms on cpu");

    Record fatal = host_record("helper.fatal", Area::helper, Level::error,
                               "helper stopped: \"protocol: closed by /home/alice/x\"",
                               {{"cause", Value::of_text("protocol: closed by /home/alice/x")}});
    received = forward_one(detail::parse_helper_line_in_mode(line_of(fatal), false));
    EXPECT_EQ(received.fields.at("cause").as_text().find("alice"), std::string::npos);

    // A cause keeps the names of the programs' own files and loses hosts.
    Record named =
        host_record("helper.fatal", Area::helper, Level::error,
                    "helper stopped: \"io: classifier-384.onnx.part from cdn.example.org\"",
                    {{"cause", Value::of_text("io: classifier-384.onnx.part from cdn.example.org")}});
    received = forward_one(detail::parse_helper_line_in_mode(line_of(named), false));
    EXPECT_EQ(received.fields.at("cause").as_text(), "io: classifier-384.onnx.part from <host>");
}

// Builds the two results directly, without the parser. Raw text is stored redacted under
// helper.raw, and an unknown id does not become the event of the new record: it travels as a
// redacted field of helper.unknown_event, at level warn.
TEST_F(ForwardFixture, RawAndUnknownLinesBecomeTheirEvents) {
    Record raw = forward_one(HelperRaw{"segfault in /home/alice/lib.so"});
    EXPECT_EQ(raw.event, "helper.raw");
    EXPECT_EQ(raw.fields.at("line"), Value::of_text("<redacted>"));
    EXPECT_EQ(raw.origin, "3");
    EXPECT_EQ(raw.pid, 777u);

    Record unknown = forward_one(HelperUnknownEvent{"helper.warmed_up"});
    EXPECT_EQ(unknown.event, "helper.unknown_event");
    EXPECT_EQ(unknown.fields.at("event"), Value::of_text("<redacted>"));
    EXPECT_EQ(unknown.level, Level::warn);
    EXPECT_EQ(unknown.origin, "3");
}

TEST(HelperLogArgs, FollowTheRunIdAndTheSwitch) {
    const auto run = current_run_id();
    // Without a run id the argument list is empty, leaving out even the attempt and the level.
    // With one, the development switch changes the level from info to debug and appends --dev-log.
    if (!run) {
        EXPECT_TRUE(detail::helper_log_args_in_mode(3, false).empty());
        return;
    }
    EXPECT_EQ(detail::helper_log_args_in_mode(3, false),
              (std::vector<std::string>{"--run-id", *run, "--attempt", "3", "--log-level", "info"}));
    EXPECT_EQ(detail::helper_log_args_in_mode(1, true),
              (std::vector<std::string>{"--run-id", *run, "--attempt", "1", "--log-level", "debug", "--dev-log"}));
}

}  // namespace
}  // namespace tamsel::observe
