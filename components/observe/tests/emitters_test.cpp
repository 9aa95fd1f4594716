// Typed emitters end to end: level gate, fields by kind, redaction, and the record they produce.

#include <gtest/gtest.h>

#include "tamsel/observe/catalogue.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/pending.hpp"
#include "tamsel/observe/testing.hpp"

namespace tamsel::observe {
namespace {

TEST(Emitters, RecordCarriesEntryFieldsAndMessage) {
    CaptureSink events;
    emit_update_downloaded(1, 4, 0);
    const auto record = events.last("update.downloaded");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->msg, "update 1.4.0 downloaded");
    EXPECT_EQ(record->level, Level::info);
    EXPECT_EQ(record->source, Area::app);
    EXPECT_EQ(record->fields.at("major"), Value::of_int(1));
    EXPECT_EQ(record->fields.at("patch"), Value::of_int(0));
    EXPECT_TRUE(record->trunc.empty());
    EXPECT_FALSE(record->dev);
}

TEST(Emitters, FilteredOutLevelMakesNoRecord) {
    CaptureSink events(LevelFilter::warn);
    emit_app_config(PathValue{"{config}", "/home/u/.config"}, PathValue{"{exe}", "/opt/t"});
    emit_update_failed("download");
    EXPECT_EQ(events.count("app.config"), 0u);
    EXPECT_EQ(events.count("update.failed"), 1u);
    EXPECT_EQ(pending_length(), 0u);
}

TEST(Emitters, NoSubscriberRecordsNothing) {
    set_subscriber(nullptr);
    EXPECT_EQ(current_max_level(), LevelFilter::off);
    emit_app_panic("components/x.cpp:1", "boom", Cause{.domain = "io"});
    EXPECT_EQ(pending_length(), 0u);
}

}  // namespace
}  // namespace tamsel::observe
