/*
 * Checks that read_page_message either returns an Intent silently or returns nullopt and emits
 * exactly one event that names the parser's error.
 */
#include "tamsel/views/page_message.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tamsel/observe/testing.hpp"

namespace tamsel::views {
namespace {

TEST(ReadPageMessage, EachRejectionIsOneIgnoredMessageEvent) {
    // The last text nests 127 arrays inside an object, so it is 128 levels deep.
    const std::string rejected[] = {
        "",
        "{\"intent\":\"finish\"}x",
        R"({"intent":"back","intent":"back"})",
        R"({"tab":"settings"})",
        R"({"intent":"show_tab","tab":2})",
        R"(["back"])",
        R"({"intent":"back","x":"\udc00"})",
        R"({"intent":"back","x":)" + std::string(127, '[') + std::string(127, ']') + "}",
    };
    for (const std::string& text : rejected) {
        SCOPED_TRACE(text);
        observe::CaptureSink events;
        // The same text goes through Intent::from_json directly, so the expected cause follows the
        // parser's wording and is not copied here.
        const auto expected_error = Intent::from_json(text);
        ASSERT_FALSE(expected_error);
        EXPECT_EQ(read_page_message(text), std::nullopt);
        const auto records = events.records();
        // An ASSERT, because records[0] below must exist.
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].event, "ui.message_ignored");
        EXPECT_EQ(records[0].fields.at("cause").as_text(),
                  "page_message/unparseable: " + expected_error.error().message);
    }
}

TEST(ReadPageMessage, AnAcceptedTextEmitsNothing) {
    observe::CaptureSink events;
    EXPECT_EQ(read_page_message(R"({"intent":"show_tab","tab":"browsers"})"),
              (Intent{intents::ShowTab{MainTab::Browsers}}));
    EXPECT_TRUE(events.records().empty());
}

}  // namespace
}  // namespace tamsel::views
