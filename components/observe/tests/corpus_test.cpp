// The sample corpus: every event raised once with canary values. No canary user name, host, URL,
// query token or address may reach any record text.

#include <gtest/gtest.h>

#include <string>

#include "tamsel/observe/assembly.hpp"
#include "tamsel/observe/catalogue.hpp"
#include "tamsel/observe/corpus.hpp"
#include "tamsel/observe/record_json.hpp"
#include "tamsel/observe/samples.hpp"
#include "tamsel/observe/testing.hpp"

namespace tamsel::observe {
namespace {

TEST(Corpus, EveryEventRaisedOnceWithItsEntry) {
    // The sink has to exist before the first sample runs, since it is what collects the records.
    CaptureSink events;
    // The samples run in catalogue order, so record i belongs to entry i. A sample that raised
    // nothing, or two events, would throw off the count checked below.
    for (const CatalogEntry& entry : catalogue()) entry.sample();
    const auto records = events.records();
    ASSERT_EQ(records.size(), k_catalogue_size);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CatalogEntry& entry = catalogue()[i];
        const Record& record = records[i];
        SCOPED_TRACE(entry.id);
        EXPECT_EQ(record.event, entry.id);
        EXPECT_EQ(record.level, entry_level(entry));
        EXPECT_EQ(record.source, entry_area(entry));
        ASSERT_EQ(record.fields.size(), entry.fields.size());
        for (const FieldSpec& spec : entry.fields) {
            const Value& value = record.fields.at(std::string(spec.name));
            // The kind's number decides the JSON type, so the value's actual type is checked
            // against what the catalogue promises. A kind mapped wrongly would show up here as a
            // mismatch.
            switch (json_type_of(static_cast<std::uint64_t>(spec.kind))) {
                case JsonType::integer: EXPECT_TRUE(value.is_int()) << spec.name; break;
                case JsonType::boolean: EXPECT_TRUE(value.is_bool()) << spec.name; break;
                case JsonType::string: EXPECT_TRUE(value.is_text()) << spec.name; break;
            }
        }
        if (entry.fields.empty()) {
            // Without fields there are no placeholders, so the template is the message, letter for
            // letter.
            EXPECT_EQ(record.msg, entry.template_text);
        }
        // Rendering again from the finished record works because a sample sets each field once.
        // With doubled names the map would give the last value and the message the first.
        EXPECT_EQ(record.msg, render_template(entry.template_text, [&](std::string_view name) -> const Value* {
                      const auto it = record.fields.find(name);
                      return it == record.fields.end() ? nullptr : &it->second;
                  }));
        std::string line;
        write_record_json(record, line);
        const auto back = parse_record(line);
        ASSERT_TRUE(back) << back.error().message;
        // Written as JSON and read back, the record must be equal as a whole, so a key that is
        // lost or changed on the way is noticed.
        EXPECT_EQ(*back, record);
    }
}

TEST(Corpus, NoCanaryReachesAnyRecord) {
    CaptureSink events;
    for (const CatalogEntry& entry : catalogue()) entry.sample();
    // The list holds pieces as well as full values. "example" also catches a host that was cut or
    // rewritten in part, where a search for the full name would find nothing.
    const std::string_view canaries[] = {corpus::k_user,   corpus::k_host,      corpus::k_url,
                                         corpus::k_url_query, corpus::k_ipv4,  "photos.example.com",
                                         "secret",         "private matter",    "example"};
    for (const Record& record : events.records()) {
        std::string line;
        // The search runs over the whole JSON line, so it covers the message, the fields and the
        // other keys together. A new key in the record is covered without a change here.
        write_record_json(record, line);
        for (const std::string_view canary : canaries) {
            EXPECT_EQ(line.find(canary), std::string::npos) << canary << " in " << line;
        }
    }
}

TEST(Corpus, SampleValuesByKind) {
    CaptureSink events;
    sample_ext_family();
    sample_pair_ok();
    sample_update_helper_msiexec();
    sample_ext_dormancy();
    sample_notify_withdrawn();
    sample_inference_image();
    sample_app_config();
    sample_dep_log();
    sample_app_panic();
    const auto text = [&](std::string_view id, const char* field) {
        // Takes the latest record of that id and dereferences it unchecked, so its sample must
        // have been raised above. A missing field makes at throw.
        return events.last(id)->fields.at(field).as_text();
    };
    EXPECT_EQ(text("ext.family", "family"), "sample");
    // The host field is replaced as a whole, while the family next to it stays readable.
    EXPECT_EQ(text("ext.family", "host"), "<redacted>");
    EXPECT_EQ(events.last("ext.family")->fields.at("signals"), Value::of_int(7));
    EXPECT_EQ(text("pair.ok", "session"), "p-7f3a");
    EXPECT_EQ(text("pair.ok", "browser"), "zen");
    EXPECT_EQ(events.last("pair.ok")->fields.at("heartbeat_s"), Value::of_int(7));
    // The exit code is kept as hexadecimal text, not as a number.
    EXPECT_EQ(text("update.helper_msiexec", "exit_code"), "0xc0000409");
    EXPECT_EQ(text("ext.dormancy", "tab"), "t-14");
    EXPECT_EQ(events.last("notify.withdrawn")->msg, "toast withdrawn");
    EXPECT_EQ(text("inference.image", "image"), "jpeg/48213B/block");
    EXPECT_EQ(text("app.config", "config"), "{config}/models/m.onnx");
    EXPECT_EQ(text("app.config", "program"), "{config}/models/m.onnx");
    // Scrubbing works inside the sentence and leaves the words around it. The address of the page
    // goes as one piece, query included, and the file name in Documents is replaced as a host
    // because of its dot.
    EXPECT_EQ(text("dep.log", "message"),
              "resolver: <host> unreachable for <url> reading C:\\Users\\{user}\\Documents\\<host> at <ip>");
    EXPECT_EQ(text("app.panic", "location"), "components/observe/src/panic.cpp:41");
    EXPECT_EQ(text("app.panic", "cause"), "io/NotFound#2: could not open C:\\Users\\{user}\\Documents\\<host> for <host>");
    // The panic's own message is withheld completely, while its cause is scrubbed and still shows
    // domain, kind and code.
    EXPECT_EQ(text("app.panic", "message"), "<redacted>");
}

}  // namespace
}  // namespace tamsel::observe
