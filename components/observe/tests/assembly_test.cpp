// Record assembly: the per-value cut, the cap over a whole record, message rendering, tokens,
// causes and source locations.

#include "tamsel/observe/assembly.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tamsel/observe/catalogue.hpp"

namespace tamsel::observe {
namespace {

// The limit is inclusive: 4096 bytes under a limit of 4096 stay whole. One byte more gives a cut,
// and the marker counts the bytes left out, not the bytes kept.
TEST(CutText, KeepsLimitAndMovesOffSplitCharacters) {
    EXPECT_FALSE(cut_text(std::string(4096, 'a'), 4096).cut);
    const CutText ascii = cut_text(std::string(4097, 'a'), 4096);
    EXPECT_TRUE(ascii.cut);
    EXPECT_EQ(ascii.text, std::string(4096, 'a') + "...[+1 bytes]");
    // "é" is two bytes; a limit of 4 would split the third one.
    const CutText wide = cut_text("\xC3\xA9\xC3\xA9\xC3\xA9", 5);
    // The limit of 5 falls between the two bytes of the third character, so the cut moves back to
    // byte 4. The marker then counts both bytes of the dropped character, hence 2 and not 1.
    EXPECT_EQ(wide.text, "\xC3\xA9\xC3\xA9...[+2 bytes]");
    // A limit inside the first character leaves no text at all, just the marker.
    EXPECT_EQ(cut_text("\xC3\xA9", 1).text, "...[+2 bytes]");
}

TEST(FieldPush, CutsLongTextsAndNamesThemInTrunc) {
    FieldSet set;
    // '.' is no base64 character, so the long runs are not withheld as binary.
    fields_push_text(set, "a", std::string(4096, '.'));
    // This text is 5000 + 5 = 5005 bytes long, so 5005 - 4096 = 909 bytes are left out.
    fields_push_text(set, "b", std::string(5000, '.') + " tail");
    fields_push_int(set, "n", 7);
    ASSERT_EQ(set.fields.size(), 3u);
    // The marker comes on top of the limit, so a cut text is longer than 4096 bytes. A size of
    // exactly 4096 therefore also shows that nothing was appended here.
    EXPECT_EQ(set.fields[0].value.as_text().size(), 4096u);
    EXPECT_TRUE(set.fields[1].value.as_text().ends_with("...[+909 bytes]"));
    EXPECT_EQ(set.trunc, std::vector<std::string_view>{"b"});
}

// Texts on both sides of the quick path for short plain ASCII (8-byte chunks plus a tail): a
// colon, a byte above 0x7F or a base64 run over 255 characters sends a text to the full checks.
TEST(FieldPush, PlainTextsStayAndBinaryOrBrokenTextsAreMended) {
    const std::string run255(255, 'A');
    const std::string run256(256, 'A');
    // The broken byte in "0123456\xFF" is the eighth, so it sits at the end of the first chunk.
    // "data:" counts as a data URL after a space and in any letter case tried here, but not when
    // letters run straight into it, as in "xxxxxxxxdata:AAAA". A run of 255 base64 characters
    // stays and one of 256 is withheld, while the text around a withheld part is kept.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"POST", "POST"},
        {"/v1/extension/pair", "/v1/extension/pair"},
        {"tab\tand\nnewline\x01", "tab\tand\nnewline\x01"},
        {"time 12:30 ok", "time 12:30 ok"},
        {"caf\xC3\xA9 au lait", "caf\xC3\xA9 au lait"},
        {"bad \xFF byte here", "bad \xEF\xBF\xBD byte here"},
        {"0123456\xFF", "0123456\xEF\xBF\xBD"},
        {"see data:image/png;base64,AAAA end", "see <binary withheld> end"},
        {"xxxxxxxxdata:AAAA", "xxxxxxxxdata:AAAA"},
        {" DATA:x", " <binary withheld>"},
        {run255, run255},
        {run256, "<binary withheld>"},
        {"a " + run256, "a <binary withheld>"},
    };
    for (const auto& c : cases) {
        FieldSet set;
        fields_push_text(set, "t", c.in);
        ASSERT_EQ(set.fields.size(), 1u);
        EXPECT_EQ(set.fields[0].value.as_text(), c.out) << c.in;
        // Withholding binary and replacing a broken byte are not cuts, so neither may put the name
        // into trunc.
        EXPECT_TRUE(set.trunc.empty()) << c.in;
    }
}

TEST(FieldPush, CauseMessageIsScrubbed) {
    FieldSet set;
    fields_push_cause(set, "cause",
                      Cause{.domain = "io",
                            .kind = "NotFound",
                            .code = -2,
                            .message = "open C:\\Users\\alice\\notes.txt via files.example.org failed"});
    // The text is built as domain/kind#code: message. The name after Users becomes {user}. The
    // dotted file name notes.txt has the shape of a host name and is replaced like one, so a
    // scrubbed path loses its last part too.
    EXPECT_EQ(set.fields[0].value.as_text(),
              "io/NotFound#-2: open C:\\Users\\{user}\\<host> via <host> failed");
    // An absent part takes its separator with it: no kind means no slash, no code means no '#',
    // and no message means no colon.
    EXPECT_EQ(cause_text(Cause{.domain = "helper"}), "helper");
    EXPECT_EQ(cause_text(Cause{.domain = "helper", .kind = "exited"}), "helper/exited");
}

TEST(Causes, FromIoErrors) {
    // make_error_code on std::errc gives an error of the generic category, whose values are the
    // errno numbers, so the code expected below is ENOENT, 2.
    const Cause missing = cause_from_io_error(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(missing.domain, "io");
    EXPECT_EQ(missing.kind, "NotFound");
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.message.has_value());
    // A condition without a kind of its own falls back to "Other" instead of failing.
    EXPECT_EQ(cause_from_io_error(std::make_error_code(std::errc::network_unreachable)).kind, "Other");
    EXPECT_EQ(cause_from_io_error(std::make_error_code(std::errc::no_space_on_device)).kind, "StorageFull");
}

TEST(Causes, FromDisplayTexts) {
    // The message goes in as written, backticks included. There is no number to carry, so the code
    // stays empty and the text further down has no '#' part.
    const Cause cause = cause_from_display("theme", "invalid", "section `radii` is empty");
    EXPECT_EQ(cause, (Cause{.domain = "theme",
                            .kind = "invalid",
                            .code = std::nullopt,
                            .message = "section `radii` is empty"}));
    EXPECT_EQ(cause_text(cause), "theme/invalid: section `radii` is empty");
}

// A pending event of entry `id` whose fields are given directly.
PendingEvent pending(std::string_view id, std::vector<Field> fields,
                     std::vector<std::string_view> trunc = {}) {
    PendingEvent event;
    // The id must be in the catalogue. find_entry gives a null pointer for an unknown one, and
    // that would go into the event unchecked.
    event.entry = find_entry(id);
    // The fields skip fields_push_text, so they are neither scrubbed nor cut at 4096 bytes. The
    // cap tests need this to hand over a single text of more than 7000 bytes.
    for (Field& field : fields) event.fields.fields.push_back(std::move(field));
    event.fields.trunc = std::move(trunc);
    return event;
}

// Fixed values, so that the tests can write out whole expected strings. Ids and origin are left at
// their defaults, and a test that looks at them sets its own.
AssemblyContext context() {
    AssemblyContext c;
    c.run = "run-7";
    c.mono_ms = 99;
    c.pid = 12;
    // The one-digit parts show whether the timestamp pads with zeros, and the negative offset that
    // is no whole hour shows whether the sign and the minutes are both right.
    c.now = LocalDateTime{.year = 2026,
                          .month = 3,
                          .day = 4,
                          .hour = 5,
                          .minute = 6,
                          .second = 7,
                          .millisecond = 8,
                          .utc_offset_minutes = -90};
    return c;
}

TEST(Assemble, FillsEveryKeyFromEntryAndContext) {
    AssemblyContext c = context();
    c.ids.req = "r-2";
    c.origin = "3";
    const Record r = assemble_record(pending("update.failed", {{"stage", Value::of_text("verify")}}), c);
    // An offset of -90 minutes is written as -01:30: one sign, then 90 split into 1 hour and 30
    // minutes. The 8 milliseconds take three digits, 008.
    EXPECT_EQ(r.ts, "2026-03-04T05:06:07.008-01:30");
    EXPECT_EQ(r.mono_ms, 99u);
    // Level and source come from the catalogue entry. The context supplies run, pid, clock values,
    // origin and ids.
    EXPECT_EQ(r.level, Level::warn);
    EXPECT_EQ(r.source, Area::app);
    EXPECT_EQ(r.origin, "3");
    EXPECT_EQ(r.event, "update.failed");
    EXPECT_EQ(r.msg, "update failed at verify");
    EXPECT_EQ(r.run, "run-7");
    EXPECT_EQ(r.pid, 12u);
    EXPECT_EQ(r.ids.req, "r-2");
}

TEST(Assemble, TimestampsOfOneThreadInARow) {
    // The thread keeps its last timestamp and rewrites only the milliseconds within one second:
    // every other change must still show.
    const LocalDateTime base{.year = 2026,
                             .month = 12,
                             .day = 31,
                             .hour = 23,
                             .minute = 59,
                             .second = 58,
                             .millisecond = 7,
                             .utc_offset_minutes = 60};
    struct Row {
        LocalDateTime time;
        const char* text;
    };
    // Copies the base time and changes one part of the copy, so a wrong row points at the part
    // whose change went unnoticed.
    const auto with = [&](auto change) {
        LocalDateTime t = base;
        change(t);
        return t;
    };
    // The order of the rows is part of the test, since a call starts from what the call before it
    // left behind. 007, 999 and 040 share one second, so 040 has to overwrite all three digits.
    // The five-digit year makes the text one character longer and shifts what follows, and the
    // closing base row checks the way back to the normal length.
    const Row rows[] = {
        {base, "2026-12-31T23:59:58.007+01:00"},
        {with([](LocalDateTime& t) { t.millisecond = 999; }), "2026-12-31T23:59:58.999+01:00"},
        {with([](LocalDateTime& t) { t.millisecond = 40; }), "2026-12-31T23:59:58.040+01:00"},
        {with([](LocalDateTime& t) { t.second = 59; }), "2026-12-31T23:59:59.007+01:00"},
        {with([](LocalDateTime& t) { t.utc_offset_minutes = -330; }), "2026-12-31T23:59:58.007-05:30"},
        {with([](LocalDateTime& t) { t.minute = 0; }), "2026-12-31T23:00:58.007+01:00"},
        {with([](LocalDateTime& t) { t.hour = 1; }), "2026-12-31T01:59:58.007+01:00"},
        {with([](LocalDateTime& t) { t.day = 1; }), "2026-12-01T23:59:58.007+01:00"},
        {with([](LocalDateTime& t) { t.month = 1; }), "2026-01-31T23:59:58.007+01:00"},
        {with([](LocalDateTime& t) { t.year = 2027; }), "2027-12-31T23:59:58.007+01:00"},
        {with([](LocalDateTime& t) { t.year = 12345; }), "12345-12-31T23:59:58.007+01:00"},
        {base, "2026-12-31T23:59:58.007+01:00"},
    };
    // All rows run on this one thread. Spreading them over threads would give each thread its own
    // kept timestamp and lose the sequence being tested.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(format_timestamp(row.time), row.text);
    }
}

TEST(Assemble, CapAppliesAboveTheFieldBudget) {
    // stage.note: tool (Token) and note; sum = name bytes + value bytes.
    const auto fields_of = [](std::size_t note_bytes) {
        // The fields are made afresh for each call, because pending takes its vector by value and
        // moves the fields out of it.
        return std::vector<Field>{{"tool", Value::of_text("t")},
                                  {"note", Value::of_text(std::string(note_bytes, 'n'))}};
    };
    // The budget of 7168 bytes less "tool" (4), its value "t" (1) and the name "note" (4) leaves
    // 7159 bytes. With a note of that size the sum is exactly 7168, which still passes.
    const std::size_t exact = 7168 - 4 - 1 - 4;
    const Record kept = assemble_record(pending("stage.note", fields_of(exact)), context());
    EXPECT_TRUE(kept.trunc.empty());
    // The note is far above the 4096 bytes of the per-value cut and still whole, so assembly
    // applies its own limit only once the sum is over the budget.
    EXPECT_EQ(kept.fields.at("note").as_text().size(), exact);
    // One byte more makes the sum 7169. The name is already in trunc, as if the push had cut the
    // value before, so the cap must find it there and not add it again.
    const Record capped = assemble_record(pending("stage.note", fields_of(exact + 1), {"note"}), context());
    EXPECT_EQ(capped.trunc, std::vector<std::string>{"note"});  // listed once
    // With two fields the limit is 7168 / 2 = 3584 bytes for a value, and 7160 - 3584 = 3576 bytes
    // are left out.
    EXPECT_EQ(capped.fields.at("note").as_text(), std::string(3584, 'n') + "...[+3576 bytes]");
    // A value under the limit is untouched by the cap and is not named in trunc.
    EXPECT_EQ(capped.fields.at("tool").as_text(), "t");
}

TEST(Assemble, CapLimits) {
    struct Row {
        std::size_t fields;
        std::size_t limit;
    };
    // The limit is 7168 divided by the number of fields, rounded down and held between 64 and
    // 4096. One field would get 7168 and is held at 4096, 100 fields get 71, and 200 would get 35
    // and are raised to 64. From there on the sum can exceed the budget: 200 values of 64 bytes
    // make 12800.
    for (const Row row : {Row{1, 4096}, Row{2, 3584}, Row{100, 71}, Row{200, 64}, Row{8000, 64}}) {
        SCOPED_TRACE(row.fields);
        EXPECT_EQ(cap_limit(row.fields), row.limit);
    }
}

TEST(Assemble, DuplicateNamesShowFirstKeepLast) {
    const Record r = assemble_record(
        pending("update.failed", {{"stage", Value::of_text("first")}, {"stage", Value::of_text("last")}}),
        context());
    // The message and the map treat a doubled name differently: the message takes the first match,
    // while a later value overwrites an earlier one in the map. A change to either side alone
    // shows up here.
    EXPECT_EQ(r.msg, "update failed at first");
    EXPECT_EQ(r.fields.at("stage").as_text(), "last");
    EXPECT_EQ(r.fields.size(), 1u);
}

// Every catalogue entry, with its fields as a typed emitter pushes them (the entry's order), as a
// prefix of them and in reverse order (the general path): the message is the template rendered
// with the first field of each name, and the map holds the last value of each name.
TEST(Assemble, EveryEntryGivesTheTemplatesMessageAndTheFieldsInNameOrder) {
    // A mix of bare words, texts that need quotes, an empty text, both booleans, zero and the
    // largest 64-bit number. The 600 'x' are one long base64 run, so the push turns them into
    // "<binary withheld>". The expectations read the pushed fields back and follow that change.
    const std::vector<Value> values = {Value::of_text("word"),       Value::of_int(18446744073709551615ull),
                                       Value::of_text("two words"), Value::of_bool(true),
                                       Value::of_text(""),          Value::of_text("a=b"),
                                       Value::of_int(0),            Value::of_text("caf\xC3\xA9"),
                                       Value::of_bool(false),       Value::of_text(std::string(600, 'x'))};
    // Texts take the push function, so they are checked and may get the mark for bare words.
    // Numbers and booleans need neither and are appended directly.
    const auto pushed = [](FieldSet& set, std::string_view name, const Value& value) {
        if (value.is_text()) fields_push_text(set, name, value.text_view());
        else set.fields.emplace_back(name, value);
    };
    std::size_t checked = 0;
    for (const CatalogEntry& entry : catalogue()) {
        for (std::size_t shift = 0; shift < values.size(); ++shift) {
            for (const int form : {0, 1, 2}) {  // entry order, all but the last field, reversed
                SCOPED_TRACE(std::string(entry.id) + " shift " + std::to_string(shift) + " form " +
                             std::to_string(form));
                std::vector<std::size_t> order;
                for (std::size_t i = 0; i < entry.fields.size(); ++i) order.push_back(i);
                // An entry without fields has nothing to drop, and pop_back on an empty vector
                // would be undefined.
                if (form == 1 && !order.empty()) order.pop_back();
                if (form == 2) std::reverse(order.begin(), order.end());
                PendingEvent event;
                event.entry = &entry;
                // The value depends on the field's place in the entry, not on its place in the
                // push order, so a field has the same value in each form of one shift. With ten
                // values, fields 0 and 10 of an entry share one. Field kinds are ignored, so a
                // number can land in a text field and must come out as it went in.
                for (const std::size_t i : order)
                    pushed(event.fields, entry.fields[i].name, values[(i + shift) % values.size()]);
                // The values are short once pushed and stay well below the record cap, so the
                // fields must come out unchanged.
                const Record record = assemble_record(event, context());

                // Searches in push order and stops at the first match. For the field dropped in
                // form 1 it gives null, and the placeholder then stays in the message as written.
                const auto lookup = [&](std::string_view name) -> const Value* {
                    for (const Field& field : event.fields.fields) {
                        if (field.name == name) return &field.value;
                    }
                    return nullptr;
                };
                EXPECT_EQ(record.msg, render_template(entry.template_text, lookup));
                FieldMap expected;
                // insert_or_assign lets a later value replace an earlier one. A plain insert would
                // keep the first and contradict the rule for the map.
                for (const Field& field : event.fields.fields) expected.insert_or_assign(field.name, field.value);
                EXPECT_EQ(record.fields, expected);
                ++checked;
            }
        }
    }
    // Ten values and three forms make thirty cases for an entry, and entries without fields count
    // as well.
    EXPECT_EQ(checked, catalogue().size() * values.size() * 3);
}

// The quick push marks a text that the message shows bare; the mark must agree with the quoting
// rule at every length around the eight-byte chunks and for a stray byte at every position.
TEST(FieldPush, WordMarkAgreesWithTheQuotingRule) {
    // Lengths 0 to 20 cover texts shorter than one chunk, exact chunks of 8 and 16 bytes, and
    // tails after one or two chunks.
    for (std::size_t length = 0; length <= 20; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            // '!' and '~' are the first and last printable ASCII characters after the space and
            // must stay bare, while 0x7F comes right after '~' and must not. 'b' is a harmless
            // control case.
            for (const char stray : {'b', ' ', '"', '=', '\\', '\x7F', '\t', '\n', ':', '~', '!'}) {
                std::string text(length, 'a');
                // When at equals length nothing is replaced, which gives the plain text of that
                // length, the empty one included.
                if (at < length) text[at] = stray;
                // The text may hold tabs, newlines or 0x7F, so it is printed in escaped form.
                SCOPED_TRACE(testing::PrintToString(text));
                FieldSet set;
                fields_push_text(set, "t", text);
                const Value& value = set.fields[0].value;
                EXPECT_EQ(value.as_text(), text);
                // The mark promises that the text can be shown bare, but its absence promises
                // nothing. A text with a colon needs no quotes and still has no mark, because it
                // left the quick path. The empty text has none either, as it is shown as a pair of
                // quotes.
                EXPECT_EQ(value.is_known_word(),
                          !text.empty() && quote_text(text) == text && text.find(':') == std::string::npos);
                // With or without the mark, the rendered text has to equal the result of the full
                // quoting rule.
                EXPECT_EQ(value_text(value), quote_text(text));
            }
        }
    }
}

TEST(RenderTemplate, Placeholders) {
    const Value word = Value::of_text("ok");
    const auto lookup = [&](std::string_view name) -> const Value* {
        // The odd name "{a" is known on purpose. In "{{a}" the name runs from the first brace to
        // the closing one, so the renderer asks for "{a", and the whole placeholder becomes "ok".
        return name == "a" || name == "{a" ? &word : nullptr;
    };
    struct Row {
        const char* tmpl;
        const char* out;
    };
    // An unknown name and a brace that is not closed stay in the output as written, and a closing
    // brace without an opening one is plain text.
    for (const Row row : {Row{"x {a} y", "x ok y"}, Row{"{b} stays", "{b} stays"},
                          Row{"open { only", "open { only"}, Row{"{{a}", "ok"}, Row{"{a}{a}", "okok"},
                          Row{"{a", "{a"}, Row{"}{a}", "}ok"}, Row{"line\n{a}", "line\nok"}, Row{"", ""}}) {
        SCOPED_TRACE(row.tmpl);
        EXPECT_EQ(render_template(row.tmpl, lookup), row.out);
    }
}

TEST(RenderTemplate, ValueTexts) {
    struct Row {
        Value value;
        const char* out;
    };
    // Quotes appear for an empty text and for blanks, '=', '"', backslashes and control
    // characters. The no-break space forces quotes but is kept as it is, U+2028 is written as an
    // escape, and the accented letter needs neither. A bare 18446744073709551615 shows that
    // numbers are not read as signed.
    const std::vector<Row> rows = {
        {Value::of_bool(true), "true"},
        {Value::of_int(18446744073709551615ull), "18446744073709551615"},
        {Value::of_text("word"), "word"},
        {Value::of_text("two words"), "\"two words\""},
        {Value::of_text(""), "\"\""},
        {Value::of_text("a=b"), "\"a=b\""},
        {Value::of_text("a\nb\tc\r"), "\"a\\nb\\tc\\r\""},
        {Value::of_text("say \"hi\" \\"), "\"say \\\"hi\\\" \\\\\""},
        {Value::of_text("bell\x07"), "\"bell\\u0007\""},
        {Value::of_text("nbsp\xC2\xA0"), "\"nbsp\xC2\xA0\""},
        {Value::of_text("sep\xE2\x80\xA8"), "\"sep\\u2028\""},
        {Value::of_text("caf\xC3\xA9"), "caf\xC3\xA9"},
        // Longer texts, read eight bytes at a time until something needs a closer look.
        {Value::of_text("/v1/extension/pair"), "/v1/extension/pair"},
        {Value::of_text("abcdefgh=ijklmnop"), "\"abcdefgh=ijklmnop\""},
        {Value::of_text("abcdefg ijklmnop"), "\"abcdefg ijklmnop\""},
        {Value::of_text("0123456789abcdef\x7F"), "\"0123456789abcdef\\u007f\""},
        {Value::of_text("abcdefghijklmno\\"), "\"abcdefghijklmno\\\\\""},
        {Value::of_text("abcdefgh\"ij"), "\"abcdefgh\\\"ij\""},
        {Value::of_text("long-plain-caf\xC3\xA9-word-x"), "long-plain-caf\xC3\xA9-word-x"},
        {Value::of_text("long-plain-nbsp\xC2\xA0word"), "\"long-plain-nbsp\xC2\xA0word\""},
        {Value::of_text("~!#$%&'()*+,-./:;<>?@[]^_`{|}"), "~!#$%&'()*+,-./:;<>?@[]^_`{|}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.out);
        // out is a char pointer, but value_text's result is compared as a string, so contents are
        // compared and not addresses.
        EXPECT_EQ(value_text(row.value), row.out);
    }
}

TEST(Tokens, AcceptOnlyShortLowerWords) {
    // A token has 1 to 24 characters. Lower-case letters, digits and hyphens pass, even a single
    // hyphen, while upper case, underscores and blanks are refused.
    EXPECT_TRUE(token_from_str("-"));
    EXPECT_TRUE(token_from_str("p-7f3a"));
    EXPECT_TRUE(token_from_str(std::string(24, 'a')));
    for (const char* bad : {"", "Zen", "a_b", "a b"}) EXPECT_FALSE(token_from_str(bad)) << bad;
    // 25 characters is the first length refused. The text is turned down whole and not shortened
    // to 24.
    EXPECT_FALSE(token_from_str(std::string(25, 'a')));
    EXPECT_EQ(token_browser_fallback().text(), "unknown");
    EXPECT_EQ(token_r_2().text(), "r-2");
}

TEST(SourceLocation, Forms) {
    struct Row {
        const char* path;
        const char* out;
    };
    // Backslashes become slashes, and whatever comes before a recognised source directory is
    // dropped, so the user name in the path goes with it. A registry path starts again at the
    // package directory. A path that fits no form, or climbs out with "..", becomes {outside} but
    // keeps its line number.
    for (const Row row : {
             Row{"components\\observe\\src\\panic.cpp", "components/observe/src/panic.cpp:41"},
             Row{"C:\\Users\\alice\\src\\tamsel\\apps\\desktop\\main.cpp", "apps/desktop/main.cpp:41"},
             Row{"/home/alice/.cargo/registry/src/index.crates.io-6f17/tokio-1.0/src/rt.rs",
                 "tokio-1.0/src/rt.rs:41"},
             Row{"/rustc/abc/library/std/src/panicking.rs", "library/std/src/panicking.rs:41"},
             Row{"/opt/elsewhere/x.cpp", "{outside}:41"},
             Row{"../escape/x.cpp", "{outside}:41"},
         }) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(source_location_text(row.path, 41), row.out);
    }
}

}  // namespace
}  // namespace tamsel::observe
